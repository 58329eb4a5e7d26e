/*
 * Takes URLs apart and puts them together through libcurl's URL handles, and does percent-coding
 * and query splitting by hand. Parsing decodes the path but leaves the query encoded, so that
 * `queryItems` can split it at its separators before decoding each side. `string` encodes the path
 * again but passes the query on without encoding it, so names and values put into one go through
 * `percentEncodedQueryComponent` first.
 */
#include "platform/foundation/URL.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

struct URLHandleFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleFree>;

// libcurl allocates the text it hands out, so it is copied and released with `curl_free`. A
// component the URL lacks comes back as an error code and becomes nothing here.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    URLHandle u(curl_url());
    if (!u) return std::nullopt;
    std::string copy(text);
    // `c_str()` would end at an embedded NUL, and libcurl would parse only the text before it.
    if (copy.find('\0') != std::string::npos) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    URLComponents c;
    c.scheme = part(u.get(), CURLUPART_SCHEME).value_or("");
    c.user = part(u.get(), CURLUPART_USER);
    c.password = part(u.get(), CURLUPART_PASSWORD);
    c.host = part(u.get(), CURLUPART_HOST);
    if (c.host && c.host->empty()) c.host.reset();
    if (auto port = part(u.get(), CURLUPART_PORT)) {
        try {
            c.port = std::stoi(*port);
        } catch (...) {
            return std::nullopt;
        }
    }
    c.path = part(u.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    c.query = part(u.get(), CURLUPART_QUERY);
    c.fragment = part(u.get(), CURLUPART_FRAGMENT);
    return c;
}

std::optional<std::string> URLComponents::string() const {
    URLHandle u(curl_url());
    if (!u || scheme.empty()) return std::nullopt;
    // An absent component counts as success and leaves the handle untouched; the chain below stops
    // at the first component libcurl refuses.
    auto set = [&](CURLUPart which, const std::optional<std::string>& value, unsigned flags = 0) {
        if (!value) return true;
        return curl_url_set(u.get(), which, value->c_str(), flags | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    };
    bool ok =
        set(CURLUPART_SCHEME, scheme) && set(CURLUPART_USER, user) && set(CURLUPART_PASSWORD, password) &&
        set(CURLUPART_HOST, host) && set(CURLUPART_PORT, port ? std::optional(std::to_string(*port)) : std::nullopt) &&
        set(CURLUPART_PATH, path, CURLU_URLENCODE) && set(CURLUPART_QUERY, query) && set(CURLUPART_FRAGMENT, fragment);
    if (!ok) return std::nullopt;
    return part(u.get(), CURLUPART_URL);
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text, bool formEncoded) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += formEncoded && text[i] == '+' ? ' ' : text[i];
            continue;
        }
        // For "%4", `i + 2` equals the size 2, so decoding fails before it reads past the end.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::vector<URLQueryItem> queryItems(std::string_view query) {
    std::vector<URLQueryItem> items;
    while (!query.empty()) {
        // "a&&b" gives an item with an empty name in the middle, while a trailing "&" adds none,
        // since the loop ends once the rest is empty.
        const auto end = query.find('&');
        const std::string_view item = query.substr(0, end);
        const auto equals = item.find('=');
        URLQueryItem parsed;
        // A badly encoded name is kept as written, so the item still appears in the list.
        parsed.name = percentDecoded(item.substr(0, equals)).value_or(std::string(item.substr(0, equals)));
        if (equals != std::string_view::npos) parsed.value = percentDecoded(item.substr(equals + 1));
        items.push_back(std::move(parsed));
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return items;
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    for (auto& item : queryItems(query)) {
        // The first match decides even without a value: looking up "a" in "a&a=1" gives nothing.
        if (item.name == name) return std::move(item.value);
    }
    return std::nullopt;
}

std::string percentEncodedQueryComponent(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned: a negative `char` would index outside `digits`. The byte 0xC3
    // becomes "%C3", from 12 and 3.
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string percentEncodedPath(std::string_view path) {
    std::string out;
    for (;;) {
        const auto slash = path.find('/');
        out += percentEncodedQueryComponent(path.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        out += '/';
        path.remove_prefix(slash + 1);
    }
}

std::string URLComponents::lastPathComponent() const {
    // Only the view shrinks, not `path`: "/a/b//" becomes "/a/b" and gives "b". A lone "/" is kept
    // and gives "" after its slash.
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    auto slash = p.rfind('/');
    if (slash == std::string_view::npos) return std::string(p);
    return std::string(p.substr(slash + 1));
}

}  // namespace platform
