/*
 * Finds the applications that may hold a call and orders them by likelihood. candidates collects
 * the regular running applications with their titles and audio state and hands them to rank, which
 * uses only what it is given. callInProgress and successor then walk that order and take the first
 * entry whose process uses the microphone. No result is stored, so two queries in a row may see
 * different desktops.
 */
#include "meet/Calls/MeetingAppFinder.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "meet/Calls/MeetWindowFinder.h"
#include "platform/audio/ProcessTree.h"

namespace LorvanMeet {

namespace {

using P = MeetingPlatform;

// Slack and Discord calls carry the display name "Meeting" here, not their service's.
constexpr std::array<std::pair<std::string_view, P>, 8> kMeetingBundles{{
    {"us.zoom.xos", P::zoom},
    {"com.microsoft.teams", P::teams},
    {"com.microsoft.teams2", P::teams},
    {"com.cisco.webexmeetingsapp", P::webex},
    {"com.webex.meetingmanager", P::webex},
    {"com.hopin.streamyard", P::other},
    {"com.tinyspeck.slackmacgap", P::other},
    {"com.hnc.Discord", P::other},
}};

// What call detection treats as a browser; differs from the window finder's list on purpose.
constexpr std::array<std::string_view, 8> kBrowserBundles{
    "com.google.Chrome", "com.microsoft.edgemac", "com.brave.Browser",      "company.thebrowser.Browser",
    "com.apple.Safari",  "org.mozilla.firefox",   "com.google.Chrome.beta", "com.vivaldi.Vivaldi"};

// With output true this looks for a running playback stream, with false for a running stream that
// does not play, which is how microphone use is recognised.
bool anyRunning(const std::vector<platform::AudioProcessNode>& nodes, bool output) {
    for (const auto& node : nodes)
        if (node.plays == output && node.isRunning) return true;
    return false;
}

// Keeps the two sort keys beside the window. certain is false only for a browser accepted because
// it alone in its family plays audio.
struct Ranked {
    MeetingWindow window;
    bool playing = false;
    bool certain = false;
};

}  // namespace

// The match is exact, which is why "com.microsoft.teams2" has its own entry.
std::optional<MeetingPlatform> MeetingAppFinder::meetingBundlePlatform(std::string_view bundleID) {
    for (const auto& [id, platform] : kMeetingBundles)
        if (id == bundleID) return platform;
    return std::nullopt;
}

bool MeetingAppFinder::isBrowser(std::string_view bundleID) {
    for (std::string_view browser : kBrowserBundles) {
        if (bundleID == browser) return true;
        // The next character must be a dot: "com.google.Chrome.helper" passes,
        // "com.google.Chromex" does not. The size test comes first so that the index stays in
        // range.
        if (bundleID.size() > browser.size() && bundleID.starts_with(browser) && bundleID[browser.size()] == '.')
            return true;
    }
    return false;
}

bool MeetingAppFinder::isBrowserFamily(std::string_view bundleID) {
    return isBrowser(platform::ProcessTree::browserPrefix(std::string(bundleID)));
}

// Picks a title and platform for each application, drops those that give no sign of a call, and
// sorts the rest. Native meeting applications stay in whatever their titles say, unless
// playingOnly removes a silent one.
std::vector<MeetingWindow> MeetingAppFinder::rank(const std::vector<Application>& applications, bool playingOnly) {
    // Counts playing applications per browser family. The guess further down needs exactly one,
    // because with two nothing tells which of them holds the call.
    std::map<std::string, int> playingFamilies;
    for (const Application& app : applications)
        if (isBrowser(app.bundleID) && app.isPlayingAudio)
            ++playingFamilies[platform::ProcessTree::browserPrefix(app.bundleID)];

    std::vector<Ranked> ranked;
    for (const Application& app : applications) {
        const std::optional<P> known = meetingBundlePlatform(app.bundleID);
        const bool browser = !known && isBrowser(app.bundleID);
        if (!known && !browser) continue;
        if (playingOnly && !app.isPlayingAudio) continue;

        std::optional<std::string> title;
        std::optional<P> platform;
        bool certain = false;
        // The first title that names a service and is not a sharing notice wins. A known bundle
        // still overrides the platform: Slack with the title "Huddle" classifies as slack but is
        // reported as P::other.
        for (const std::string& t : app.windowTitles) {
            auto classified = MeetWindowFinder::classify(t);
            if (!classified || MeetWindowFinder::isSharingNotice(t)) continue;
            title = t;
            platform = known ? *known : *classified;
            certain = true;
            break;
        }
        if (!title) {
            // No title qualified, so the application's own name is tried, which recognises an
            // installed web application called "Google Meet".
            const std::optional<P> nameGuess = MeetWindowFinder::classify(app.name);
            if (nameGuess) {
                title = app.name;
            } else {
                // This title is for display only and proves nothing, so notices are passed over
                // and the name is the last resort.
                for (const std::string& t : app.windowTitles)
                    if (!MeetWindowFinder::isSharingNotice(t)) {
                        title = t;
                        break;
                    }
                if (!title) title = app.name;
            }
            if (known) {
                platform = *known;
                certain = true;
            } else if (nameGuess) {
                platform = *nameGuess;
                certain = true;
            } else if (app.isPlayingAudio && playingFamilies[platform::ProcessTree::browserPrefix(app.bundleID)] == 1) {
                platform = P::other;
            } else {
                // A browser with no recognised title or name is dropped when it is silent or when
                // several of its family are playing.
                continue;
            }
        }
        ranked.push_back(Ranked{MeetingWindow{0, *title, app.name, {}, *platform, app.pid, app.isPlayingAudio},
                                app.isPlayingAudio, certain});
    }
    // The sort must be stable to keep the given order among equals. A playing guess comes before a
    // silent but certain entry, as playing is compared first.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.playing != b.playing) return a.playing;
        return a.certain && !b.certain;
    });
    std::vector<MeetingWindow> windows;
    windows.reserve(ranked.size());
    for (Ranked& r : ranked) windows.push_back(std::move(r.window));
    return windows;
}

