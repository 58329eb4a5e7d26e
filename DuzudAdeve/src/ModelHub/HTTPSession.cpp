#include "DuzudAdeve/ModelHub/HTTPSession.h"

#include <cctype>

#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace DuzudAdeve {

namespace {

// The port a URL talks to: its own, else its scheme's default; none for other schemes.
std::optional<int> effectivePort(const platform::URLComponents& url) {
    if (url.port) return url.port;
    if (url.scheme == "https") return 443;
    if (url.scheme == "http") return 80;
    return std::nullopt;
}

}  // namespace

HTTPSession::HTTPSession(SessionConfiguration configuration, platform::HttpClient& client)
    : configuration_(std::move(configuration)), client_(&client) {}

std::optional<std::string> HTTPSession::proxyFor(const std::string& url) const {
    if (!configuration_.connectionProxyDictionary) return std::nullopt;
    const auto& map = *configuration_.connectionProxyDictionary;
    auto parsed = platform::URLComponents::parse(url);
    const std::string kind = parsed && parsed->scheme == "https" ? "HTTPS" : "HTTP";
    auto enabled = map.find(kind + "Enable");
    auto host = map.find(kind + "Proxy");
    auto port = map.find(kind + "Port");
    if (enabled == map.end() || host == map.end() || port == map.end()) return std::nullopt;
    auto* on = std::get_if<bool>(&enabled->second);
    auto* name = std::get_if<std::string>(&host->second);
    auto* number = std::get_if<int>(&port->second);
    if (!on || !*on || !name || !number) return std::nullopt;
    return "http://" + *name + ":" + std::to_string(*number);
}

platform::HttpResponse HTTPSession::data(platform::HttpRequest request, std::stop_token stop) const {
    request.proxy = proxyFor(request.url);
    if (!request.maxBodyBytes) request.maxBodyBytes = maxInMemoryBody;
    return client_->send(request, std::move(stop));
}

platform::DownloadResult HTTPSession::download(platform::HttpRequest request, const std::filesystem::path& destination,
                                               const platform::DownloadOptions& options, std::stop_token stop) const {
    request.proxy = proxyFor(request.url);
    return client_->download(request, destination, options, std::move(stop));
}

std::string hostAndPort(const std::string& url) {
    auto parsed = platform::URLComponents::parse(url);
    if (!parsed || !parsed->host) return {};
    auto port = effectivePort(*parsed);
    if (!port) return {};
    return platform::text::lowercased(*parsed->host) + ":" + std::to_string(*port);
}

std::string urlPath(const std::string& url) {
    auto parsed = platform::URLComponents::parse(url);
    return parsed ? parsed->path : std::string();
}

std::string percentEncodePath(const std::string& path) {
    // The URL-path-allowed set: unreserved characters, sub-delimiters, ":", "@" and "/".
    static const std::string allowed = "-._~!$&'()*+,;=:@/";
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || allowed.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace DuzudAdeve
