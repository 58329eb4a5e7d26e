#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "audio/Capture/MicRecorder.h"
#include "audio/Files/AudioFileReader.h"
#include "platform/foundation/Clock.h"

namespace LorvanApp::CLI {

// `--mic-stream [seconds]`: the chosen microphone streamed to a WAV file as a meeting records it, while
// the user changes the audio device; then how often capture was rebuilt and whether the file's timeline
// still matches the time that passed. Every outcome but a refused length ends with 0.
int micStreamJob(const JobCall& call) {
    auto& out = call.out;
    const auto seconds = recordingLength(call.arguments, 2, 30);
    if (!seconds) {
        call.err << "usage: Miravo --mic-stream [seconds] (at least one second)\n";
        return 2;
    }
    const auto whole = static_cast<std::int64_t>(*seconds);
    const auto file = std::filesystem::temp_directory_path() / "lorvan-mic-stream.wav";
    std::error_code ignored;
    std::filesystem::remove(file, ignored);

    auto recorder = LorvanAudio::MicRecorder::make(std::nullopt);
    recorder->setPreferredDeviceUID(call.setup.settings().preferredMicrophoneUID());
    // Called from the recorder's own recovery, between the job's lines.
    std::mutex printing;
    recorder->setOnCaptureLost([&](std::exception_ptr error) {
        std::lock_guard lock(printing);
        out << "CAPTURE LOST: " << call.shown(LorvanAudio::describe(error)) << "\n" << std::flush;
    });
    try {
        recorder->startStreaming(file, std::chrono::duration<double>(
                                           platform::AbsoluteClock::system().now().time_since_epoch())
                                           .count());
    } catch (const std::exception& e) {
        out << "error: " << call.shown(failureText(e)) << "\n" << std::flush;
        return 0;
    }
    {
        std::lock_guard lock(printing);
        out << "device in use:    " << call.shown(recorder->activeDeviceName().value_or("unknown")) << "\n"
            << "recording " << whole << "s to " << call.shown(file.string()) << "\n"
            << "(change the audio device now to test recovery)\n" << std::flush;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
    recorder->stopStreaming();

    std::vector<float> samples;
    try {
        samples = LorvanAudio::AudioFileReader::samples(file, 16000, 0, std::nullopt);
    } catch (const std::exception&) {
        // An unreadable file counts as no audio: the drift verdict says what went wrong.
    }
    const double captured = static_cast<double>(samples.size()) / 16000.0;
    std::lock_guard lock(printing);
    out << "device changes:   " << recorder->deviceChanges() << "\n"
        << format("captured:         %.1fs of %ds", {captured, whole}) << "\n"
        << format("peak:             %.4f", {static_cast<double>(LorvanCore::EmptyDictation::levels(samples).peak)})
        << "\n";
    if (const auto error = recorder->recordingError())
        out << "write error:      " << call.shown(LorvanAudio::describe(error)) << "\n";
    if (std::abs(captured - *seconds) < 1) out << "\nTimeline intact.\n";
    else out << format("\nTIMELINE DRIFTED by %.1fs", {*seconds - captured}) << "\n";
    out << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
