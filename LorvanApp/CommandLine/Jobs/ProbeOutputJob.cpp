/*
 * Measures the output level in three phases of equal length, before, during and after a capture,
 * and prints the later two relative to the first. One probe runs through all phases and is reset
 * at the start of each. The capture is either a tap on the given process or a microphone
 * recording, both into a scratch file that is removed at the end. A probe that cannot start ends
 * the job with 1; a capture that cannot start is only printed.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "audio/Capture/MicRecorder.h"
#include "audio/Capture/OutputProbe.h"
#include "audio/Capture/ProcessAudioTap.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UUID.h"
#include "platform/process/ProcessTable.h"

namespace LorvanApp::CLI {

namespace {

// The start time handed to the recorder and the tap, in seconds since the clock's epoch.
double absoluteNow() {
    return std::chrono::duration<double>(platform::AbsoluteClock::system().now().time_since_epoch()).count();
}

}  // namespace

// `--probe-output <pid> [seconds] [--microphone]`: whether capturing makes the output quieter: the
// output mix is measured before, while and after the application is tapped (or the microphone
// recorded), and only the ratios count.
int probeOutputJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    auto& out = call.out;
    // Without a usable number the pid becomes -1; the microphone variant does not use it for
    // capturing.
    const std::int32_t pid = wholeNumber(arguments[2]).value_or(-1);
    const double seconds = arguments.size() >= 4 ? realNumber(arguments[3]).value_or(6) : 6;
    const bool microphone = std::find(arguments.begin() + 2, arguments.end(), "--microphone") != arguments.end();

    LorvanAudio::OutputProbe probe;
    try {
        probe.start();
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    out << "probing output around pid " << pid << ", " << static_cast<long long>(seconds) << "s per phase\n"
        << std::flush;
    const auto measure = [&](std::string_view label) {
        // Clears the counters so that a phase's peak and rms hold nothing from the phase before.
        probe.reset();
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const auto counters = probe.counters();
        const LorvanAudio::OutputProbe::Level level{counters.peak, counters.rms()};
        out << format("  %-22@ peak %.5f  rms %.5f  (%d frames)",
                      {label, static_cast<double>(level.peak), static_cast<double>(level.rms), counters.frames})
            << "\n" << std::flush;
        return level;
    };

    // Must be measured before any capture starts, since both ratios are divided by its rms.
    const auto baseline = measure("no tap");
    auto tap = LorvanAudio::ProcessAudioTap::make();
    auto recorder = LorvanAudio::MicRecorder::make(std::nullopt);
    recorder->setVoiceProcessingEnabled(false);
    // The random name keeps two runs at the same time from writing to, or removing, each other's
    // file.
    const auto scratch =
        std::filesystem::temp_directory_path() / ("lorvan-probe-" + platform::UUID::random().uuidString() + ".wav");
    std::string label;
    if (microphone) {
        label = "mic + echo cancelling";
        try {
            recorder->startStreaming(scratch, absoluteNow());
        } catch (const std::exception& e) {
            out << "  (could not record: " << call.shown(failureText(e)) << ")\n";
        }
    } else {
        label = "our tap running";
        try {
            // The tap would wait for a process that does not exist; here that is a failure to say.
            if (!platform::ProcessTable::isAlive(pid)) throw LorvanAudio::ProcessAudioTap::TapError::processNotFound("probe");
            tap->start({pid}, "probe", absoluteNow(), scratch);
        } catch (const std::exception& e) {
            out << "  (could not tap: " << call.shown(failureText(e)) << ")\n";
        }
    }
    const auto capture = measure(label);
    // Stopped before the third measurement, so that it shows whether the level comes back, and
    // before the scratch file is removed.
    if (microphone) recorder->stopStreaming();
    else tap->stop();
    const auto after = measure("tap destroyed");
    probe.stop();
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);

    // The division is skipped for a silent baseline. A baseline rms of 0.10 and 0.07 during the
    // capture give 0.70x, which is below 0.8 and reported as attenuation; 0.09 gives 0.90x and is
    // not.
    const double whileTapped = baseline.rms > 0 ? capture.rms / baseline.rms : 0;
    const double afterwards = baseline.rms > 0 ? after.rms / baseline.rms : 0;
    out << format("\nwhile tapped: %.2fx  \u00b7  after: %.2fx", {whileTapped, afterwards}) << "\n"
        << (whileTapped < 0.8 ? "ATTENUATES \u2014 the tap makes the output quieter." : "no attenuation measured.")
        << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
