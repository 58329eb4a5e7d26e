// The streaming Sortformer diarizer's own cost: 60 minutes of the two espeak-ng voices fed in 20-ms
// blocks (addAudio, then process) to the fastV2_1 diarizer on the generated model, the predictions
// timed by a wrapper around the model, against the incremental log-mel front end alone over the same
// blocks (the frames computed as soon as their audio is complete, with the pre-emphasis carry): the
// work every streaming diarizer pays before its model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "BenchReport.h"
#include "IncrementalFrontEnd.h"
#include "TimedModel.h"
#include "TwoVoicesHour.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerDiarizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using miravo::bench::TimedModel;
constexpr std::size_t block = 320;

double fastestOverhead = 0, fastestFrontEnd = 0, predictionWall = 0;
int frames = 0;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void streamingDiarizer(benchmark::State& state) {
    platform::ModelConfiguration oneThread;
    oneThread.intraOpThreads = 1;
    const auto bundle =
        fs::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml/v3/fp16/Sortformer_v2.1.mlmodelc";
    const auto& config = DuzudAdeve::SortformerConfig::fastV2_1();
    DuzudAdeve::SortformerDiarizer diarizer(config);
    diarizer.initialize(
        DuzudAdeve::SortformerModels(config, std::make_shared<TimedModel>(platform::loadModel(bundle, oneThread)), 0));
    const auto& audio = miravo::bench::twoVoicesHour();
    for (auto _ : state) {
        diarizer.reset();
        TimedModel::wallNanos = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < audio.size(); at += block) {
            diarizer.addAudio(std::span<const float>(audio).subspan(at, std::min(block, audio.size() - at)));
            diarizer.process();
        }
        diarizer.finalizeSession();
        const double wall = secondsSince(start);
        const double overhead = wall - TimedModel::wallNanos * 1e-9;
        if (fastestOverhead == 0 || overhead < fastestOverhead) {
            fastestOverhead = overhead;
            predictionWall = TimedModel::wallNanos * 1e-9;
        }
        frames = diarizer.numFramesProcessed();
        state.SetIterationTime(wall);
    }
}

// The same blocks through the front end alone.
void incrementalFrontEnd(benchmark::State& state) {
    const auto& audio = miravo::bench::twoVoicesHour();
    for (auto _ : state) {
        const double wall = miravo::bench::incrementalFrontEndSeconds(audio, block);
        if (fastestFrontEnd == 0 || wall < fastestFrontEnd) fastestFrontEnd = wall;
        state.SetIterationTime(wall);
    }
}

}  // namespace

BENCHMARK(streamingDiarizer)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseManualTime();
BENCHMARK(incrementalFrontEnd)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseManualTime();

int main(int argc, char** argv) {
    DuzudAdeve::AppLogger::setMinimumLevel(DuzudAdeve::AppLogger::Level::warning);
    miravo::bench::runAllTimings(argc, argv);
    std::printf(
        "60 min of two voices in 20-ms blocks: %d frames; predictions %.2f s, the diarizer beyond them %.2f s, "
        "the incremental front end alone %.2f s\n",
        frames, predictionWall, fastestOverhead, fastestFrontEnd);
    std::printf(
        "sortformer-stream: %.3f ratio of (wall - prediction time) to the incremental front end over the same "
        "blocks (goal <= 2.0)\n",
        fastestOverhead / fastestFrontEnd);
    return 0;
}
