#include <chrono>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "audio/Capture/MicRecorder.h"
#include "platform/audio/AudioBackend.h"

namespace LorvanApp::CLI {

// `--test-mic`: three seconds from the chosen microphone into memory, as a dictation records, with the
// level and a verdict that tells a capture problem from a recognition one. It ends with 1 when nothing
// could be recorded (no microphone, no sound server, a refusal, no samples), else with 0.
int testMicJob(const JobCall& call) {
    auto& out = call.out;
    const auto preferred = call.setup.settings().preferredMicrophoneUID();
    out << "preferred device: " << (preferred ? call.shown(*preferred) : "<system default>") << "\n" << std::flush;
    // The cause the server's registry shows, before the recorder's own words for a stream it could not open.
    if (const auto problem = platform::microphoneProblem(platform::microphoneAccess(platform::AudioBackend::system()));
        !problem.empty()) {
        out << "error: " << problem << "\n" << std::flush;
        return 1;
    }
    auto recorder = LorvanAudio::MicRecorder::make(std::nullopt);
    recorder->setPreferredDeviceUID(preferred);
    try {
        recorder->start();
    } catch (const std::exception& e) {
        out << "error: " << call.shown(failureText(e)) << "\n" << std::flush;
        return 1;
    }
    out << "device in use:    " << call.shown(recorder->activeDeviceName().value_or("unknown")) << "\n"
        << "recording 3s \u2014 please speak\u2026\n" << std::flush;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto samples = recorder->stop();
    const auto levels = LorvanCore::EmptyDictation::levels(samples);
    out << format("samples:          %d  (%.1fs)", {static_cast<std::int64_t>(samples.size()),
                                                     static_cast<double>(samples.size()) / 16000.0})
        << "\n"
        << format("RMS:              %.4f", {static_cast<double>(levels.rms)}) << "\n"
        << format("peak:             %.4f", {static_cast<double>(levels.peak)}) << "\n";
    if (samples.empty()) {
        out << "\nNO AUDIO CAPTURED\n" << std::flush;
        return 1;
    }
    out << (levels.rms < 0.0005f ? "\nCaptured, but essentially silent.\n" : "\nAudio captured.\n") << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
