/*
 * Narrows a link down to a target step by step: parsing, scheme, host, then the id in the query. A
 * check that fails ends in Refused, and the caller's isKnown decides last.
 */
#include "LorvanApp/Controllers/Shell/AppLinkRoute.h"

#include "LorvanCore/Services/AppIdentity.h"
#include "platform/foundation/URL.h"

namespace LorvanApp {

std::optional<std::string> AppLinkRoute::queryItem(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view item = query.substr(0, end);
        const auto equals = item.find('=');
        // The first item with this name decides: "id=&id=7" gives nothing. Without '=' the
        // position is npos and substr takes the whole item, so a bare "id" matches and also gives
        // nothing.
        if (item.substr(0, equals) == name) {
            if (equals == std::string_view::npos) return std::nullopt;
            auto value = platform::percentDecoded(item.substr(equals + 1), /*formEncoded=*/true);
            if (!value || value->empty()) return std::nullopt;
            return value;
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

AppLinkRoute::Target AppLinkRoute::route(std::string_view link,
                                         const std::function<bool(const std::string&)>& isKnown) {
    const auto url = platform::URLComponents::parse(link);
    if (!url || !url->host) return Refused{};
    const bool current = url->scheme == LorvanCore::AppIdentity::urlScheme;
    const bool older = url->scheme == LorvanCore::AppIdentity::previousURLScheme;
    if (!current && !older) return Refused{};
    const std::string& host = *url->host;
    // The older scheme opens meetings only; its main and time links go on to the next check and
    // are refused there.
    if (current && (host == "main" || host == "time")) return ShowMainWindow{};
    if (host != "note" || !url->query) return Refused{};
    auto id = queryItem(*url->query, "id");
    if (!id || !isKnown(*id)) return Refused{};
    return OpenMeeting{*id};
}

}  // namespace LorvanApp
