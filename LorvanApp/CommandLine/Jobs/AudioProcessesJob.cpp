#include <string>
#include <vector>

#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "audio/Capture/ProcessAudioTap.h"
#include "audio/Capture/ProcessTree.h"
#include "meet/Calls/MeetingAppFinder.h"
#include "meet/Desktop/SystemMeetingDesktop.h"

namespace LorvanApp::CLI {

// `--audio-processes`: every application with a window, whether it has a sound-server stream of its
// own, whether it plays, and the streams of its process tree.
int audioProcessesJob(const JobCall& call) {
    LorvanMeet::SystemMeetingDesktop desktop;
    const LorvanMeet::MeetingAppFinder finder(desktop);
    auto& out = call.out;
    for (const auto& application : desktop.runningApplications()) {
        if (!application.regular) continue;
        out << (application.name.empty() ? "?" : call.shown(application.name)) << " (pid " << application.pid << ", "
            << (application.bundleID.empty() ? "-" : call.shown(application.bundleID)) << ")\n";
        out << "   own object: " << (LorvanAudio::ProcessAudioTap::processObject(application.pid) ? "true" : "false")
            << "  playing: " << (finder.isPlayingAudio(application.pid) ? "true" : "false") << "\n";
        const auto objects = LorvanAudio::ProcessTree::audioProcesses(application.pid);
        out << "   tree objects: " << objects.size() << " ->";
        for (std::size_t i = 0; i < objects.size(); ++i) out << (i == 0 ? " " : ", ") << objects[i];
        out << "\n" << std::flush;
    }
    return 0;
}

}  // namespace LorvanApp::CLI
