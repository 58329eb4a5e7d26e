// A Chatterbox Nano synthesis of about ten seconds (standard capacity) through ChatterboxNanoManager on the
// bench-sized generated models, against a bare loop replaying the same predictions on the recorded
// inputs, the decode state bound as the layer binds it: what the engine adds around its model calls.
// Further line: the sampler's microseconds per step over the 6,563 scores with the preset values.
#include <cstdio>

#include "bench/BenchReport.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoManager.h"
#include "DuzudAdeve/src/TTS/Chatterbox/SafetensorsFile.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoManagerInternals.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = CHATTERBOXNANO_BENCH_MODELS;

struct Setup {
    platform::RecordedCalls calls;
    std::vector<std::shared_ptr<platform::RecordingModel>> recorders;
    ChatterboxNanoModels models;
    ChatterboxNanoManager manager;
    std::string text;
    std::size_t samples = 0;

    Setup() {
        const auto repo = generated / "chatterbox-nano-coreml";
        auto load = [&](const char* bundle) {
            platform::ModelConfiguration single;
            single.intraOpThreads = 1;
            auto recorder = std::make_shared<platform::RecordingModel>(platform::loadModel(repo / bundle, single), calls);
            recorders.push_back(recorder);
            return recorder;
        };
        models.prefill = load("T3Nano-Prefill-T512-M1536-fp16.mlmodelc");
        models.decode = load("T3Nano-Decode-M1536-fp16-stateful.mlmodelc");
        models.flow = load("FlowMean-N500-fp16.mlmodelc");
        models.vocoder = load("HiFT-T1000-fp16.mlmodelc");
        models.tokenizer = std::make_shared<ChatterboxNanoTokenizer>(repo / "tokenizer/vocab.json", repo / "tokenizer/merges.txt",
                                                                     repo / "tokenizer/added_tokens.json");
        const SafetensorsFile tables(repo / "tables/tables.safetensors");
        auto nano = std::make_shared<ChatterboxTables::Nano>();
        nano->textEmb = tables.table("text_emb");
        nano->speechEmb = tables.table("speech_emb");
        models.tables = nano;
        models.voice = std::make_shared<ChatterboxTables::Voice>(
            ChatterboxTables::loadVoice(repo / "tables/voice-default.safetensors"));
        ChatterboxNanoManagerInternals::setLoader(manager, [this](const auto&, std::stop_token) { return models; });
        // Words of the generator's list, about 250 text tokens: as many speech tokens, ten seconds.
        const char* words[] = {"hello", "world", "the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog"};
        for (int i = 0; i < 78; ++i) text += std::string(i ? " " : "") + words[i % 11];
        samples = manager.synthesize(text, 0.8f, 1000, 0.95f, 1.2f, 5).samples.size();
        for (auto& recorder : recorders) recorder->recording = false;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Manager(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto audio = s.manager.synthesize(s.text, 0.8f, 1000, 0.95f, 1.2f, 5);
        benchmark::DoNotOptimize(audio.samples.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    Setup& s = setup();
    const platform::NeuralModel* decode = s.calls[1].first;
    for (auto _ : state) {
        platform::ModelState decodeState = decode->makeState();
        for (const auto& [model, inputs] : s.calls) {
            // inputs: the recorded tensors of each call (prefill [1, 512, 768] float32, decode [1, 1, 768]
            // float32 and int32 [1] with the state, flow and vocoder buckets) -> outputs: as the model returns them.
            auto outputs = model == decode ? model->prediction(inputs, decodeState) : model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

void BM_Sampler(benchmark::State& state) {
    std::vector<float> scores(6563);
    SplitMix64 noise(3);
    for (float& s : scores) s = static_cast<float>(noise.nextUnit() * 8.0);
    const std::vector<int> history(200, 17);
    SplitMix64 rng(5);
    std::vector<float> logits;
    for (auto _ : state) {
        logits = scores;
        benchmark::DoNotOptimize(ChatterboxNanoSynthesizer::sample(logits, history, 0.8f, 1000, 0.95f, 1.2f, rng));
    }
}

BENCHMARK(BM_Manager)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Sampler)->MinTime(0.3)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double manager = seconds["BM_Manager"];
    const double bare = seconds["BM_BareLoop"];
    if (manager <= 0 || bare <= 0) return 1;
    const double audio = static_cast<double>(setup().samples) / 24000.0;
    std::printf("%.2f s of audio: %.1f ms through the manager; the same %zu model calls bare: %.1f ms\n", audio,
                manager * 1000, setup().calls.size(), bare * 1000);
    std::printf("sampler: %.1f us per step\n", seconds["BM_Sampler"] * 1e6);
    std::printf("chatterbox-nano-overhead: %.3f ratio to the bare model calls (goal <= 1.2)\n", manager / bare);
    return 0;
}
