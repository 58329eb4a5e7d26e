/*
 * Records either the room or a detected call and then shares one path for both: wait for the
 * start, print an error or hand over to the report. The call comes from the controller's published
 * list, or from a direct search of the desktop when that list is empty. Work on the controller is
 * passed through onMain, while waiting and printing stay on the calling thread.
 */
#include <algorithm>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanApp/CommandLine/MeetingReport.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "meet/Calls/MeetingAppFinder.h"
#include "meet/Desktop/SystemMeetingDesktop.h"

namespace LorvanApp::CLI {

// `--record-meeting [seconds] [--room]`: the call the controller finds (with `--room`, this room from the
// microphone alone) recorded end to end, the live transcript printed as it comes.
int recordMeetingJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    const auto seconds = recordingLength(arguments, 2, 45);
    if (!seconds) {
        call.err << "usage: Miravo --record-meeting [seconds] [--room] (at least one second)\n";
        return 2;
    }
    // The search skips the first two arguments, so the flag may stand before or after the seconds.
    // The vector must hold at least two elements for begin() + 2 to be valid.
    const bool room = std::find(arguments.begin() + 2, arguments.end(), "--room") != arguments.end();
    auto& out = call.out;
    const auto whole = static_cast<std::int64_t>(*seconds);
    RecordingHost host(call);
    if (room) {
        out << "meeting: the room (microphone only)\nrecording for " << whole << "s\u2026\n" << std::flush;
        call.onMain([&] { host.controller().startInPersonMeeting(); });
    } else {
        std::optional<LorvanMeet::MeetingWindow> chosen;
        // The refresh has to come before the read in the same call, or the list would be the one
        // from before this job. The first entry is copied into chosen because the reference is to
        // the controller's own state.
        call.onMain([&] {
            host.controller().refreshMeetings();
            const auto& holding = host.controller().published().availableMeetings;
            if (!holding.empty()) chosen = holding.front();
        });
        // With several candidates the first one wins here too; nothing asks the user to choose.
        if (!chosen) {
            LorvanMeet::SystemMeetingDesktop desktop;
            const auto candidates = LorvanMeet::MeetingAppFinder(desktop).candidates(false);
            if (!candidates.empty()) chosen = candidates.front();
        }
        if (!chosen) {
            out << "No meeting application detected. Is a call open?\n" << std::flush;
            return 1;
        }
        out << "meeting: " << call.shown(chosen->title) << "\nrecording for " << whole << "s\u2026\n" << std::flush;
        call.onMain([&] { host.controller().start(*chosen); });
    }
    if (const auto error = host.awaitStart()) {
        out << "error: " << call.shown(*error) << "\n" << std::flush;
        return 1;
    }
    return reportMeeting(host, call, *seconds);
}

}  // namespace LorvanApp::CLI
