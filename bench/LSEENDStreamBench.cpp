// The streaming LS-EEND diarizer's own cost: 60 minutes of the two espeak-ng voices fed in 20-ms blocks
// (addAudio, then process) to the diarizer on the generated dihard3 model at 100 ms, the predictions
// timed by a wrapper around the model, against the incremental log-mel front end alone over the same
// blocks: the work every streaming diarizer pays before its model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "BenchReport.h"
#include "IncrementalFrontEnd.h"
#include "TimedModel.h"
#include "TwoVoicesHour.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace {

namespace fs = std::filesystem;
using miravo::bench::TimedModel;
constexpr std::size_t block = 320;

double fastestOverhead = 0, fastestFrontEnd = 0, predictionWall = 0;
int frames = 0;

void streamingDiarizer(benchmark::State& state) {
    platform::ModelConfiguration oneThread;
    oneThread.intraOpThreads = 1;
    const auto bundle = fs::path(LSEEND_TEST_MODELS) /
                        "ls-eend-coreml/optimized/dih3/100ms/ls_eend_dih3_100ms.mlmodelc";
    DuzudAdeve::LSEENDDiarizer diarizer(
        std::make_shared<DuzudAdeve::LSEENDModel>(std::make_shared<TimedModel>(platform::loadModel(bundle, oneThread))),
        std::nullopt);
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
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double overhead = wall - TimedModel::wallNanos * 1e-9;
        if (fastestOverhead == 0 || overhead < fastestOverhead) {
            fastestOverhead = overhead;
            predictionWall = TimedModel::wallNanos * 1e-9;
        }
        frames = diarizer.numFramesProcessed();
        state.SetIterationTime(wall);
    }
}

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
        "lseend-stream: %.3f ratio of (wall - prediction time) to the incremental front end over the same "
        "blocks (goal <= 1.5)\n",
        fastestOverhead / fastestFrontEnd);
    return 0;
}
