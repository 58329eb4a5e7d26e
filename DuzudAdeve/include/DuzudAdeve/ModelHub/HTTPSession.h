#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "platform/http/HttpClient.h"

namespace DuzudAdeve {

// Proxy dictionary keyed like the desktop network settings: "HTTPSEnable", "HTTPSProxy",
// "HTTPSPort", "HTTPEnable", "HTTPProxy", "HTTPPort".
using ProxyValue = std::variant<bool, std::string, int>;
using ProxySettings = std::map<std::string, ProxyValue>;

struct SessionConfiguration {
    std::optional<ProxySettings> connectionProxyDictionary;
};

// A session of hub traffic: its configuration applied to every exchange of the platform's HTTP
// client. The proxy is set on every request from the configuration alone (none: a direct connection),
// so proxy variables the configuration does not name never apply.
class HTTPSession {
public:
    explicit HTTPSession(SessionConfiguration configuration = {},
                         platform::HttpClient& client = platform::HttpClient::shared());
    const SessionConfiguration& configuration() const { return configuration_; }

    // The most an in-memory answer of the hub (a listing, a vocabulary, an asset) may hold once
    // decoded; a compressed bomb ends at this size instead of filling memory.
    static constexpr std::int64_t maxInMemoryBody = std::int64_t{64} << 20;

    // The whole body in memory, at most maxInMemoryBody bytes unless the request sets its own limit.
    platform::HttpResponse data(platform::HttpRequest request, std::stop_token stop = {}) const;
    // A 2xx body streamed into `destination` (see platform::HttpClient::download).
    platform::DownloadResult download(platform::HttpRequest request, const std::filesystem::path& destination,
                                      const platform::DownloadOptions& options, std::stop_token stop = {}) const;

    // The proxy URL this session uses for `url`, if any.
    std::optional<std::string> proxyFor(const std::string& url) const;

private:
    SessionConfiguration configuration_;
    platform::HttpClient* client_;
};

// The "host:port" a URL talks to (default ports filled in), empty when it has no host.
std::string hostAndPort(const std::string& url);
// The path of a URL ("/a/b"), empty when it does not parse.
std::string urlPath(const std::string& url);
// Percent-encodes what may not stand in a URL path; "/" stays.
std::string percentEncodePath(const std::string& path);

}  // namespace DuzudAdeve
