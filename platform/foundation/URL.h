#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One item of a URL query as the platform's URL components read it: the query split at "&", each
// item at its first "="; both sides percent-decoded, "+" kept as it stands. An item without "=" has
// no value, and so has one whose value is badly percent-encoded.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const URLQueryItem&) const = default;
};

std::vector<URLQueryItem> queryItems(std::string_view query);
// `text` with each "%XX" as the byte it stands for; nothing when a "%" is not followed by two hex
// digits. Form-encoded text (links, HTML forms) also writes a space as "+"; elsewhere "+" stays.
std::optional<std::string> percentDecoded(std::string_view text, bool formEncoded = false);
// The value of the first item named `name`; nothing without such an item or without a value.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);
// `text` percent-encoded for a query item's name or value: everything but the unreserved characters
// (letters, digits, "-", ".", "_", "~") as %XX, so "&", "=", "+" and "#" in it never change the query.
std::string percentEncodedQueryComponent(std::string_view text);
// `path` with each of its names percent-encoded as above and its "/" kept, for a path in a URL.
std::string percentEncodedPath(std::string_view path);

}  // namespace platform
