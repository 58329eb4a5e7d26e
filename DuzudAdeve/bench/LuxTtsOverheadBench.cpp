// A 30-word sentence in the voice of a 5-second espeak-ng prompt through the LuxTTS text path (normaliser,
// phonemizer, token ids, the prompt's mel, alignment, noise, four solver steps, vocoder) on the bench-sized
// generated models, against a bare loop replaying the same six predictions on the recorded inputs: what the
// engine adds around its model calls. The second line is the prompt's mel extraction alone.
#include <cstdio>

#include "bench/BenchReport.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsG2p.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsMelExtractor.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsModelStore.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsSynthesizer.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = LUXTTS_BENCH_MODELS;
const std::string sentence =
    "The quick brown fox jumps over the lazy dog while the sun sets slowly behind the distant hills, and the "
    "children laugh as they run home through the quiet streets.";
const std::string promptText = "This is my voice, and I am reading a short sentence for you.";
// The sentence is longer than the prompt's pace allows in the largest vocoder bucket: spoken faster.
constexpr float speed = 2.4f;

struct Setup {
    platform::RecordedCalls calls;
    std::shared_ptr<LuxTtsModelStore> store;
    std::unique_ptr<LuxTtsSynthesizer> synthesizer;
    LuxTtsG2p g2p;
    std::vector<float> prompt;
    LuxTtsSynthesisResult result;

    LuxTtsSynthesisResult speak() const {
        const auto tokenizer = store->tokenizer();
        const auto textIds = tokenizer->tokenIds(g2p.phonemize(sentence));
        const auto promptIds = tokenizer->tokenIds(g2p.phonemize(promptText));
        return synthesizer->synthesize(promptIds, textIds, prompt, speed, 42);
    }

    Setup() {
        std::vector<std::shared_ptr<platform::RecordingModel>> models;
        store = std::make_shared<LuxTtsModelStore>(
            std::nullopt, "gpu", platform::ComputeUnits::cpuOnly,
            [&](const std::filesystem::path& bundle, const platform::ModelConfiguration& configuration) {
                auto single = configuration;
                single.intraOpThreads = 1;
                auto model = std::make_shared<platform::RecordingModel>(platform::loadModel(bundle, single), calls);
                models.push_back(model);
                return model;
            },
            [](const std::optional<std::filesystem::path>&, const std::string&, const DownloadProgressHandler&,
               std::stop_token) { return generated / "luxtts-coreml"; },
            AppLogger("LuxTtsModelStore").withSink([](auto, auto) {}));
        store->loadIfNeeded();
        synthesizer = std::make_unique<LuxTtsSynthesizer>(AppLogger("LuxTtsSynthesizer"), store);
        prompt = AudioConverter(24000, false).resampleAudioFile(generated / "prompts" / "bench.wav");
        result = speak();
        for (auto& model : models) model->recording = false;
        // The vocoder is loaded on first use, after the list above was taken.
        store->vocoder(result.vocoderBucket);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_TextPath(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        auto result = s.speak();
        benchmark::DoNotOptimize(result.samples.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        for (const auto& [model, inputs] : s.calls) {
            // inputs: the recorded int32 and float32 [1, ...] tensors -> outputs: as the model returns them.
            auto outputs = model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

void BM_PromptMel(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        LuxTtsMelExtractor extractor;
        auto frames = extractor.extract(s.prompt);
        benchmark::DoNotOptimize(frames.data());
    }
}

BENCHMARK(BM_TextPath)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PromptMel)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double path = seconds["BM_TextPath"];
    const double bare = seconds["BM_BareLoop"];
    const double mel = seconds["BM_PromptMel"];
    if (path <= 0 || bare <= 0) return 1;
    const auto& result = setup().result;
    const double audio = static_cast<double>(result.samples.size()) / result.sampleRate;
    std::printf("prompt %d frames, generated %d (bucket %d), %.2f s of audio: %.1f ms through the text path; the "
                "same %zu model calls bare: %.1f ms (%.0f ms per second of audio)\n",
                result.promptFrames, result.generatedFrames, result.vocoderBucket, audio, path * 1000,
                setup().calls.size(), bare * 1000, bare * 1000 / audio);
    std::printf("prompt mel extraction: %.2f ms for %.2f s of prompt\n", mel * 1000,
                static_cast<double>(setup().prompt.size()) / 24000);
    std::printf("luxtts-overhead: %.3f ratio to the bare model calls (goal <= 1.1)\n", path / bare);
    return 0;
}
