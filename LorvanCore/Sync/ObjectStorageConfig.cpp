/*
 * Turns the typed bucket settings into checked values and request URLs. Values are kept as typed
 * and cleaned on each call, so nothing is cached and no order of calls is needed. parseEndpoint is
 * the shared first step of problem, isLocal and url; when it finds no host, they answer with a
 * message, false and no URL. url does not check the bucket name, so problem should be asked first.
 */
#include "LorvanCore/Sync/ObjectStorageConfig.h"

#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"
#include "platform/foundation/URL.h"

namespace LorvanCore {

namespace {

struct EndpointParts {
    platform::URLComponents components;
    std::string encodedPath;  // as typed, still percent-encoded
};

// The trimmed endpoint split into what a request URL keeps of it; none without a host.
std::optional<EndpointParts> parseEndpoint(const std::string& endpoint) {
    const std::string trimmed = platform::text::trimmingSpacesAndTabs(endpoint);
    auto components = platform::URLComponents::parse(trimmed);
    if (!components || !components->host || components->host->empty()) return std::nullopt;
    std::string_view rest(trimmed);
    rest.remove_prefix(rest.find("://") + 3);
    // The path is cut from the raw text rather than taken decoded from the components, so escapes
    // typed by the user reach the request unchanged. "host/base?x=1" gives "/base"; "host?x=/a"
    // gives an empty path, because the "?" is met first.
    const auto pathStart = rest.find_first_of("/?#");
    std::string_view path = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    return EndpointParts{*std::move(components), std::string(path)};
}

}  // namespace

std::optional<std::string> ObjectStorageConfig::problem() const {
    const std::string trimmedEndpoint = platform::text::trimmingSpacesAndTabs(endpoint);
    if (trimmedEndpoint.empty()) return "Enter the storage endpoint URL.";
    const auto parsed = parseEndpoint(endpoint);
    if (!parsed || (parsed->components.scheme != "http" && parsed->components.scheme != "https"))
        return "That is not a valid http or https URL.";
    if (platform::text::trimmingSpacesAndTabs(bucket).empty()) return "Enter the bucket name.";
    // The name is tested untrimmed, so one with a space around it is reported here as invalid, not
    // above as missing.
    if (!isValidBucket(bucket)) return "Bucket names are 3–63 lowercase letters, digits, dots and hyphens.";
    if (platform::text::trimmingSpacesAndTabs(region).empty()) return "Enter the region, such as eu01.";
    return std::nullopt;
}

bool ObjectStorageConfig::isLocal() const {
    const auto parsed = parseEndpoint(endpoint);
    if (!parsed) return false;
    const std::string& host = *parsed->components.host;
    // The comparison is exact, and the IPv6 loopback is accepted with or without brackets.
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

std::string ObjectStorageConfig::normalizedPrefix() const {
    const auto inner = platform::text::trimming(prefix, "/ ");
    return inner.empty() ? std::string() : std::string(inner) + "/";
}

std::string ObjectStorageConfig::target() const {
    // Region and address style are left out, so changing either keeps the same target.
    return platform::text::lowercased(platform::text::trimmingSpacesAndTabs(endpoint)) + "|" + bucket + "|" +
           normalizedPrefix();
}

std::optional<std::string> ObjectStorageConfig::url(std::string_view key) const {
    const auto parsed = parseEndpoint(endpoint);
    if (!parsed) return std::nullopt;
    std::string base = parsed->encodedPath;
    // Without this, a base of "/s3/" would give a double slash. With bucket "notes" and key "a b",
    // path style yields "/s3/notes/a%20b"; otherwise the path is "/s3/a%20b" and the host starts
    // with "notes.".
    if (base.ends_with('/')) base.pop_back();
    std::string host = *parsed->components.host;
    std::string path;
    if (pathStyle) {
        path = base + "/" + bucket;
        if (!key.empty()) path += "/" + platform::percentEncodedPath(key);
    } else {
        host = bucket + "." + host;
        path = base + "/" + platform::percentEncodedPath(key);
    }
    std::string url = parsed->components.scheme + "://" + host;
    // A port is written only if the endpoint has one, and SigV4::hostValue later reads it back
    // from this URL.
    if (parsed->components.port) url += ":" + std::to_string(*parsed->components.port);
    return url + path;
}

bool ObjectStorageConfig::isValidBucket(std::string_view name) {
    if (name.size() < 3 || name.size() > 63) return false;
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string_view::npos) return false;
    return name.front() != '-' && name.front() != '.';
}

}  // namespace LorvanCore
