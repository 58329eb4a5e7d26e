#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace LorvanApp {

// Where a link to the application takes it. Links arrive from outside (a second launch, the desktop's
// URL handler), so only the hosts the application knows are accepted, and a meeting id is only ever
// looked up among the stored meetings, never used as a path.
struct AppLinkRoute {
    struct ShowMainWindow {
        bool operator==(const ShowMainWindow&) const = default;
    };
    struct OpenMeeting {
        std::string meetingID;
        bool operator==(const OpenMeeting&) const = default;
    };
    struct Refused {
        bool operator==(const Refused&) const = default;
    };
    using Target = std::variant<ShowMainWindow, OpenMeeting, Refused>;

    // "miravo://main" and "miravo://time?t=…" show the main window (a time link has no recording to
    // seek in from outside); "miravo://note?id=…" (also with the older scheme) opens the meeting when
    // `isKnown` knows the id; everything else is refused.
    static Target route(std::string_view link, const std::function<bool(const std::string&)>& isKnown);

    // The first value of the query item `name` in a raw query, percent-decoded; nothing when absent,
    // empty, or badly encoded.
    static std::optional<std::string> queryItem(std::string_view query, std::string_view name);
};

}  // namespace LorvanApp
