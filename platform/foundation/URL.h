#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A parsed absolute URL (the platform's URL parser, over libcurl's). Text with white space, or
// without a scheme followed by "://", does not parse. Components keep the case they were written in;
// only the scheme is lower-cased.
struct URLComponents {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // an IPv6 address keeps its brackets
    std::optional<int> port;
    std::string path;  // percent-decoded
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<URLComponents> parse(std::string_view text);
    // The URL text of these components (the path percent-encoded again); nothing when they cannot
    // form one.
    std::optional<std::string> string() const;
    // The path's last segment, "" for an empty path or "/".
    std::string lastPathComponent() const;

    bool operator==(const URLComponents&) const = default;
};

}  // namespace platform
