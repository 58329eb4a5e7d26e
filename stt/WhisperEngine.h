#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "LorvanCore/Live/TranscriptionResult.h"
#include "platform/foundation/LocalizedError.h"

struct whisper_context;  // the library's; its header stays inside stt/

namespace LorvanSTT {

class WhisperError : public platform::LocalizedError {
public:
    enum class Kind { modelNotFound, modelLoadFailed, inferenceFailed, noComputeBackend };

    static WhisperError modelNotFound(const std::filesystem::path& modelURL);
    static WhisperError modelLoadFailed(const std::filesystem::path& modelURL);
    static WhisperError inferenceFailed(int32_t code);
    static WhisperError noComputeBackend();

    Kind kind() const { return kind_; }
    const std::filesystem::path& modelURL() const { return modelURL_; }
    int32_t code() const { return code_; }

private:
    WhisperError(Kind kind, const std::string& description, std::filesystem::path url, int32_t code)
        : LocalizedError(description), kind_(kind), modelURL_(std::move(url)), code_(code) {}
    Kind kind_;
    std::filesystem::path modelURL_;
    int32_t code_ = 0;
};

// Whisper recognition over whisper.cpp. One engine owns one loaded model and runs one load,
// language guess or transcription at a time; engines are independent of each other.
class WhisperEngine {
public:
    // One recognised token, times in hundredths of a second from the start of the samples.
    struct WhisperToken {
        std::string text;
        int64_t startCentiseconds = 0;
        int64_t endCentiseconds = 0;
        bool isSpecial = false;

        bool operator==(const WhisperToken&) const = default;
    };

    // The live road's most threads: it runs beside capture, echo cancelling and speaker work, and a
    // short window gains little from more.
    static constexpr int32_t liveThreadCap = 4;

    // Without a thread count each call chooses one (platform::workerThreadCount) from the processors
    // this process may use (its CPU affinity and cgroup quota) and the machine's load at the time, at
    // most `threadCap` when it is positive.
    explicit WhisperEngine(std::filesystem::path modelURL, std::optional<int64_t> threadCount = std::nullopt,
                           int32_t threadCap = 0);
    ~WhisperEngine();
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    // Registers the ggml compute backends once per process; whether any device exists.
    static bool registerComputeBackends();

    bool isLoaded() const;
    bool isMultilingual() const;
    // The threads the next call uses.
    int32_t threadCount() const;
    const std::filesystem::path& modelURL() const { return modelURL_; }

    void load();
    // The library's language guess (code, probability), or none.
    std::optional<std::pair<std::string, float>> detectLanguage(const std::vector<float>& samples);
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples, LorvanCore::AudioTrack track,
                                               double timeOffset, const std::optional<std::string>& prompt,
                                               LorvanCore::TranscriptionLanguage language, bool wordTimestamps,
                                               std::stop_token stop = {});

    static std::vector<LorvanCore::TimedWord> assembleWords(const std::vector<WhisperToken>& tokens, double timeOffset);

    // Whether the GPU is asked for: a device exists and LORVAN_USE_CPU is not exactly "1".
    static bool wantsGpu(bool gpuDeviceExists, const char* useCpuVariable);
    static int32_t defaultThreadCount(unsigned activeProcessors);

private:
    void loadLocked();
    std::vector<LorvanCore::TranscriptSegment> collectSegments(LorvanCore::AudioTrack track, double timeOffset) const;
    std::vector<LorvanCore::TimedWord> collectWords(double timeOffset) const;

    mutable std::mutex mutex_;  // the actor: one call at a time
    whisper_context* ctx_ = nullptr;
    const std::filesystem::path modelURL_;
    const std::optional<int32_t> threadCount_;
    const int32_t threadCap_;
};

}  // namespace LorvanSTT
