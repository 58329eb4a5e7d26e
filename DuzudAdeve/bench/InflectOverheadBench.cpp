// A 60-word English paragraph (three chunks) through InflectManager on micro with the bench-sized generated
// models, against a bare loop replaying the same encoder and synthesizer predictions on the recorded inputs
// through ONNX Runtime's own Run: what the engine adds around its model calls (the phonemizer with its G2P
// model, the latent's Gaussians, the fades and clamps, and the model layer's conversions). The same replay
// through the model layer is reported beside it; the second line is the latent sampling in ns per value.
#include <cstdio>
#include <cstdlib>

#include "bench/BenchReport.h"
#include "bench/RuntimeReplay.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/TTS/Inflect/InflectManager.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectManagerInternals.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = INFLECT_BENCH_MODELS;

const std::string text =
    "The morning train left the station on time, full of sleepy people who held their warm coffee close. "
    "Outside, the wide green fields were still wet with dew. A quiet conductor walked slowly through every car, "
    "checking each ticket twice. By noon the hills had given way to tall mountains, and everyone looked up "
    "from their books as the long dark tunnel came near and the lights went on.";

struct Setup {
    platform::RecordedCalls calls;
    std::vector<std::shared_ptr<platform::RecordingModel>> models;
    miravo::bench::ModelFiles files;
    std::unique_ptr<InflectManager> manager;
    std::unique_ptr<miravo::bench::RuntimeReplay> replay;
    InflectManagerInternals::Report report;
    std::size_t samples = 0;

    Setup() {
        // The shared G2P model and lexicon live in the synthesizers' cache: the generated one, offline.
        setenv("XDG_CACHE_HOME", generated.c_str(), 1);
        ModelHub::setOfflineMode(true);
        const auto loader = [this](const std::filesystem::path& bundle, const platform::ModelConfiguration& configuration) {
            auto single = configuration;
            single.intraOpThreads = 1;
            auto inner = platform::loadModel(bundle, single);
            files[inner.get()] = miravo::bench::loadedFile(bundle, single);
            auto model = std::make_shared<platform::RecordingModel>(inner, calls);
            models.push_back(model);
            return model;
        };
        manager = std::make_unique<InflectManager>(InflectVariant::micro(), generated, platform::ComputeUnits::cpuOnly,
                                                   InflectConstants::defaultNoiseScale, InflectConstants::defaultSpeed,
                                                   loader);
        manager->initialize();
        samples = InflectManagerInternals::synthesize(*manager, text, false, 4, report).size();
        for (auto& model : models) model->recording = false;
        replay = std::make_unique<miravo::bench::RuntimeReplay>(calls, files);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Manager(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto samples = s.manager->synthesize(text, 4);
        benchmark::DoNotOptimize(samples.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        for (const auto& [model, inputs] : s.calls) {
            // inputs: the recorded int32 and float32 [1, ...] tensors -> outputs: as the model returns them.
            auto outputs = model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

void BM_RuntimeRun(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(s.replay->run());
}

void BM_Sampler(benchmark::State& state) {
    InflectNormalSampler sampler(4);
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < 4096; ++i) sum += sampler.next();
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_Manager)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_RuntimeRun)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Sampler)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double manager = seconds["BM_Manager"];
    const double bare = seconds["BM_BareLoop"];
    const double runtime = seconds["BM_RuntimeRun"];
    const double sampler = seconds["BM_Sampler"];
    if (manager <= 0 || bare <= 0 || runtime <= 0) return 1;
    const auto& s = setup();
    const double audio = static_cast<double>(s.samples) / InflectConstants::sampleRate;
    std::string chunks;
    for (const auto& chunk : s.report.chunks) {
        chunks += (chunks.empty() ? "" : ", ") + std::to_string(chunk.frames) + " frames in " +
                  std::to_string(chunk.bucket);
    }
    std::printf("%zu chunks (%s; %.2f s of audio): %.1f ms through the manager; the same %zu model calls through "
                "the runtime's Run: %.1f ms (%.1f ms per second of audio), through the model layer %.1f ms "
                "(ratio %.3f, no goal)\n",
                s.report.chunks.size(), chunks.c_str(), audio, manager * 1000, s.calls.size(), runtime * 1000,
                runtime * 1000 / audio, bare * 1000, manager / bare);
    std::printf("latent sampling: %.2f ns per value\n", sampler * 1e9 / 4096);
    std::printf("inflect-overhead: %.3f ratio to the bare model calls through the runtime's Run (goal <= 1.15)\n",
                manager / runtime);
    return 0;
}
