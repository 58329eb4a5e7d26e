#include <chrono>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "audio/Capture/MicRecorder.h"

namespace LorvanApp::CLI {

// `--test-mic`: three seconds from the chosen microphone into memory, as a dictation records, with the
// level and a verdict that tells a capture problem from a recognition one. Every outcome ends with 0.
int testMicJob(const JobCall& call) {
    auto& out = call.out;
    const auto preferred = call.setup.settings().preferredMicrophoneUID();
    auto recorder = LorvanAudio::MicRecorder::make(std::nullopt);
    recorder->setPreferredDeviceUID(preferred);
    out << "preferred device: " << (preferred ? call.shown(*preferred) : "<system default>") << "\n" << std::flush;
    try {
        recorder->start();
    } catch (const std::exception& e) {
        out << "error: " << call.shown(failureText(e)) << "\n" << std::flush;
        return 0;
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
    if (samples.empty()) out << "\nNO AUDIO CAPTURED\n";
    else if (levels.rms < 0.0005f) out << "\nCaptured, but essentially silent.\n";
    else out << "\nAudio captured.\n";
    out << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
