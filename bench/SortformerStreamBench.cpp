// The streaming Sortformer diarizer's own cost: 60 minutes of the two espeak-ng voices fed in 20-ms
// blocks (addAudio, then process) to the fastV2_1 diarizer on the generated model, the predictions
// timed by a wrapper around the model, against the incremental log-mel front end alone over the same
// blocks (the frames computed as soon as their audio is complete, with the pre-emphasis carry): the
// work every streaming diarizer pays before its model.
#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "StreamingDiarizerBench.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerDiarizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using miravo::bench::TimedModel;

void streamingDiarizer(benchmark::State& state) {
    platform::ModelConfiguration oneThread;
    oneThread.intraOpThreads = 1;
    const auto bundle =
        fs::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml/v3/fp16/Sortformer_v2.1.mlmodelc";
    const auto& config = DuzudAdeve::SortformerConfig::fastV2_1();
    DuzudAdeve::SortformerDiarizer diarizer(config);
    diarizer.initialize(
        DuzudAdeve::SortformerModels(config, std::make_shared<TimedModel>(platform::loadModel(bundle, oneThread)), 0));
    miravo::bench::timeStreamingDiarizer(state, diarizer);
}

void incrementalFrontEnd(benchmark::State& state) {
    miravo::bench::timeIncrementalFrontEnd(state);
}

}  // namespace

BENCHMARK(streamingDiarizer)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseManualTime();
BENCHMARK(incrementalFrontEnd)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseManualTime();

int main(int argc, char** argv) {
    DuzudAdeve::AppLogger::setMinimumLevel(DuzudAdeve::AppLogger::Level::warning);
    miravo::bench::runAllTimings(argc, argv);
    miravo::bench::reportStreamingDiarizer("sortformer-stream", 2.0);
    return 0;
}
