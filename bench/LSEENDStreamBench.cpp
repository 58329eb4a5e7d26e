// The streaming LS-EEND diarizer's own cost: 60 minutes of the two espeak-ng voices fed in 20-ms blocks
// (addAudio, then process) to the diarizer on the generated dihard3 model at 100 ms, the predictions
// timed by a wrapper around the model, against the incremental log-mel front end alone over the same
// blocks: the work every streaming diarizer pays before its model.
#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "StreamingDiarizerBench.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace {

namespace fs = std::filesystem;
using miravo::bench::TimedModel;

void streamingDiarizer(benchmark::State& state) {
    platform::ModelConfiguration oneThread;
    oneThread.intraOpThreads = 1;
    const auto bundle = fs::path(LSEEND_TEST_MODELS) /
                        "ls-eend-coreml/optimized/dih3/100ms/ls_eend_dih3_100ms.mlmodelc";
    DuzudAdeve::LSEENDDiarizer diarizer(
        std::make_shared<DuzudAdeve::LSEENDModel>(std::make_shared<TimedModel>(platform::loadModel(bundle, oneThread))),
        std::nullopt);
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
    miravo::bench::reportStreamingDiarizer("lseend-stream", 1.5);
    return 0;
}
