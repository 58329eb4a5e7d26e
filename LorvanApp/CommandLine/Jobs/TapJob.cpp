/*
 * Records one application's sound into a WAV file for a while, then reads that file back and
 * judges by its peak whether anything arrived. The order matters: the counters are read while the
 * tap runs, and the file is loaded only after the tap has stopped. The exit status is 0 only for a
 * peak above zero; an unknown application, a failed start, an unreadable file and silence all give
 * 1.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include "LorvanApp/CommandLine/ApplicationLookup.h"
#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "audio/Capture/ProcessAudioTap.h"
#include "meet/Calls/MeetingAppFinder.h"
#include "meet/Desktop/SystemMeetingDesktop.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UUID.h"

namespace LorvanApp::CLI {

// `--tap <application or pid> [seconds]`: records what one application plays for a few seconds and
// says whether anything arrived. The recording stays in the temporary folder, named on the last line.
int tapJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    auto& out = call.out;
    LorvanMeet::SystemMeetingDesktop desktop;
    const auto application = findApplication(arguments[2], desktop);
    if (!application) {
        call.err << call.shown(noApplicationMessage(arguments[2]));
        return 1;
    }
    // A missing argument and one that realNumber cannot read both give 5. Zero or a negative
    // number is accepted here and only skips the wait below.
    const double seconds = arguments.size() >= 4 ? realNumber(arguments[3]).value_or(5) : 5;
    auto tap = LorvanAudio::ProcessAudioTap::make();
    // The random part of the name keeps repeated or parallel runs from writing over each other's
    // recording.
    const auto file = std::filesystem::temp_directory_path() / ("lorvan-tap-" + platform::UUID::random().uuidString() + ".wav");
    out << "tapping:  " << call.shown(application->displayName) << " (pid " << application->pid << ")\n";
    // For information only: "false" does not stop the job, because the application may begin to
    // play during the wait.
    out << "playing:  " << (LorvanMeet::MeetingAppFinder(desktop).isPlayingAudio(application->pid) ? "true" : "false")
        << "\n" << std::flush;
    try {
        // The start time is passed as seconds since the clock's epoch, with the fraction kept by
        // the double.
        tap->start({application->pid}, application->displayName, std::chrono::duration<double>(platform::AbsoluteClock::system().now().time_since_epoch()).count(),
                   file);
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    out << format("recording %.0fs \u2014 play something in that app now", {seconds}) << "\n" << std::flush;
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Read before the stop, so frames that arrive in between can be in the file without being in
    // these counts.
    out << "processes: " << tap->tappedProcessCount() << " tapped\n";
    out << "callbacks: " << tap->callbackCount() << "  frames: " << tap->frameCount() << "\n";
    if (const auto skipped = tap->lastSkipReason()) out << "skipped:   " << call.shown(*skipped) << "\n";
    out << std::flush;
    tap->stop();
    std::vector<float> samples;
    try {
        samples = loadWAV(file.string());
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    const auto levels = LorvanCore::EmptyDictation::levels(samples);
    // The length counts 16000 samples to the second: 80000 samples print as 5.0s.
    out << format("captured: %.1fs", {static_cast<double>(samples.size()) / 16000.0}) << "\n"
        << format("peak:     %.5f", {static_cast<double>(levels.peak)}) << "\n"
        << format("rms:      %.6f", {static_cast<double>(levels.rms)}) << "\n"
        << (levels.peak > 0 ? "result:   audio arrived" : "result:   SILENT \u2014 nothing was captured") << "\n"
        << "file:     " << call.shown(file.string()) << "\n" << std::flush;
    // The same test as the printed verdict, so text and status agree. A peak above zero is enough,
    // however faint: 0.000001 prints as 0.00000 and still counts as arrived.
    return levels.peak > 0 ? 0 : 1;
}

}  // namespace LorvanApp::CLI
