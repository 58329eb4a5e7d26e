/*
 * Looks up one application from the command line, describes it as a meeting window and hands that
 * to the controller, which records it. The arguments and the application are checked before the
 * recording host exists, so a mistyped name never starts one. Control then passes from start to
 * awaitStart, and to the report once no start error came back.
 */
#include "LorvanApp/CommandLine/ApplicationLookup.h"
#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanApp/CommandLine/MeetingReport.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "meet/Calls/MeetingAppFinder.h"
#include "meet/Desktop/SystemMeetingDesktop.h"

namespace LorvanApp::CLI {

// `--record-call <application or pid> [seconds]`: that application's call recorded through the meeting
// controller, the live transcript printed as it comes and the stored transcript at the end.
int recordCallJob(const JobCall& call) {
    const auto seconds = recordingLength(call.arguments, 3, 20);
    if (!seconds) {
        call.err << "usage: Miravo --record-call <application or pid> [seconds] (at least one second)\n";
        return 2;
    }
    LorvanMeet::MeetingWindow window;
    {
        // The desktop lives only in this block: what the recording needs is copied into the
        // window, and the desktop is gone before the host is created.
        LorvanMeet::SystemMeetingDesktop desktop;
        const auto application = findApplication(call.arguments[2], desktop);
        if (!application) {
            call.err << call.shown(noApplicationMessage(call.arguments[2])) << std::flush;
            return 1;
        }
        // The display name fills both fields, as the lookup yields an application and no separate
        // meeting title.
        window.title = window.appName = application->displayName;
        window.pid = application->pid;
        window.isPlayingAudio = LorvanMeet::MeetingAppFinder(desktop).isPlayingAudio(application->pid);
    }
    auto& out = call.out;
    out << "meeting: " << call.shown(window.appName) << " (pid " << window.pid << ")\n"
        << "recording for " << static_cast<std::int64_t>(*seconds) << "s\u2026\n" << std::flush;
    RecordingHost host(call);
    call.onMain([&] { host.controller().start(window); });
    // A returned value is the error text and an empty one means the recording started, so the
    // report below runs only for a started recording.
    if (const auto error = host.awaitStart()) {
        out << "error: " << call.shown(*error) << "\n" << std::flush;
        return 1;
    }
    return reportMeeting(host, call, *seconds);
}

}  // namespace LorvanApp::CLI
