#include "platform/foundation/URL.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

struct URLHandleFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleFree>;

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

std::string URLComponents::lastPathComponent() const {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    auto slash = p.rfind('/');
    if (slash == std::string_view::npos) return std::string(p);
    return std::string(p.substr(slash + 1));
}

}  // namespace platform
