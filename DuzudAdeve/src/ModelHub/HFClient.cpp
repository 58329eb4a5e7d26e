#include "DuzudAdeve/ModelHub/HFClient.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve::HFClient {

namespace {

std::atomic<bool> offline{false};

}  // namespace

const HTTPSession& session() {
    static const HTTPSession shared(SessionConfiguration{ModelRegistry::configureProxySettings()});
    return shared;
}

bool offlineMode() {
    return offline.load();
}
void setOfflineMode(bool value) {
    offline.store(value);
}

std::optional<std::string> huggingFaceToken() {
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"}) {
        if (const char* value = std::getenv(name)) return std::string(value);
    }
    return std::nullopt;
}

void authorize(platform::HttpRequest& request) {
    auto token = huggingFaceToken();
    if (!token) return;
    auto hub = hostAndPort(ModelRegistry::baseURL());
    if (hub.empty() || hostAndPort(request.url) != hub) return;
    request.headers.set("Authorization", "Bearer " + *token);
}

bool looksLikeHTML(std::string_view body) {
    auto head = body.substr(0, 512);
    // The ICU helpers read invalid UTF-8 with replacement characters.
    std::string text(platform::text::trimming(platform::text::lowercased(head), platform::text::asciiWhitespace));
    return text.starts_with("<!doctype html") || text.starts_with("<html") || text.starts_with("<?xml");
}

void validateJSONResponse(std::string_view body, const std::string& path) {
    auto head = body.substr(0, 512);
    if (platform::text::isValidUTF8(head)) {
        std::string text(platform::text::trimming(head, platform::text::asciiWhitespace));
        if (text.starts_with("<") || looksLikeHTML(body)) {
            auto snippet = platform::text::graphemes(text);
            std::string first;
            for (size_t i = 0; i < snippet.size() && i < 100; ++i) first += snippet[i];
            throw DownloadError::htmlErrorResponse(path, first);
        }
        return;
    }
    if (looksLikeHTML(body)) throw DownloadError::htmlErrorResponse(path, "");
}

std::optional<double> retryAfter(const platform::HttpResponse& response, const platform::AbsoluteClock& clock) {
    auto value = response.headers.value("Retry-After");
    if (!value) return std::nullopt;
    const std::string& v = *value;
    if (!v.empty() && !std::isspace(static_cast<unsigned char>(v.front()))) {
        char* end = nullptr;
        double seconds = std::strtod(v.c_str(), &end);
        if (end == v.c_str() + v.size()) {
            if (std::isnan(seconds) || seconds < 0) return 0.0;
            return seconds;
        }
    }
    std::tm tm{};
    const char* end = strptime(v.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
    if (!end || std::string_view(end) != " GMT") return std::nullopt;
    // In seconds, never as a clock time: a year before 1678 or after 2261 would wrap the clock's nanoseconds.
    const double now = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    return std::max(0.0, static_cast<double>(timegm(&tm)) - now);
}

std::optional<std::string> nextPageURL(const platform::HttpResponse& response) {
    auto header = response.headers.value("Link");
    if (!header) return std::nullopt;
    std::string rest = *header;
    while (!rest.empty()) {
        auto open = rest.find('<');
        if (open == std::string::npos) return std::nullopt;
        auto close = rest.find('>', open + 1);
        if (close == std::string::npos) return std::nullopt;
        std::string address = rest.substr(open + 1, close - open - 1);
        auto comma = rest.find(',', close + 1);
        std::string params = platform::text::lowercased(
            rest.substr(close + 1, comma == std::string::npos ? std::string::npos : comma - close - 1));
        auto rel = params.find("rel=");
        if (rel != std::string::npos) {
            auto valueStart = rel + 4;
            auto semicolon = params.find(';', valueStart);
            std::string relValue =
                params.substr(valueStart, semicolon == std::string::npos ? std::string::npos : semicolon - valueStart);
            size_t b = 0, e = relValue.size();
            while (b < e && (relValue[b] == ' ' || relValue[b] == '\t')) ++b;
            while (e > b && (relValue[e - 1] == ' ' || relValue[e - 1] == '\t')) --e;
            while (b < e && relValue[b] == '"') ++b;
            while (e > b && relValue[e - 1] == '"') --e;
            std::string pieces = relValue.substr(b, e - b);
            size_t pos = 0;
            while (pos <= pieces.size()) {
                auto space = pieces.find(' ', pos);
                std::string piece = pieces.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
                if (piece == "next") {
                    if (ModelRegistry::isValidURL(address)) return address;
                    return std::nullopt;
                }
                if (space == std::string::npos) break;
                pos = space + 1;
            }
        }
        if (comma == std::string::npos) return std::nullopt;
        rest = rest.substr(comma + 1);
    }
    return std::nullopt;
}

}  // namespace DuzudAdeve::HFClient
