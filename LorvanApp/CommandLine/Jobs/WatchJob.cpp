#include <chrono>
#include <memory>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "meet/Calls/MeetingWatcher.h"
#include "meet/Desktop/SystemMeetingDesktop.h"

namespace LorvanApp::CLI {

// `--watch [seconds]`: a call watcher of its own (not a recording controller's) on the event loop,
// reporting each call it would offer, and every five seconds what it decides otherwise.
int watchJob(const JobCall& call) {
    const auto seconds = recordingLength(call.arguments, 2, 30);
    if (!seconds) {
        call.err << "usage: Miravo --watch [seconds] (at least one second)\n";
        return 2;
    }
    const auto whole = static_cast<std::int64_t>(*seconds);
    auto& out = call.out;
    // Made, read and dropped on the loop's thread, where the watcher's events arrive.
    std::unique_ptr<LorvanMeet::SystemMeetingDesktop> desktop;
    std::unique_ptr<LorvanMeet::MeetingWatcher> watcher;
    call.onMain([&] {
        desktop = std::make_unique<LorvanMeet::SystemMeetingDesktop>();
        MainQueue post = call.mainQueue;
        if (!post) post = [](std::function<void()> job) { job(); };
        watcher = std::make_unique<LorvanMeet::MeetingWatcher>(
            *desktop, post, platform::MonotonicClock::system(), platform::TimerService::system(),
            [](std::string_view) {});  // a job that only watches keeps no log file
        watcher->start();
        out << "watching for " << whole << "s \u2014 mic in use: " << (watcher->microphoneInUse() ? "true" : "false")
            << "\n" << std::flush;
    });
    for (std::int64_t second = 1; second <= whole; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        call.onMain([&] {
            if (const auto& pending = watcher->pending()) {
                out << "  [" << second << "s] MEETING DETECTED: " << LorvanMeet::rawValue(pending->platform)
                    << " \u2014 " << call.shown(pending->title) << "\n" << std::flush;
                watcher->dismiss();
            } else if (second % 5 == 0) {
                const auto decision = LorvanMeet::MeetingWatcher::decide(
                    true, watcher->microphoneInUse(), 99, 3, false, false,
                    LorvanMeet::MeetingAppFinder(*desktop).candidates(false), false);
                out << "  [" << second << "s] " << call.shown(decision.reason()) << "\n" << std::flush;
            }
        });
    }
    call.onMain([&] {
        watcher.reset();
        desktop.reset();
    });
    return 0;
}

}  // namespace LorvanApp::CLI
