#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "platform/defaults/UserDefaults.h"

namespace LorvanCore {

// The rules and format of the once-a-day usage ping: a random installation id, the version and the
// platform word, at most one settled ping per UTC day, only while the user allows it.
struct UsageCount {
    UsageCount() = delete;

    struct Keys {
        Keys() = delete;
        static constexpr const char* installID = "usageInstallID";
        static constexpr const char* lastDay = "usageLastPingDay";
    };

    // The platform word the ping carries.
    static constexpr const char* platformWord = "linux";

    static const std::string& endpoint();
    // The UTC calendar day, "YYYY-MM-DD".
    static std::string day(std::chrono::system_clock::time_point date);
    static bool isDue(bool enabled, const std::optional<std::string>& lastDay,
                      std::chrono::system_clock::time_point now);
    // The stored id when it parses as a UUID, unchanged; else a new lower-case one, stored.
    static std::string installID(platform::UserDefaults& defaults);
    // {"id":…,"os":…,"v":…}: compact, keys sorted.
    static std::string body(const std::string& id, const std::string& version);
    // 2xx and 4xx settle the day.
    static bool settles(int status);
    static void forget(platform::UserDefaults& defaults);
};

}  // namespace LorvanCore
