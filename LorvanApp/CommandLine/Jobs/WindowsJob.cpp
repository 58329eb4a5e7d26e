/*
 * Shows what call detection sees on this desktop: first whether windows can be read, then the
 * relevant applications with their titles, then the windows that would be offered. One desktop
 * object serves the whole job, and the finder works on top of it. The first check only decides a
 * word in the output; the listing runs either way and the status is 0.
 */
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "meet/Calls/MeetWindowFinder.h"
#include "meet/Calls/MeetingAppFinder.h"
#include "meet/Desktop/SystemMeetingDesktop.h"
#include "platform/foundation/PlatformWording.h"

namespace LorvanApp::CLI {

// `--windows`: the applications call detection looks at (meeting clients, browsers, whatever plays
// sound), their window titles with the ones that name a meeting marked, and what would be offered.
int windowsJob(const JobCall& call) {
    auto& out = call.out;
    LorvanMeet::SystemMeetingDesktop desktop;
    const LorvanMeet::MeetingAppFinder finder(desktop);
    bool readable = true;
    try {
        // The windows themselves are dropped; only whether the call throws matters here.
        desktop.windows();
    } catch (const std::exception&) {
        readable = false;
    }
    out << platform::PlatformWording::text("accessibility permission: ") << (readable ? "true" : "false") << "\n"
        << platform::PlatformWording::text(
               "(window titles are read through Accessibility; Screen Recording is not used)")
        << "\n\n";
    std::size_t listed = 0;
    for (const auto& application : desktop.runningApplications()) {
        // The tests for a known client and a browser both go by bundle ID, so an application
        // without one cannot be classified and is left out.
        if (!application.regular || application.bundleID.empty()) continue;
        const auto titles = finder.windowTitles(application.pid);
        const bool playing = finder.isPlayingAudio(application.pid);
        const bool known = LorvanMeet::MeetingAppFinder::meetingBundlePlatform(application.bundleID).has_value();
        const bool browser = LorvanMeet::MeetingAppFinder::isBrowser(application.bundleID);
        // One of the three reasons is enough. A media player that is neither a known client nor a
        // browser therefore appears only while it plays sound.
        if (!known && !browser && !playing) continue;
        ++listed;
        out << call.shown(application.name.empty() ? application.bundleID : application.name) << "  ["
            << call.shown(application.bundleID) << "]\n"
            << "        playing audio: " << (playing ? "true" : "false") << "\n"
            << "        known client:  " << (known ? "true" : "false") << "   browser: " << (browser ? "true" : "false")
            << "\n";
        // At most six titles are shown: of ten, the last four are left out without a note. The
        // blank mark is as wide as "MEET", which keeps the titles in one column.
        for (std::size_t i = 0; i < titles.size() && i < 6; ++i)
            out << "        [" << (LorvanMeet::MeetWindowFinder::classify(titles[i]) ? "MEET" : "    ") << "] "
                << call.shown(titles[i]) << "\n";
        if (titles.empty()) out << "        (no window titles exposed)\n";
    }
    // Other applications' windows (Miravo's own among them) are not what call detection looks at.
    if (listed == 0) out << "no meeting client, browser or application playing sound has a window open\n";
    // The finder is asked twice with different arguments: this list is counted and printed in
    // full, while the later call with true supplies only the number on the last line.
    const auto offered = finder.candidates(false);
    out << "\noffered to record: " << offered.size() << "\n";
    for (const auto& window : offered)
        out << "  " << call.shown(window.title) << "  [" << LorvanMeet::rawValue(window.platform) << "]  pid "
            << window.pid << "\n";
    out << "currently playing: " << finder.candidates(true).size() << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
