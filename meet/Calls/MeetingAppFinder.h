#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meet/Calls/MeetingDesktop.h"
#include "meet/Calls/MeetingWindow.h"

namespace LorvanMeet {

// Finds calls among the running applications: native meeting applications and browsers, ranked from
// their window titles, names and audio use. Every query reads the desktop afresh.
class MeetingAppFinder {
public:
    // One running application as ranking sees it.
    struct Application {
        std::string bundleID;
        std::string name;
        int32_t pid = 0;
        std::vector<std::string> windowTitles;
        bool isPlayingAudio = false;
        bool operator==(const Application&) const = default;
    };

    explicit MeetingAppFinder(MeetingDesktop& desktop) : desktop_(desktop) {}

    std::vector<MeetingWindow> candidates(bool playingOnly) const;
    // Playing before not playing, then certain before guessed; otherwise the given order.
    static std::vector<MeetingWindow> rank(const std::vector<Application>& applications, bool playingOnly);

    std::vector<std::string> windowTitles(int32_t pid) const;
    bool isPlayingAudio(int32_t pid) const;
    bool isUsingMicrophone(int32_t pid) const;
    static bool isBrowser(std::string_view bundleID);
    static bool isBrowserFamily(std::string_view bundleID);
    bool windowClosed(const std::string& title, int32_t pid) const;
    bool hasQuit(int32_t pid) const;
    std::optional<MeetingWindow> callInProgress() const;
    // Where a browser call went when the process that held it went away; never `excluding`.
    std::optional<MeetingWindow> successor(const std::string& bundleID, int32_t excluding) const;

    // The native meeting application's platform for an identifier, exact match only.
    static std::optional<MeetingPlatform> meetingBundlePlatform(std::string_view bundleID);

    MeetingDesktop& desktop() const { return desktop_; }

private:
    MeetingDesktop& desktop_;
};

}  // namespace LorvanMeet
