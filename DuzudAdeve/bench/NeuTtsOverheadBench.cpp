// A NeuTTS synthesis of about six seconds through NeuTtsManager on the bench-sized generated models,
// against a bare loop replaying the same predictions on the recorded inputs, the decode state bound as
// the layer binds it: what the engine adds around its model calls. Further line: the cache hand-over
// into the decode state against a memcpy of the same bytes.
#include <cstdio>
#include <cstring>

#include "bench/BenchReport.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsManager.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsManagerInternals.h"
#include "DuzudAdeve/src/TTS/SynthesisArrays.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = NEUTTS_BENCH_MODELS;

struct Setup {
    platform::RecordedCalls calls;
    std::vector<std::shared_ptr<platform::RecordingModel>> recorders;
    NeuTtsModels models;
    NeuTtsManager manager;
    std::string text;
    std::size_t samples = 0;
    platform::DictionaryFeatureProvider prefilled;

    Setup() {
        const auto repo = generated / "neutts-2e-coreml";
        auto load = [&](const char* bundle) {
            platform::ModelConfiguration single;
            single.intraOpThreads = 1;
            auto recorder = std::make_shared<platform::RecordingModel>(platform::loadModel(repo / bundle, single), calls);
            recorders.push_back(recorder);
            return recorder;
        };
        models.prefill = load("LM-Prefill-T768-M2048-fp16.mlmodelc");
        models.decode = load("LM-Decode-M2048-fp16-stateful.mlmodelc");
        models.codec = load("NeuCodec-Decoder-fp16.mlmodelc");
        models.tokenizer = std::make_shared<NeuTtsBpeTokenizer>(repo / "tokenizer.json");
        models.repoDir = repo;
        NeuTtsManagerInternals::setLoader(manager, [this](const auto&, std::stop_token) { return models; });
        // Words of the generator's list, about 300 text tokens with the reference transcript: as many codes, six seconds.
        const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "today"};
        for (int i = 0; i < 78; ++i) text += std::string(i ? " " : "") + words[i % 10];
        samples = manager.synthesize(text, "emily", "neutral", 1.0f, 50, 5).samples.size();
        for (auto& recorder : recorders) recorder->recording = false;
        prefilled = calls.front().first->prediction(calls.front().second);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Manager(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto audio = s.manager.synthesize(s.text, "emily", "neutral", 1.0f, 50, 5);
        benchmark::DoNotOptimize(audio.samples.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    Setup& s = setup();
    const platform::NeuralModel* decode = s.calls[1].first;
    for (auto _ : state) {
        platform::ModelState decodeState = decode->makeState();
        for (const auto& [model, inputs] : s.calls) {
            // inputs: the recorded tensors of each call (prefill int32 [1, 768] and [1], decode int32 [1, 1]
            // and [1] with the state, codec int32 [1, n]) -> outputs: as the model returns them.
            auto outputs = model == decode ? model->prediction(inputs, decodeState) : model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

void fail(const std::string& message) { throw std::runtime_error(message); }

void BM_CacheHandOver(benchmark::State& state) {
    Setup& s = setup();
    platform::ModelState decodeState = s.calls[1].first->makeState();
    for (auto _ : state) {
        SynthesisArrays::seedState(decodeState, s.prefilled.require("kv_k"), s.prefilled.require("kv_v"), 28, 1048576,
                                   fail, "unexpected dataType");
        benchmark::ClobberMemory();
    }
}

void BM_CacheMemcpy(benchmark::State& state) {
    Setup& s = setup();
    platform::ModelState decodeState = s.calls[1].first->makeState();
    const auto& keys = s.prefilled.require("kv_k");
    const auto& values = s.prefilled.require("kv_v");
    // The same bytes the hand-over writes: half of each layer's single-precision block.
    const std::size_t layerBytes = 1048576 * sizeof(std::uint16_t);
    for (auto _ : state) {
        for (int layer = 0; layer < 28; ++layer) {
            std::memcpy(decodeState.buffer("kv_k_" + std::to_string(layer)).data(),
                        static_cast<const char*>(keys.data()) + layer * 2 * layerBytes, layerBytes);
            std::memcpy(decodeState.buffer("kv_v_" + std::to_string(layer)).data(),
                        static_cast<const char*>(values.data()) + layer * 2 * layerBytes, layerBytes);
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Manager)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_CacheHandOver)->MinTime(0.3)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_CacheMemcpy)->MinTime(0.3)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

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
    std::printf("cache hand-over into the decode state: %.1f ms; memcpy of the same bytes: %.1f ms\n",
                seconds["BM_CacheHandOver"] * 1000, seconds["BM_CacheMemcpy"] * 1000);
    std::printf("neutts-overhead: %.3f ratio to the bare model calls (goal <= 1.15)\n", manager / bare);
    return 0;
}
