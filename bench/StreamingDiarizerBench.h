#pragma once
// What the streaming diarizers' benchmarks share: an hour of two voices fed in blocks to a diarizer
// whose model predictions are timed (TimedModel), against the incremental log-mel front end every
// streaming diarizer pays before its model (audio in blocks, each 128-band frame computed as soon as
// its audio is complete, with the pre-emphasis carry), and the headline of the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/Diarizer/Streaming/Diarizer.h"
#include "TimedModel.h"
#include "TwoVoicesHour.h"

namespace miravo::bench {

// Wall seconds of one pass over `audio` in blocks of `block` samples.
inline double incrementalFrontEndSeconds(const std::vector<float>& audio, std::size_t block) {
    DuzudAdeve::AudioMelSpectrogram mel;
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> buffer(256, 0.0f), features;
    float last = 0;
    long received = 0, emitted = 0;
    for (std::size_t at = 0; at < audio.size(); at += block) {
        const auto piece = std::span<const float>(audio).subspan(at, std::min(block, audio.size() - at));
        buffer.insert(buffer.end(), piece.begin(), piece.end());
        received += static_cast<long>(piece.size());
        const long ready = received < 200 ? 0 : (received - 200) / 160 + 1;
        if (ready <= emitted) continue;
        const int n = static_cast<int>(ready - emitted);
        const auto frames =
            mel.computeFlatTransposed(buffer, last, DuzudAdeve::AudioMelSpectrogram::PaddingMode::prePadded, n);
        features.insert(features.end(), frames.mel.begin(), frames.mel.begin() + n * 128);
        last = buffer[static_cast<std::size_t>(n) * 160 - 1];
        buffer.erase(buffer.begin(), buffer.begin() + n * 160);
        emitted = ready;
        if (features.size() > 1 << 20) features.clear();  // a consumer takes them
    }
    benchmark::DoNotOptimize(features.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest pass of each side, kept across repetitions.
struct StreamingDiarizerRun {
    double overhead = 0;     // the diarizer's wall time beyond its predictions
    double predictions = 0;  // its predictions' wall time in that pass
    double frontEnd = 0;
    int frames = 0;
};

inline StreamingDiarizerRun& streamingDiarizerRun() {
    static StreamingDiarizerRun run;
    return run;
}

// The hour through the diarizer in 20-ms blocks (addAudio, then process), then the end of the stream.
inline void timeStreamingDiarizer(benchmark::State& state, DuzudAdeve::Diarizer& diarizer) {
    constexpr std::size_t block = 320;
    const auto& audio = twoVoicesHour();
    auto& run = streamingDiarizerRun();
    for (auto _ : state) {
        diarizer.reset();
        TimedModel::wallNanos = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < audio.size(); at += block) {
            diarizer.addAudio(std::span<const float>(audio).subspan(at, std::min(block, audio.size() - at)));
            diarizer.process();
        }
        diarizer.finalizeSession();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double overhead = wall - TimedModel::wallNanos * 1e-9;
        if (run.overhead == 0 || overhead < run.overhead) {
            run.overhead = overhead;
            run.predictions = TimedModel::wallNanos * 1e-9;
        }
        run.frames = diarizer.numFramesProcessed();
        state.SetIterationTime(wall);
    }
}

// The same blocks through the front end alone.
inline void timeIncrementalFrontEnd(benchmark::State& state) {
    auto& run = streamingDiarizerRun();
    for (auto _ : state) {
        const double wall = incrementalFrontEndSeconds(twoVoicesHour(), 320);
        if (run.frontEnd == 0 || wall < run.frontEnd) run.frontEnd = wall;
        state.SetIterationTime(wall);
    }
}

inline void reportStreamingDiarizer(const char* name, double goal) {
    const auto& run = streamingDiarizerRun();
    std::printf(
        "60 min of two voices in 20-ms blocks: %d frames; predictions %.2f s, the diarizer beyond them %.2f s, "
        "the incremental front end alone %.2f s\n",
        run.frames, run.predictions, run.overhead, run.frontEnd);
    std::printf(
        "%s: %.3f ratio of (wall - prediction time) to the incremental front end over the same blocks (goal <= "
        "%.1f)\n",
        name, run.overhead / run.frontEnd, goal);
}

}  // namespace miravo::bench
