#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meet/Calls/MeetingDesktop.h"
#include "meet/Calls/MeetingWindow.h"

namespace LorvanMeet {

// Which meeting service a window title belongs to, and the screen-sharing notices of meeting services
// and browsers. The rules are pure; the window operations read the desktop's window list.
struct MeetWindowFinder {
    MeetWindowFinder() = delete;

    static std::string normalise(std::string_view title);
    static std::optional<MeetingPlatform> classify(std::string_view title);
    static bool isSharingNotice(std::string_view title);
    static std::optional<MeetingPlatform> nativePlatform(std::string_view bundleID);
    static bool isBrowserBundle(std::string_view bundleID);

    // Windows wider than 400 and taller than 300 points whose title or application names a service.
    // Throws WindowListError without a window list.
    static std::vector<MeetingWindow> findMeetingWindows(MeetingDesktop& desktop);
    // Every large enough browser window, whether or not its title names a service.
    static std::vector<MeetingWindow> findBrowserWindows(MeetingDesktop& desktop);
    static std::optional<ListedWindow> window(MeetingDesktop& desktop, uint32_t id);
    // False without a window list.
    static bool isScreenSharing(MeetingDesktop& desktop);
};

}  // namespace LorvanMeet
