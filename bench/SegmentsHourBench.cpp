// segments-hour: `Miravo --segments` over a one-hour recording (no transcription), from starting the
// process to its end, against reading the same file with CLI::loadWAV and running the meeting
// detector alone over its samples in this process. Wall seconds, each side's fastest of alternating
// rounds: what the job adds on top of reading and detecting is the process, its slicing, the levels
// and the printing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/Voice/VoiceActivityDetector.h"
#include "audio/testing/ConversationSimulator.h"
#include "bench/LaunchTiming.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
    if (!LorvanAudio::testing::voicesAvailable()) {
        std::fprintf(stderr, "segments-hour: the espeak-ng voices were not rendered\n");
        return 1;
    }
    const fs::path scratch = fs::path(MIRAVO_BINARY_DIR) / "bench-scratch" / ("segments-hour-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // Five minutes of a call's microphone (two voices taking turns, pauses, noise), twelve times over.
    LorvanAudio::testing::CallOptions options;
    options.seconds = 300;
    const auto call = LorvanAudio::testing::simulateCall(options);
    const fs::path recording = scratch / "hour.wav";
    {
        LorvanAudio::AudioFileWriter writer(recording, 16000);
        for (int loop = 0; loop < 12; ++loop) writer.append(call.microphone);
        writer.close();
    }

    std::size_t segments = 0;
    double job = 1e300, alone = 1e300;
    for (int round = 0; round < 3; ++round) {
        const double run = miravo::bench::timeOneStart(MIRAVO_APP_BINARY, scratch / "home", {"--segments", recording.string()});
        if (run < 0) {
            std::fprintf(stderr, "segments-hour: Miravo --segments did not end with status 0\n");
            fs::remove_all(scratch);
            return 1;
        }
        job = std::min(job, run);
        const auto start = std::chrono::steady_clock::now();
        const auto samples = LorvanApp::CLI::loadWAV(recording.string());
        LorvanAudio::VoiceActivityDetector detector(LorvanCore::MeetingConfiguration::defaultConfiguration(), 16000, 3.0f,
                                                    0.0008f, 600);
        auto found = detector.append(samples, LorvanCore::AudioTrack::systemAudio);
        if (auto last = detector.flush(LorvanCore::AudioTrack::systemAudio)) found.push_back(std::move(*last));
        alone = std::min(alone, seconds(start));
        segments = found.size();
    }
    fs::remove_all(scratch);
    std::printf("one hour, %zu segments: --segments %.2f s, loadWAV and the detector %.2f s (fastest of 3 each)\n",
                segments, job, alone);
    std::printf("segments-hour: %.2f ratio to loading and detecting alone (goal <= 1.1)\n", job / alone);
    return 0;
}
