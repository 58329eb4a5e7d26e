// Ten minutes of generated speech through the long-audio path with one worker and with min(4, cores)
// workers, on the generated Parakeet set with a compute-heavy encoder and every ONNX Runtime session
// on one intra-op thread: what the worker pool gains, and whether peak memory grows with the length
// of the recording beyond its samples.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/testing/GeneratedSpeech.h"
#include "bench/BenchReport.h"
#include "platform/neural/NeuralModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::GeneratedSpeech;
using DuzudAdeve::testing::generatedSpeech;

constexpr int framesPerMinute = 60 * 1000 / 80;

int poolSize() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

AsrModels heavyModels() {
    platform::ModelConfiguration oneThread;
    oneThread.computeUnits = platform::ComputeUnits::cpuOnly;
    oneThread.intraOpThreads = 1;
    AsrModels models = AsrModels::loadLocal(std::string(PARAKEET_TEST_MODELS) + "/parakeet-tdt-0.6b-v3",
                                            AsrModelVersion::v3, oneThread);
    models.encoder = platform::loadModel(std::string(BENCH_MODELS) + "/HeavyEncoder.mlmodelc", oneThread);
    return models;
}

struct Fixture {
    AsrModels models = heavyModels();
    GeneratedSpeech tenMinutes = generatedSpeech(10 * framesPerMinute);
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

ASRResult transcribe(int workers, const std::vector<float>& samples) {
    ASRConfig config;
    config.parallelChunkConcurrency = workers;
    AsrManager manager(config, fixture().models);
    TdtDecoderState state(manager.decoderLayerCount());
    return manager.transcribe(samples, state);
}

void BM_LongAudio(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const GeneratedSpeech& speech = fixture().tenMinutes;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ASRResult result = transcribe(workers, speech.samples);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!result.tokenTimings || result.tokenTimings->size() != speech.tokens.size())
            state.SkipWithError("the transcript lost or doubled tokens");
    }
}

using miravo::bench::statusKilobytes;

// How far the resident set rises above where it stood before one transcription of `minutes`.
double peakRiseMegabytes(int minutes) {
    const GeneratedSpeech speech = generatedSpeech(minutes * framesPerMinute);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from the present resident set
    const long before = statusKilobytes("VmRSS");
    transcribe(poolSize(), speech.samples);
    return static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    fixture();
    // Wall time is what a pool gains; the fastest of three runs each, interleaved (benchmarks.txt).
    for (const int workers : {1, poolSize()}) {
        benchmark::RegisterBenchmark(("BM_LongAudio/" + std::to_string(workers)).c_str(), BM_LongAudio)
            ->Arg(workers)
            ->Iterations(1)
            ->Repetitions(3)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->ComputeStatistics("min", miravo::bench::fastest);
        if (poolSize() == 1) break;
    }
    const auto timings = miravo::bench::runAllTimings(argc, argv).real;
    const auto at = [&](int workers) {
        const auto found = timings.find("BM_LongAudio/" + std::to_string(workers) + "/" + std::to_string(workers));
        return found == timings.end() ? 0.0 : found->second;
    };

    const double fiveMinutes = peakRiseMegabytes(5);
    const double tenMinutes = peakRiseMegabytes(10);
    // The recogniser reads the caller's samples where they lie: 5 more minutes are 19.2 MB of them.
    const double samplesMegabytes = 5.0 * 60 * 16000 * sizeof(float) / (1024.0 * 1024.0);
    const double one = at(1), pool = at(poolSize());
    const double speedUp = pool > 0 ? one / pool : 0;
    std::printf(
        "10 min of audio: 1 worker %.2f s, %d workers %.2f s; peak resident rise 5 min %.1f MB, "
        "10 min %.1f MB (%.1f MB of it the 5 extra minutes of samples)\n",
        one, poolSize(), pool, fiveMinutes, tenMinutes, samplesMegabytes);
    std::printf(
        "long-audio-workers: %.2fx speed-up with %d workers (goal >= %.2f = 0.75 x workers; "
        "peak memory growth 5 -> 10 min beyond the samples: %.1f MB)\n",
        speedUp, poolSize(), 0.75 * poolSize(), tenMinutes - fiveMinutes - samplesMegabytes);
    return 0;
}
