#include "stt/RemoteTranscriber.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/http/HttpClient.h"

namespace LorvanCore {

namespace {

void field(std::string& out, const std::string& boundary, const std::string& name, const std::string& value) {
    out += "--" + boundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    out += value + "\r\n";
}

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putU16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The first `count` characters (user-perceived) of a text.
std::string prefixCharacters(const std::string& text, std::size_t count) {
    auto characters = platform::text::graphemes(text);
    std::string out;
    for (std::size_t i = 0; i < characters.size() && i < count; ++i) out += characters[i];
    return out;
}

std::optional<std::string> languageCode(TranscriptionLanguage language) {
    if (language == TranscriptionLanguage::automatic) return std::nullopt;
    return TranscriptionLanguages::rawValue(language);
}

}  // namespace

RemoteTranscriber::RemoteError RemoteTranscriber::RemoteError::http(int64_t status, const std::string& body) {
    std::string description = "Transcription endpoint returned " + std::to_string(status);
    const auto trimmed = platform::text::trimmed(body);
    if (!trimmed.empty()) description += ": " + prefixCharacters(trimmed, 200);
    return {Kind::http, description, status, body};
}
RemoteTranscriber::RemoteError RemoteTranscriber::RemoteError::missingToken() {
    return {Kind::missingToken, "This transcription endpoint needs a token. Save one in Models.", 0, {}};
}
RemoteTranscriber::RemoteError RemoteTranscriber::RemoteError::unreadable() {
    return {Kind::unreadable, "The transcription endpoint answered in a format this app does not understand.", 0, {}};
}

RemoteTranscriber::RemoteTranscriber(CloudEndpoint endpoint, std::string token, double timeout)
    : RemoteTranscriber(std::move(endpoint), std::move(token), timeout, platform::HttpClient::shared()) {}

RemoteTranscriber::RemoteTranscriber(CloudEndpoint endpoint, std::string token, double timeout,
                                     platform::HttpClient& client)
    : endpoint_(std::move(endpoint)), token_(std::move(token)), timeout_(timeout), client_(&client) {}

std::string RemoteTranscriber::makeBoundary() {
    static std::mutex m;
    static std::mt19937_64 random{std::random_device{}()};
    uint64_t hi, lo;
    {
        std::lock_guard lock(m);
        hi = random();
        lo = random();
    }
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 1
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return std::string("lorvan-") + text;
}

std::string RemoteTranscriber::wav(const std::vector<float>& samples, int64_t sampleRate) {
    const auto n = static_cast<uint32_t>(samples.size());
    std::string out;
    out.reserve(44 + 2 * samples.size());
    out += "RIFF";
    putU32(out, 36 + 2 * n);
    out += "WAVEfmt ";
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, static_cast<uint32_t>(sampleRate));
    putU32(out, static_cast<uint32_t>(sampleRate * 2));
    putU16(out, 2);
    putU16(out, 16);
    out += "data";
    putU32(out, 2 * n);
    for (float s : samples) {
        const int16_t v = s >= 1.0f ? int16_t{32767} : static_cast<int16_t>(std::max(s, -1.0f) * 32767.0f);
        putU16(out, static_cast<uint16_t>(v));
    }
    return out;
}

std::string RemoteTranscriber::body(const std::string& boundary, const std::string& wavBytes, const std::string& model,
                                    TranscriptionLanguage language) {
    std::string out;
    out += "--" + boundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    out += "Content-Type: audio/wav\r\n\r\n";
    out += wavBytes + "\r\n";
    field(out, boundary, "model", model);
    if (auto code = languageCode(language)) field(out, boundary, "language", *code);
    field(out, boundary, "response_format", "json");
    out += "--" + boundary + "--\r\n";
    return out;
}

std::string RemoteTranscriber::normalisedLanguage(const std::string& code) {
    const auto lower = platform::text::lowercased(code);
    if (lower.starts_with("de") || lower == "german" || lower == "deutsch") return "de";
    if (lower.starts_with("en") || lower == "english") return "en";
    return prefixCharacters(lower, 2);
}

TranscriptionResult RemoteTranscriber::parse(const std::string& data, TranscriptionLanguage fallbackLanguage) {
    const auto json = nlohmann::json::parse(data, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw RemoteError::unreadable();
    TranscriptionResult result;
    if (auto it = json.find("language"); it != json.end() && it->is_string())
        result.detectedLanguage = normalisedLanguage(it->get<std::string>());
    else
        result.detectedLanguage = languageCode(fallbackLanguage);

    if (auto it = json.find("segments"); it != json.end() && it->is_array() &&
                                         std::all_of(it->begin(), it->end(), [](const auto& e) { return e.is_object(); })) {
        for (const auto& element : *it) {
            auto text = element.find("text");
            if (text == element.end() || !text->is_string()) continue;
            auto trimmed = platform::text::trimmed(text->get<std::string>());
            if (trimmed.empty()) continue;
            auto number = [&](const char* key) {
                auto v = element.find(key);
                return v != element.end() && v->is_number() ? v->get<double>() : 0.0;
            };
            result.segments.push_back({number("start"), number("end"), trimmed, AudioTrack::microphone, 0});
        }
        if (!result.segments.empty()) return result;
    }
    if (auto it = json.find("text"); it != json.end() && it->is_string()) {
        auto trimmed = platform::text::trimmed(it->get<std::string>());
        if (!trimmed.empty()) result.segments.push_back({0, 0, trimmed, AudioTrack::microphone, 0});
        return result;
    }
    throw RemoteError::unreadable();
}

TranscriptionResult RemoteTranscriber::transcribe(const std::vector<float>& samples,
                                                  TranscriptionLanguage language) const {
    const auto& url = endpoint_.url;
    if (!platform::URLComponents::parse(url)) throw RemoteError::unreadable();
    if (token_.empty() && endpoint_.sendsDataOffMachine()) throw RemoteError::missingToken();
    const auto boundary = makeBoundary();
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = std::chrono::milliseconds(static_cast<int64_t>(timeout_ * 1000));
    request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    if (!token_.empty()) request.headers.set("Authorization", "Bearer " + token_);
    request.body = body(boundary, wav(samples, 16000), endpoint_.model, language);
    const auto response = client_->send(request);
    if (response.status >= 200 && response.status <= 299) return parse(response.body, language);
    throw RemoteError::http(response.status,
                            platform::text::isValidUTF8(response.body) ? response.body : std::string());
}

}  // namespace LorvanCore
