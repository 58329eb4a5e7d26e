#pragma once
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Live/TranscriptionResult.h"
#include "platform/foundation/LocalizedError.h"

namespace platform {
class HttpClient;
}

namespace LorvanSTT {

// Sends one dictation's audio to an OpenAI-compatible audio-transcription endpoint as a 16-bit
// WAV inside a multipart upload, and reads its JSON answer.
class RemoteTranscriber {
public:
    class RemoteError : public platform::LocalizedError {
    public:
        enum class Kind { http, missingToken, unreadable };
        static RemoteError http(int64_t status, const std::string& body);
        static RemoteError missingToken();
        static RemoteError unreadable();

        Kind kind() const { return kind_; }
        int64_t status() const { return status_; }
        const std::string& body() const { return body_; }

    private:
        RemoteError(Kind kind, const std::string& description, int64_t status, std::string body)
            : LocalizedError(description), kind_(kind), status_(status), body_(std::move(body)) {}
        Kind kind_;
        int64_t status_ = 0;
        std::string body_;
    };

    // Each exchange is ephemeral (no cookies, cache or credentials kept); `timeout` in seconds.
    RemoteTranscriber(LorvanCore::CloudEndpoint endpoint, std::string token, double timeout);
    RemoteTranscriber(LorvanCore::CloudEndpoint endpoint, std::string token, double timeout,
                      platform::HttpClient& client);

    // `stop` ends the exchange (platform::CancellationError).
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples,
                                               LorvanCore::TranscriptionLanguage language,
                                               std::stop_token stop = {}) const;

    static std::string wav(const std::vector<float>& samples, int64_t sampleRate);
    static std::string body(const std::string& boundary, const std::string& wav, const std::string& model,
                            LorvanCore::TranscriptionLanguage language);
    static LorvanCore::TranscriptionResult parse(const std::string& data,
                                                 LorvanCore::TranscriptionLanguage fallbackLanguage);
    static std::string normalisedLanguage(const std::string& code);
    // "lorvan-" and a fresh random UUID in upper-case canonical form.
    static std::string makeBoundary();

private:
    LorvanCore::CloudEndpoint endpoint_;
    std::string token_;
    double timeout_;
    platform::HttpClient* client_;
};

}  // namespace LorvanSTT
