/*
 * Builds each page's address from one site root on first call and returns a reference to a
 * function-local static, so callers share one string.
 */
#include "LorvanCore/Services/AppIdentity.h"

namespace LorvanCore {

namespace {
constexpr const char* kSite = "https://miravo.app";
}

const std::string& AppIdentity::website() {
    static const std::string url = std::string(kSite) + "/index.html";
    return url;
}

const std::string& AppIdentity::faq() {
    static const std::string url = std::string(kSite) + "/faq/";
    return url;
}

const std::string& AppIdentity::privacy() {
    static const std::string url = std::string(kSite) + "/privacy/";
    return url;
}

}  // namespace LorvanCore
