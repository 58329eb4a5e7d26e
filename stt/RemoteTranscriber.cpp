/*
 * Turns one recording into an HTTP upload and the answer into a TranscriptionResult. transcribe()
 * drives the exchange: it checks the endpoint and token, encodes the samples with wav(), wraps
 * them with body(), sends the request and hands a 2xx answer to parse(). Any other status becomes
 * a RemoteError. The helpers are static and use no object state, so each can be called without a
 * connection.
 */
#include "stt/RemoteTranscriber.h"

#include <algorithm>

#include "platform/foundation/JsonLibrary.h"

#include "platform/audio/WavFormat.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "platform/http/HttpClient.h"
#include "platform/http/MultipartForm.h"

namespace LorvanSTT {

using namespace LorvanCore;

namespace {

// A transcription answer is text of a few hundred kilobytes at most; anything far larger is not one,
// and reading it whole (a small compressed answer can inflate to gigabytes) would exhaust memory.
constexpr std::int64_t kMaximumAnswerBytes = 8 << 20;

// The first `count` characters (user-perceived) of a text.
std::string prefixCharacters(const std::string& text, std::size_t count) {
    auto characters = platform::text::graphemes(text);
    std::string out;
    for (std::size_t i = 0; i < characters.size() && i < count; ++i) out += characters[i];
    return out;
}

// No code for `automatic` means that body() sends no language field and that parse() has no
// fallback language to report.
std::optional<std::string> languageCode(TranscriptionLanguage language) {
    if (language == TranscriptionLanguage::automatic) return std::nullopt;
    return TranscriptionLanguages::rawValue(language);
}

}  // namespace

// The message quotes at most 200 characters of the trimmed answer, while body() on the error keeps
// all of it. Counting graphemes instead of bytes keeps a multi-byte character from being cut in
// half.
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

// The client is kept as a pointer and must outlive the transcriber.
RemoteTranscriber::RemoteTranscriber(CloudEndpoint endpoint, std::string token, double timeout,
                                     platform::HttpClient& client)
    : endpoint_(std::move(endpoint)), token_(std::move(token)), timeout_(timeout), client_(&client) {}

std::string RemoteTranscriber::makeBoundary() {
    return "lorvan-" + platform::UUID::random().uuidString();
}

std::string RemoteTranscriber::wav(const std::vector<float>& samples, int64_t sampleRate) {
    const auto bytes =
        platform::wav::monoPcm16(samples, static_cast<double>(sampleRate), platform::wav::Pcm16::truncated);
    return std::string(bytes.begin(), bytes.end());
}

// `boundary` must be the one named in the Content-Type header, or the server cannot split the
// parts.
std::string RemoteTranscriber::body(const std::string& boundary, const std::string& wavBytes, const std::string& model,
                                    TranscriptionLanguage language) {
    platform::MultipartForm form(boundary);
    form.addFile("file", "audio.wav", "audio/wav", wavBytes);
    form.addField("model", model);
    if (auto code = languageCode(language)) form.addField("language", *code);
    form.addField("response_format", "json");
    return form.body();
}

// Servers answer with codes or with names, so "en-US" and "English" both give "en". "german" needs
// its own test, since its first two letters would give "ge". Codes of other languages are cut to
// two characters: "fr-FR" gives "fr".
std::string RemoteTranscriber::normalisedLanguage(const std::string& code) {
    const auto lower = platform::text::lowercased(code);
    if (lower.starts_with("de") || lower == "german" || lower == "deutsch") return "de";
    if (lower.starts_with("en") || lower == "english") return "en";
    return prefixCharacters(lower, 2);
}

// Prefers timed segments and falls back to the plain text. For example, {"text": " Hallo "} gives
// one segment "Hallo" from 0 to 0, as no times are known.
TranscriptionResult RemoteTranscriber::parse(const std::string& data, TranscriptionLanguage fallbackLanguage) {
    const auto json = nlohmann::json::parse(data, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw RemoteError::unreadable();
    TranscriptionResult result;
    if (auto it = json.find("language"); it != json.end() && it->is_string())
        result.detectedLanguage = normalisedLanguage(it->get<std::string>());
    else result.detectedLanguage = languageCode(fallbackLanguage);

    // One element that is no object rules out the whole list, because find() with a key needs
    // objects. An empty list passes this test but adds nothing, so the plain text is tried next.
    if (auto it = json.find("segments");
        it != json.end() && it->is_array() &&
        std::all_of(it->begin(), it->end(), [](const auto& e) { return e.is_object(); })) {
        for (const auto& element : *it) {
            auto text = element.find("text");
            if (text == element.end() || !text->is_string()) continue;
            auto trimmed = platform::text::trimmed(text->get<std::string>());
            if (trimmed.empty()) continue;
            // A missing time, or one that is no number, becomes 0 and does not cost the segment
            // its text.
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
        // An empty text is a valid answer without segments, as for silence. Only an answer with
        // neither usable segments nor a text string is unreadable.
        return result;
    }
    throw RemoteError::unreadable();
}

TranscriptionResult RemoteTranscriber::transcribe(const std::vector<float>& samples, TranscriptionLanguage language,
                                                  std::stop_token stop) const {
    const auto& url = endpoint_.url;
    if (!platform::URLComponents::parse(url)) throw RemoteError::unreadable();
    // An empty token is accepted only for an endpoint that keeps the data on this machine; the
    // request then carries no Authorization header.
    if (token_.empty() && endpoint_.sendsDataOffMachine()) throw RemoteError::missingToken();
    const auto boundary = makeBoundary();
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    // Seconds become whole milliseconds: 2.5 gives 2500.
    request.timeout = std::chrono::milliseconds(static_cast<int64_t>(timeout_ * 1000));
    // The time-out bounds the whole exchange too: a server trickling a byte now and then would
    // otherwise never let the idle time-out fire.
    request.totalTimeout = request.timeout;
    request.maxBodyBytes = kMaximumAnswerBytes;
    request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    if (!token_.empty()) request.headers.set("Authorization", "Bearer " + token_);
    // The samples must already be at 16 kHz. The rate is only passed on to the WAV encoder, and
    // nothing is resampled here.
    request.body = body(boundary, wav(samples, 16000), endpoint_.model, language);
    const auto response = client_->send(request, stop);
    if (response.status >= 200 && response.status <= 299) return parse(response.body, language);
    // An error body that is not valid UTF-8 is dropped, so the message then holds the status
    // alone.
    throw RemoteError::http(response.status,
                            platform::text::isValidUTF8(response.body) ? response.body : std::string());
}

}  // namespace LorvanSTT
