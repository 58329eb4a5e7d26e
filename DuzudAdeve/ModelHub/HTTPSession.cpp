/*
 * Sends requests through a shared HTTP client after choosing a proxy from the session's
 * configuration, and offers helpers for taking URLs apart and encoding paths. Both data and
 * download set the proxy from the request's URL just before handing the request on. URL parsing
 * goes through urlPart, which turns a parse failure into an empty string.
 */
#include "DuzudAdeve/ModelHub/HTTPSession.h"

#include <curl/curl.h>

#include <cctype>

#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// Reads parts of a URL with libcurl's parser; empty when the URL or the part is absent.
std::string urlPart(const std::string& url, CURLUPart part, unsigned int flags = 0) {
    CURLU* u = curl_url();
    std::string result;
    // The flag lets URLs with schemes that libcurl does not support parse as well.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* value = nullptr;
        // Copied because the string belongs to libcurl and is freed on the next line.
        if (curl_url_get(u, part, &value, flags) == CURLUE_OK && value) result = value;
        curl_free(value);
    }
    curl_url_cleanup(u);
    return result;
}

}  // namespace

HTTPSession::HTTPSession(SessionConfiguration configuration, platform::HttpClient& client)
    : configuration_(std::move(configuration)), client_(&client) {}

// Returns a proxy only if the enable, host and port entries for the scheme all exist, hold the
// expected types and the switch is true. Schemes other than https use the HTTP entries.
std::optional<std::string> HTTPSession::proxyFor(const std::string& url) const {
    if (!configuration_.connectionProxyDictionary) return std::nullopt;
    const auto& map = *configuration_.connectionProxyDictionary;
    const std::string kind = platform::text::lowercased(urlPart(url, CURLUPART_SCHEME)) == "https" ? "HTTPS" : "HTTP";
    auto enabled = map.find(kind + "Enable");
    auto host = map.find(kind + "Proxy");
    auto port = map.find(kind + "Port");
    if (enabled == map.end() || host == map.end() || port == map.end()) return std::nullopt;
    auto* on = std::get_if<bool>(&enabled->second);
    auto* name = std::get_if<std::string>(&host->second);
    auto* number = std::get_if<int>(&port->second);
    if (!on || !*on || !name || !number) return std::nullopt;
    // The prefix describes how the proxy itself is reached, so it stays http for https targets
    // too.
    return "http://" + *name + ":" + std::to_string(*number);
}

platform::HttpResponse HTTPSession::data(platform::HttpRequest request, std::stop_token stop) const {
    // Replaces any proxy the caller had set, clearing it when none is configured.
    request.proxy = proxyFor(request.url);
    return client_->send(request, std::move(stop));
}

platform::DownloadResult HTTPSession::download(platform::HttpRequest request, const std::filesystem::path& destination,
                                               const platform::DownloadOptions& options, std::stop_token stop) const {
    request.proxy = proxyFor(request.url);
    return client_->download(request, destination, options, std::move(stop));
}

// Lower-cases the host and fills in the scheme's default port, so an https URL with no port and
// one with an explicit 443 give equal strings.
std::string hostAndPort(const std::string& url) {
    std::string host = urlPart(url, CURLUPART_HOST);
    std::string port = urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (host.empty() || port.empty()) return {};
    return platform::text::lowercased(host) + ":" + port;
}

std::string urlPath(const std::string& url) { return urlPart(url, CURLUPART_PATH); }

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 letter becomes two escapes. A
// percent sign is escaped as %25, so an already encoded path would be encoded twice.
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
