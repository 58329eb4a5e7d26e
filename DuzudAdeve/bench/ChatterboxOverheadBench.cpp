// An 8-second Chatterbox synthesis (201 speech tokens) through ChatterboxManager on the bench-sized
// generated models, against a bare loop replaying the same predictions on the recorded inputs, the
// decode state bound as the layer binds it: what the engine adds around its model calls. Further lines:
// the cache hand-over into the decode state against a memcpy of the same bytes, and the noise in ns per
// value.
#include <cstdio>
#include <cstring>

#include "bench/BenchReport.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxManager.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxMLSupport.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxManagerInternals.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxSampler.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = CHATTERBOX_BENCH_MODELS;

// Loads the models behind recorders, runs one synthesis to capture the model calls and then stops
// recording. The benchmarks share this one instance.
struct Setup {
    platform::RecordedCalls calls;
    std::vector<std::shared_ptr<platform::RecordingModel>> recorders;
    ChatterboxModels models;
    ChatterboxManager manager;
    std::string text;
    std::size_t samples = 0;
    platform::DictionaryFeatureProvider prefilled;

    Setup() {
        const auto repo = generated / "chatterbox-multilingual-coreml";
        auto load = [&](const char* bundle) {
            platform::ModelConfiguration single;
            // One thread per model keeps thread-pool scheduling out of the comparison.
            single.intraOpThreads = 1;
            auto recorder = std::make_shared<platform::RecordingModel>(platform::loadModel(repo / bundle, single), calls);
            // The recorder is kept in the list as well, so that recording can be switched off
            // after the first run.
            recorders.push_back(recorder);
            return recorder;
        };
        models.prefill = load("T3-Prefill-T256-M1024-fp16.mlmodelc");
        models.decode = load("T3-Decode-M1024-fp16-stateful.mlmodelc");
        models.flow = load("Flow-N500-fp16.mlmodelc");
        models.vocoder = load("HiFT-T1000-fp16.mlmodelc");
        models.tokenizer = std::make_shared<ChatterboxTokenizer>(repo / "tokenizer/grapheme_mtl_merged_expanded_v1.json");
        models.tables = std::make_shared<ChatterboxTables>(ChatterboxTables::load(repo / "tables/tables.safetensors"));
        models.voice = std::make_shared<ChatterboxTables::Voice>(
            ChatterboxTables::loadVoice(repo / "tables/voice-default.safetensors"));
        // Makes the manager use the recorder-wrapped models. The lambda holds this, so the Setup
        // must stay at its address, which the static in setup() ensures.
        ChatterboxManagerInternals::setLoader(manager, [this](const auto&, std::stop_token) { return models; });
        // 100 letters apart: the tag, 100 letters, 99 spaces and the full stop, one token each.
        for (int i = 0; i < 100; ++i) text += std::string(i ? " " : "") + static_cast<char>('a' + (i * 7) % 26);
        // The arguments match those in BM_Manager, so that the bare loop replays the calls of the
        // same synthesis. Keep the two in step.
        samples = manager.synthesize(text, "en", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 5).samples.size();
        // Without this, the timed runs would keep adding to calls, and the bare loop would replay
        // more than one synthesis.
        for (auto& recorder : recorders) recorder->recording = false;
        // Repeats the first recorded call to obtain caches for the hand-over benchmarks. It comes
        // after recording is off, so it adds no call of its own.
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
        auto audio = s.manager.synthesize(s.text, "en", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 5);
        benchmark::DoNotOptimize(audio.samples.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    Setup& s = setup();
    // Call 0 is the prefill and call 1 the first decode step, so this pointer identifies the
    // decode model among the recorded calls.
    const platform::NeuralModel* decode = s.calls[1].first;
    for (auto _ : state) {
        // Made anew, and inside the timing, for each pass, so a replay does not start from the
        // state left by the one before.
        platform::ModelState decodeState = decode->makeState();
        for (const auto& [model, inputs] : s.calls) {
            // inputs: the recorded tensors of each call (prefill [2, 256, 1024] float32, decode [2, 1, 1024]
            // float32 and int32 [1] with the state, flow and vocoder buckets) -> outputs: as the model returns them.
            auto outputs = model == decode ? model->prediction(inputs, decodeState) : model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

void BM_CacheHandOver(benchmark::State& state) {
    Setup& s = setup();
    // Created outside the loop, so that allocating the state is not timed.
    platform::ModelState decodeState = s.calls[1].first->makeState();
    for (auto _ : state) {
        ChatterboxMLSupport::seedState(decodeState, s.prefilled.require("kv_k"), s.prefilled.require("kv_v"), 30, 2097152);
        // Makes the compiler treat the written memory as observed, so the copies cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
}

void BM_CacheMemcpy(benchmark::State& state) {
    Setup& s = setup();
    platform::ModelState decodeState = s.calls[1].first->makeState();
    const auto& keys = s.prefilled.require("kv_k");
    const auto& values = s.prefilled.require("kv_v");
    // 2097152 values of two bytes are 4 MiB. Over 30 layers of keys and values, one pass copies
    // 240 MiB.
    const std::size_t layerBytes = 2097152 * sizeof(std::uint16_t);
    for (auto _ : state) {
        for (int layer = 0; layer < 30; ++layer) {
            // The source holds the layers one after another, so layer 2 starts 8 MiB in, while the
            // state has a separate buffer per layer.
            std::memcpy(decodeState.buffer("kv_k_" + std::to_string(layer)).data(),
                        static_cast<const char*>(keys.data()) + layer * layerBytes, layerBytes);
            std::memcpy(decodeState.buffer("kv_v_" + std::to_string(layer)).data(),
                        static_cast<const char*>(values.data()) + layer * layerBytes, layerBytes);
        }
        benchmark::ClobberMemory();
    }
}

void BM_Noise(benchmark::State& state) {
    // 4,320,000 values; main divides by the same product, so a change here must be made there too.
    std::vector<float> noise(9 * 480000);
    SplitMix64 rng(5);
    for (auto _ : state) {
        ChatterboxSampler::fillGaussian(noise.data(), noise.size(), rng);
        benchmark::DoNotOptimize(noise.data());
    }
}

// Of the three repetitions the fastest is reported as "min", which dampens noise from other work
// on the machine.
BENCHMARK(BM_Manager)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_CacheHandOver)->MinTime(0.3)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_CacheMemcpy)->MinTime(0.3)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Noise)->MinTime(0.3)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Builds the models and makes the recording before any timing starts.
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double manager = seconds["BM_Manager"];
    const double bare = seconds["BM_BareLoop"];
    // Stops before the ratio below would divide by zero or print a meaningless figure.
    if (manager <= 0 || bare <= 0) return 1;
    // At 24000 samples per second, 192000 samples are 8.00 s.
    const double audio = static_cast<double>(setup().samples) / 24000.0;
    std::printf("%.2f s of audio: %.1f ms through the manager; the same %zu model calls bare: %.1f ms\n", audio,
                manager * 1000, setup().calls.size(), bare * 1000);
    std::printf("cache hand-over into the decode state: %.1f ms; memcpy of the same bytes: %.1f ms\n",
                seconds["BM_CacheHandOver"] * 1000, seconds["BM_CacheMemcpy"] * 1000);
    // Converts seconds per pass into nanoseconds per value: 0.00864 s over 4,320,000 values is
    // 2.00 ns.
    std::printf("noise: %.2f ns per value\n", seconds["BM_Noise"] * 1e9 / (9 * 480000));
    // The goal is only printed; a ratio above it still exits with 0.
    std::printf("chatterbox-overhead: %.3f ratio to the bare model calls (goal <= 1.2)\n", manager / bare);
    return 0;
}
