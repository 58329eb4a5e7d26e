// How long a stop takes to end the backup's compression of a three-hour meeting track (16 kHz mono
// speech of espeak-ng voices taking turns): the time from the stop's request to the compressor's
// return, for stops at several moments of the encode, beside the whole encode, which is what a quit
// waited for when the compression could not be stopped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <thread>
#include <vector>

#include "audio/Files/AudioCompressor.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/DiarizerVoices.h"
#include "platform/foundation/LocalizedError.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kHours = 3;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    if (!LorvanAudio::testing::diarizerVoicesAvailable()) {
        std::fprintf(stderr, "compress-stop needs espeak-ng (scripts/bootstrap)\n");
        return 1;
    }
    const auto scratch = std::filesystem::absolute("compress-stop-bench");
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const auto wav = scratch / "local.wav";
    const auto aac = scratch / "local.m4a";
    {
        // Ten minutes of turns, again and again: three hours without three hours of samples in memory.
        const auto turns = LorvanAudio::testing::voiceMeeting(4, 600).samples;
        LorvanAudio::AudioFileWriter writer(wav, 16000);
        for (double written = 0; written < kHours * 3600; written += double(turns.size()) / 16000) writer.append(turns);
        writer.close();
    }

    auto start = Clock::now();
    LorvanAudio::AudioCompressor::speechAAC(wav, aac);
    const double whole = secondsSince(start);

    // Stops at several moments of an encode, each timed from its request to the compressor's return.
    std::vector<double> stops;
    for (const double at : {0.5, 1.0, 2.0, 5.0, 10.0}) {
        std::stop_source stop;
        Clock::time_point requested;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(at));
            requested = Clock::now();
            stop.request_stop();
        });
        bool stopped = false;
        try {
            LorvanAudio::AudioCompressor::speechAAC(wav, aac, stop.get_token());
        } catch (const platform::CancellationError&) {
            stopped = true;
        }
        const auto ended = Clock::now();
        stopper.join();
        if (!stopped || std::filesystem::exists(aac)) {
            std::fprintf(stderr, "the stop %.1f s into the encode did not end it, or left a file\n", at);
            return 1;
        }
        stops.push_back(std::chrono::duration<double, std::milli>(ended - requested).count());
        std::printf("stop %4.1f s into the encode: ended after %.2f ms\n", at, stops.back());
    }
    std::filesystem::remove_all(scratch);
    std::sort(stops.begin(), stops.end());
    std::printf("whole compression of the %.0f-hour track: %.1f s (what a quit waited for before)\n", kHours, whole);
    std::printf(
        "compress-stop: %.2f ms from a stop to the end of a %.0f-hour track's compression (worst of %zu; "
        "median %.2f ms; a block is 65536 frames)\n",
        stops.back(), kHours, stops.size(), stops[stops.size() / 2]);
    return 0;
}