// Applications without an identifier are left out, since rank works by it. Titles that came with
// the listing are reused, and only absent ones cost another read.
std::vector<MeetingWindow> MeetingAppFinder::candidates(bool playingOnly) const {
    std::vector<Application> applications;
    for (const DesktopApplication& app : desktop_.runningApplications()) {
        if (!app.regular || app.terminated || app.bundleID.empty()) continue;
        applications.push_back(
            Application{app.bundleID, app.name.empty() ? app.bundleID : app.name, app.pid,
                        app.windowTitles ? *app.windowTitles : desktop_.windowTitles(app.pid, app.bundleID),
                        anyRunning(desktop_.audioProcesses(app.pid), true)});
    }
    return rank(applications, playingOnly);
}

std::vector<std::string> MeetingAppFinder::windowTitles(int32_t pid) const {
    return desktop_.windowTitles(pid, "");
}

bool MeetingAppFinder::isPlayingAudio(int32_t pid) const {
    return anyRunning(desktop_.audioProcesses(pid), true);
}

bool MeetingAppFinder::isUsingMicrophone(int32_t pid) const {
    return anyRunning(desktop_.audioProcesses(pid), false);
}

// A process id that is no longer found counts as quit, just like a terminated one.
bool MeetingAppFinder::hasQuit(int32_t pid) const {
    auto app = desktop_.application(pid);
    return !app || app->terminated;
}

// Having no titles at all gives false, because that may only mean they could not be read. The
// comparison is exact, so a changed title counts as closed.
bool MeetingAppFinder::windowClosed(const std::string& title, int32_t pid) const {
    if (hasQuit(pid)) return true;
    const std::vector<std::string> titles = windowTitles(pid);
    if (title.empty() || titles.empty()) return false;
    return std::find(titles.begin(), titles.end(), title) == titles.end();
}

// Silent applications are included, since a call in which nobody speaks still holds the
// microphone.
std::optional<MeetingWindow> MeetingAppFinder::callInProgress() const {
    for (MeetingWindow& w : candidates(false))
        if (isUsingMicrophone(w.pid)) return std::move(w);
    return std::nullopt;
}

// Applies to browsers only. It first searches the ranked candidates of the same family, then falls
// back to the browser's main process.
std::optional<MeetingWindow> MeetingAppFinder::successor(const std::string& bundleID, int32_t excluding) const {
    const std::string family = platform::ProcessTree::browserPrefix(bundleID);
    if (!isBrowser(family)) return std::nullopt;
    for (MeetingWindow& w : candidates(false)) {
        if (w.pid == excluding) continue;
        // The ranked window does not carry the identifier, so it is read again, and the process
        // may have gone in the meantime.
        auto app = desktop_.application(w.pid);
        if (!app || app->terminated || app->bundleID.empty()) continue;
        if (platform::ProcessTree::browserPrefix(app->bundleID) != family) continue;
        if (isUsingMicrophone(w.pid)) return std::move(w);
    }
    // Reaches a browser that rank dropped for lack of a recognised title or audio but that does
    // use the microphone.
    for (const DesktopApplication& app : desktop_.runningApplications()) {
        if (app.bundleID != family || app.pid == excluding || app.terminated) continue;
        if (platform::ProcessTree::browserPrefix(app.bundleID) != family) continue;
        if (!isUsingMicrophone(app.pid)) return std::nullopt;
        // With the empty title, windowClosed reports true for this window only once the process
        // has quit.
        return MeetingWindow{
            0, "", app.name.empty() ? family : app.name, {}, P::other, app.pid, isPlayingAudio(app.pid)};
    }
    return std::nullopt;
}

}  // namespace LorvanMeet
