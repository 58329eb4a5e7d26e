// The whole-recording Sortformer diarizer's own cost: 60 minutes of the two espeak-ng voices through
// processComplete on the generated model, the predictions timed by a wrapper around the model, against
// one pass of the same log-mel features over the same recording alone (the feature pass every
// whole-recording diarizer pays). What the diarizer adds beyond the model (features, window input,
// stitching, averaging, the timeline) should stay close to that one pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "BenchReport.h"
#include "TimedModel.h"
#include "TwoVoicesHour.h"
#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerDiarizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using miravo::bench::TimedModel;

double fastestOverhead = 0, fastestFeatures = 0, predictionWall = 0;
std::size_t segments = 0;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void diarizer(benchmark::State& state) {
    platform::ModelConfiguration oneThread;
    oneThread.intraOpThreads = 1;
    const auto bundle =
        fs::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml/v3/fp16/SortformerOffline_v2.1.mlmodelc";
    DuzudAdeve::OfflineSortformerDiarizer diarizer;
    diarizer.initialize(
        DuzudAdeve::OfflineSortformerModels(DuzudAdeve::OfflineSortformerConfig::offlineV2_1(),
                                            std::make_shared<TimedModel>(platform::loadModel(bundle, oneThread)), 0));
    const auto& audio = miravo::bench::twoVoicesHour();
    for (auto _ : state) {
        TimedModel::wallNanos = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto timeline = diarizer.processComplete(audio);
        const double wall = secondsSince(start);
        const double overhead = wall - TimedModel::wallNanos * 1e-9;
        if (fastestOverhead == 0 || overhead < fastestOverhead) {
            fastestOverhead = overhead;
            predictionWall = TimedModel::wallNanos * 1e-9;
        }
        segments = 0;
        for (const auto& [slot, speaker] : timeline->speakers()) segments += speaker->finalizedSegments().size();
        state.SetIterationTime(wall);
    }
}

void features(benchmark::State& state) {
    DuzudAdeve::AudioMelSpectrogram mel;
    const auto& audio = miravo::bench::twoVoicesHour();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = mel.computeFlatTransposed(audio);
        benchmark::DoNotOptimize(result.mel.data());
        const double wall = secondsSince(start);
        if (fastestFeatures == 0 || wall < fastestFeatures) fastestFeatures = wall;
        state.SetIterationTime(wall);
    }
}

}  // namespace

BENCHMARK(diarizer)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseManualTime();
BENCHMARK(features)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseManualTime();

int main(int argc, char** argv) {
    DuzudAdeve::AppLogger::setMinimumLevel(DuzudAdeve::AppLogger::Level::warning);
    miravo::bench::runAllTimings(argc, argv);
    std::printf(
        "60 min of two voices: %zu segments; predictions %.2f s, the diarizer beyond them %.2f s, one feature "
        "pass %.2f s\n",
        segments, predictionWall, fastestOverhead, fastestFeatures);
    std::printf(
        "offline-sortformer: %.3f ratio of (wall - prediction time) to one feature pass over the recording "
        "(goal <= 1.3)\n",
        fastestOverhead / fastestFeatures);
    return 0;
}
