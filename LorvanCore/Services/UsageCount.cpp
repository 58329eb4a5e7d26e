/*
 * Decides when a usage ping is due, what it carries and which answers settle it. The id and the
 * last day live in the UserDefaults passed in; isDue gets the last day as an argument and settles
 * only judges a status, so storing the day is the caller's part.
 */
#include "LorvanCore/Services/UsageCount.h"

#include <cstdio>
#include <ctime>

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/UUID.h"

namespace LorvanCore {

const std::string& UsageCount::endpoint() {
    static const std::string url = "https://usage.miravo.app/v1/ping";
    return url;
}

std::string UsageCount::day(std::chrono::system_clock::time_point date) {
    auto days = std::chrono::floor<std::chrono::days>(date);
    std::chrono::year_month_day ymd{days};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return text;
}

bool UsageCount::isDue(bool enabled, const std::optional<std::string>& lastDay,
                       std::chrono::system_clock::time_point now) {
    if (!enabled) return false;
    if (!lastDay) return true;
    // Tests for a different day, not a later one, so a ping is also due after the clock was set
    // back.
    return *lastDay != day(now);
}

std::string UsageCount::installID(platform::UserDefaults& defaults) {
    // A stored value that does not parse is replaced like an absent one.
    if (auto stored = defaults.string(Keys::installID); stored && platform::UUID::parse(*stored)) return *stored;
    std::string id = platform::UUID::random().lowercaseString();
    defaults.set(Keys::installID, id);
    return id;
}

std::string UsageCount::body(const std::string& id, const std::string& version) {
    try {
        // nlohmann keeps object keys sorted, which gives the order "id", "os", "v".
        return nlohmann::json{{"id", id}, {"os", platformWord}, {"v", version}}.dump();
    } catch (const std::exception&) {
        // dump throws on text that is not valid UTF-8; the empty string tells the caller that
        // there is no body.
        return "";
    }
}

bool UsageCount::settles(int status) {
    // Any other status, such as 503 or a redirect, leaves the day open.
    return (status >= 200 && status <= 299) || (status >= 400 && status <= 499);
}

// With both keys gone, the next installID call makes a fresh random id with no link to the old
// one.
void UsageCount::forget(platform::UserDefaults& defaults) {
    defaults.removeObject(Keys::installID);
    defaults.removeObject(Keys::lastDay);
}

}  // namespace LorvanCore
