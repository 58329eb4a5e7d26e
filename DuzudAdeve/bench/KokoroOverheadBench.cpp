// A 500-symbol phoneme string (about 1,000 acoustic frames) through KokoroAneManager on the bench-sized
// generated stages, against a bare loop replaying the same seven predictions on the recorded inputs through
// ONNX Runtime's own Run: what the engine adds around its model calls, the model layer's conversions
// included (the same replay through the layer is reported beside it). The second line is the copies and
// conversions between stages, in ms per second of audio.
#include <chrono>
#include <cstdio>

#include "bench/BenchReport.h"
#include "bench/RuntimeReplay.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneManager.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneArrays.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelStore.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneSynthesizer.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = KOKORO_BENCH_MODELS;

using CallLog = platform::RecordedCalls;
using platform::RecordingModel;

// The loader lambda captures this, so a Setup must stay at one address while the loader can be
// called; setup() keeps it as a static and hands out references.
struct Setup {
    CallLog calls;
    std::vector<std::shared_ptr<RecordingModel>> models;
    miravo::bench::ModelFiles files;
    std::unique_ptr<KokoroAneManager> manager;
    std::unique_ptr<miravo::bench::RuntimeReplay> replay;
    std::string phonemes;
    KokoroAneSynthesisResult result;

    Setup() {
        // Folder and voice paths resolve straight into the generated models, with no download
        // step. The lexicon resolver throws, since the requests here pass phonemes rather than
        // text.
        KokoroAneModelStore::Resources resources{
            [](KokoroAneVariant, const std::optional<std::filesystem::path>&, const DownloadProgressHandler&,
               std::stop_token) { return generated / "ANE"; },
            [](const std::string& voice, const std::filesystem::path& folder, KokoroAneVariant) {
                return folder / (voice + ".bin");
            },
            [](const std::string&, const std::optional<std::filesystem::path>&) -> std::filesystem::path {
                throw std::runtime_error("no lexicon in the benchmark");
            }};
        auto loader = [this](const std::filesystem::path& bundle, const platform::ModelConfiguration& configuration) {
            auto single = configuration;
            single.intraOpThreads = 1;
            auto inner = platform::loadModel(bundle, single);
            // The key is the address of the wrapped model, not of the recorder around it; the
            // replay gets this map together with the recorded calls.
            files[inner.get()] = miravo::bench::loadedFile(bundle, single);
            auto model = std::make_shared<RecordingModel>(inner, calls);
            models.push_back(model);
            return model;
        };
        auto store = std::make_shared<KokoroAneModelStore>(std::nullopt, KokoroAneComputeUnits::cpuOnly(),
                                                           KokoroAneVariant::english, loader, resources);
        manager = std::make_unique<KokoroAneManager>(KokoroAneVariant::english, std::nullopt, std::nullopt,
                                                     KokoroAneComputeUnits::cpuOnly(), store);
        const std::string symbols = "abdefhijklmnopstuvwz";
        // A step of 7 through 20 symbols visits each of them before repeating, as 7 and 20 share
        // no factor: the string begins "ajsb" and goes round 25 times in 500 symbols. It is the
        // same on every run.
        for (int i = 0; i < 500; ++i) phonemes += symbols[static_cast<std::size_t>(i * 7) % symbols.size()];
        // This synthesis fills calls, so it has to come before recording is switched off and
        // before the replay is built. BM_Manager passes the same arguments, which keeps the
        // recorded work comparable with the timed work.
        result = manager->synthesizeFromPhonemesDetailed(phonemes, std::nullopt, 2.0f);
        // Left on, recording would let each timed pass of the manager add to calls, and the loops
        // that walk the list would replay more than one synthesis.
        for (auto& model : models) model->recording = false;
        replay = std::make_unique<miravo::bench::RuntimeReplay>(calls, files);
    }
};

// The first call loads the models and records; later calls only return the reference.
Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Manager(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto result = s.manager->synthesizeFromPhonemesDetailed(s.phonemes, std::nullopt, 2.0f);
        benchmark::DoNotOptimize(result.samples.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // Calls are replayed in recorded order, each on its stored inputs, so no output is passed
        // on to the next stage and no conversion between stages is timed.
        for (const auto& [model, inputs] : s.calls) {
            // inputs: the recorded int32, float16 and float32 [1, ...] tensors -> outputs: as the stage returns them.
            auto outputs = model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

void BM_RuntimeRun(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(s.replay->run());
}

// The copies between stages alone: every output that feeds a later stage, rebuilt as the chain does.
void BM_InterStageCopies(benchmark::State& state) {
    Setup& s = setup();
    std::vector<platform::DictionaryFeatureProvider> outputs;
    // The predictions run once, before the timed loop, so only the copying below is measured.
    for (const auto& [model, inputs] : s.calls) outputs.push_back(model->prediction(inputs));
    for (auto _ : state) {
        for (const auto& output : outputs) {
            for (const auto& [name, array] : output.features()) {
                // Only a float32 array named x_pre stays float32; every other output, whatever its
                // type, is rebuilt as float16.
                auto copy = array.dataType() == platform::ArrayDataType::float32 && name == "x_pre"
                                ? KokoroAneArrays::float32Array(array.shape(), array)
                                : KokoroAneArrays::float16Array(array.shape(), array);
                benchmark::DoNotOptimize(copy.data());
            }
        }
    }
}

// The names registered here are the keys main reads the times by, so renaming a function means
// changing its lookup too. The added "min" statistic condenses the five repetitions with fastest.
BENCHMARK(BM_Manager)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_RuntimeRun)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_InterStageCopies)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Building the setup first keeps model loading and recording out of the first benchmark's
    // time.
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double manager = seconds["BM_Manager"];
    const double bare = seconds["BM_BareLoop"];
    const double copies = seconds["BM_InterStageCopies"];
    const double runtime = seconds["BM_RuntimeRun"];
    // bare and runtime are divisors below, so a time that is zero or less ends the program with
    // status 1 before any ratio is printed.
    if (manager <= 0 || bare <= 0 || runtime <= 0) return 1;
    // Length of the audio from the setup's own synthesis, which used the same phonemes and
    // arguments as the timed runs.
    const double audio = setup().result.durationSeconds();
    std::printf("%d frames (%.2f s of audio): %.1f ms through the manager; the same %zu model calls through the "
                "runtime's Run: %.1f ms, through the model layer %.1f ms (ratio %.3f, no goal)\n",
                setup().result.acousticFrames, audio, manager * 1000, setup().calls.size(), runtime * 1000,
                bare * 1000, manager / bare);
    // Seconds per pass become milliseconds, then are spread over the audio: 0.05 s of copies for
    // 25 s of audio prints 2.000.
    std::printf("inter-stage copies and conversions: %.3f ms per second of audio\n", copies * 1000 / audio);
    std::printf("kokoro-overhead: %.3f ratio to the bare model calls through the runtime's Run (goal <= 1.1)\n",
                manager / runtime);
    return 0;
}
