// A 40-word English sentence (two chunks, one of them in a token bucket) in the voice of a 5-second reference
// through StyleTTS2Manager on the bench-sized generated models, against a bare loop replaying the same eight-model
// predictions on the recorded inputs: what the engine adds around its model calls (the phonemizer with its G2P
// model, the reference mel and the glue between the stages). The second line is the reference mel alone.
#include <cstdio>
#include <cstdlib>

#include "bench/BenchReport.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Constants.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Manager.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2ManagerInternals.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = STYLETTS2_BENCH_MODELS;
const std::filesystem::path reference = generated / "reference.wav";

const std::string text =
    "The morning train left the station on time, full of sleepy people who held their warm coffee close to "
    "them. Outside, the wide green fields were still wet with dew, and a quiet conductor walked slowly through "
    "every single car of the long train.";

struct Setup {
    platform::RecordedCalls calls;
    std::vector<std::shared_ptr<platform::RecordingModel>> models;
    std::unique_ptr<StyleTTS2Manager> manager;
    StyleTTS2ManagerInternals::Report report;
    std::size_t samples = 0;

    Setup() {
        // The shared G2P model and lexicon live in the synthesizers' cache: the generated one, offline.
        setenv("XDG_CACHE_HOME", generated.c_str(), 1);
        ModelHub::setOfflineMode(true);
        const auto loader = platform::recordingLoader(calls, models);
        manager = std::make_unique<StyleTTS2Manager>(generated, platform::ComputeUnits::cpuOnly, loader);
        manager->initialize();
        samples = StyleTTS2ManagerInternals::synthesizeText(*manager, text, reference, 0.3f, 0.7f, 4, report).size();
        for (auto& model : models) model->recording = false;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Manager(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto samples = s.manager->synthesize(text, reference, 0.3f, 0.7f, 4);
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

void BM_ReferenceMel(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto mel = s.manager->referenceMel(reference);
        benchmark::DoNotOptimize(mel.first.data());
    }
}

BENCHMARK(BM_Manager)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_ReferenceMel)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double manager = seconds["BM_Manager"];
    const double bare = seconds["BM_BareLoop"];
    const double mel = seconds["BM_ReferenceMel"];
    if (manager <= 0 || bare <= 0) return 1;
    const auto& s = setup();
    const double audio = static_cast<double>(s.samples) / StyleTTS2Constants::sampleRate;
    std::string chunks;
    for (const auto& chunk : s.report.chunks) {
        chunks += (chunks.empty() ? "" : ", ") + std::to_string(chunk.tokens) + " tokens";
    }
    std::printf("%zu chunks (%s; %.2f s of audio): %.1f ms through the manager; the same %zu model calls bare: "
                "%.1f ms (%.1f ms per second of audio)\n",
                s.report.chunks.size(), chunks.c_str(), audio, manager * 1000, s.calls.size(), bare * 1000,
                bare * 1000 / audio);
    std::printf("reference mel (read, resampled, 5 s): %.2f ms\n", mel * 1000);
    std::printf("styletts2-overhead: %.3f ratio to the bare model calls (goal <= 1.1)\n", manager / bare);
    return 0;
}
