#pragma once
#include <memory>

#include "LorvanApp/CommandLine/CommandLine.h"

namespace LorvanApp {
class MeetingController;
}

namespace LorvanApp::CLI {

// The meeting controller of a recording job over this desktop's capture, made and later dropped on the
// event loop's thread; Ctrl+C is caught while it lives (see reportMeeting).
class RecordingHost {
public:
    explicit RecordingHost(const JobCall& call);
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The controller, to be used on the loop's thread only (through `call.onMain`).
    MeetingController& controller() { return *controller_; }
    // Waits until a start has settled: recording, or failed. The error message when it failed.
    std::optional<std::string> awaitStart();

private:
    const JobCall& call_;
    std::shared_ptr<MeetingDesktop> desktop_;
    std::unique_ptr<MeetingController> controller_;
};

// Prints the live transcript as it grows, once a second, for `seconds` (whole seconds, at least one) or
// until the first Ctrl+C, then stops the recording and prints the stored transcript. A second Ctrl+C
// ends the process at once, leaving the meeting for the next launch to finish as after a crash.
// Returns the job's status.
int reportMeeting(RecordingHost& host, const JobCall& call, double seconds);

}  // namespace LorvanApp::CLI
