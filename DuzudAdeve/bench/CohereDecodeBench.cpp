// One 35-s window of tone-spelled speech (more words than positions: 99 decoding steps) through
// CoherePipeline::transcribe on the generated repository (float16 caches), against a bare loop of the
// same encoder prediction and the same 108 decoder predictions on the same inputs, each step's caches
// taken from the previous step's outputs: what the pipeline adds around its model calls.
#include <cstdio>

#include "bench/BenchReport.h"
#include "DuzudAdeve/ASR/Cohere/CoherePipeline.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/src/ASR/Cohere/CohereInternals.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"

namespace {

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::MultiArray;

const std::filesystem::path generated = COHERE_TEST_MODELS;
// Built from generated, so it must stay below it: objects in one source file are initialized in
// order of definition.
const std::filesystem::path repo = generated / "cohere-transcribe-03-2026-coreml" / "q8";
constexpr int maxNewTokens = 200;

// Prepares both sides: the pipeline with its models, and for the bare loop separate encoder and
// decoder sessions with the inputs of all steps built in advance.
struct Setup {
    std::unique_ptr<CoherePipeline> pipeline;
    std::optional<CohereLoadedModels> models;
    std::vector<float> audio;
    std::vector<int> tokens;
    // The bare loop's sessions (configured as loadModels configures them) and prepared inputs.
    std::shared_ptr<platform::NeuralModel> encoder, decoder;
    platform::FeatureMap encoderInputs;
    std::vector<platform::FeatureMap> stepInputs;

    Setup() {
        // Both sides on one intra-op thread: the generated models are too small for a pool, and a pool's
        // threads on a busy machine made the CPU figures of the two sides wander apart.
        platform::ModelConfiguration configuration;
        configuration.computeUnits = platform::ComputeUnits::all;
        configuration.intraOpThreads = 1;
        models.emplace(CohereInternals::loadModels(
            repo, repo, repo, CohereDecoderVariant::v2, configuration.computeUnits,
            [](const std::filesystem::path& bundle, const platform::ModelConfiguration& asked) {
                auto single = asked;
                single.intraOpThreads = 1;
                return platform::loadModel(bundle, single);
            }));
        pipeline = std::make_unique<CoherePipeline>(CohereMelSpectrogram(CohereMelConfig::forCohereModels()));
        audio = AudioConverter().resampleAudioFile(generated / "dense-35s.wav");
        // An untimed run whose tokens become the bare loop's decoder inputs.
        tokens = pipeline->transcribe(audio, *models, CohereAsrConfig::Language::english, maxNewTokens, 1.0f, 0).tokenIds;

        encoder = platform::loadModel(repo / "cohere_encoder.mlmodelc", configuration);
        decoder = platform::loadModel(repo / "cohere_decoder_cache_external_v2.mlmodelc", configuration);
        const CohereMelSpectrogram mel(CohereMelConfig::forCohereModels());
        auto features = mel.compute(audio);
        // Brings the features to exactly 3500 frames, the width of the block below.
        const auto padded = CohereMelSpectrogram::padOrTruncate(std::move(features.mel), features.validFrames, 3500);
        MultiArray block({1, 128, 3500}, ArrayDataType::float32);
        // Copies row by row into one contiguous block: row m starts at m * 3500, so row 2 begins
        // at element 7000.
        for (int m = 0; m < 128; ++m)
            std::copy(padded.mel[m].begin(), padded.mel[m].end(), block.dataPointer<float>() + m * 3500);
        encoderInputs = {{"input_features", block},
                         {"feature_length", MultiArray::of<std::int32_t>({1}, {padded.featureLength})}};
        const auto prompt = CohereAsrConfig::promptSequence(CohereAsrConfig::Language::english);
        // The decoder is fed the prompt first and then the generated tokens. As these are known
        // beforehand, the bare loop does not have to pick a token from the logits.
        std::vector<int> fed(prompt.begin(), prompt.end());
        fed.insert(fed.end(), tokens.begin(), tokens.end());
        const MultiArray cross({1, 1, 1, 438}, ArrayDataType::float16);
        // Stops at the sequence limit or when the tokens run out, whichever comes first.
        for (int step = 0; step < CohereAsrConfig::maxSeqLen && step < static_cast<int>(fed.size()); ++step) {
            MultiArray mask({1, 1, 1, 108}, ArrayDataType::float16);
            // Blocks the positions after the current one with a large negative value. Step 0 masks
            // 1 to 107, step 106 masks just 107, and step 107 masks none.
            for (int j = step + 1; j < 108; ++j) mask.dataPointer<std::uint16_t>()[j] = platform::floatToHalf(-10000.0f);
            stepInputs.push_back({{"input_id", MultiArray::of<std::int32_t>({1, 1}, {fed[step]})},
                                  {"position_id", MultiArray::of<std::int32_t>({1, 1}, {step})},
                                  {"cross_attention_mask", cross},
                                  {"attention_mask", mask}});
        }
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Shared by the registered benchmark and the alternating comparison in main, so both time the same
// work. The arguments repeat those of the run in Setup that produced the tokens.
void pipelineOnce() {
    Setup& s = setup();
    auto result = s.pipeline->transcribe(s.audio, *s.models, CohereAsrConfig::Language::english, maxNewTokens, 1.0f, 0);
    benchmark::DoNotOptimize(result.tokenIds.data());
}

// Encodes once, then runs the decoder over the prepared steps, handing the caches from step to
// step.
void bareLoopOnce() {
    Setup& s = setup();
    const auto encoded = s.encoder->prediction(platform::DictionaryFeatureProvider(s.encoderInputs));
    const auto& hidden = encoded.require("hidden_states");
    std::vector<MultiArray> caches;
    // Entries 0 to 7 hold the keys and 8 to 15 the values, so layer 3 uses entries 3 and 11. They
    // are created anew for each run.
    for (int i = 0; i < 16; ++i) caches.emplace_back(MultiArray::Shape{1, 8, 108, 128}, ArrayDataType::float16);
    for (const auto& step : s.stepInputs) {
        // Works on a copy of the map, since entries are added to it and it is then moved into the
        // provider, while stepInputs must serve later runs.
        platform::FeatureMap inputs = step;
        inputs.emplace("encoder_hidden_states", hidden);
        for (int i = 0; i < 8; ++i) {
            inputs.emplace("k_cache_" + std::to_string(i), caches[i]);
            inputs.emplace("v_cache_" + std::to_string(i), caches[8 + i]);
        }
        const auto out = s.decoder->prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
        for (int i = 0; i < 8; ++i) {
            // The next step reads these outputs as its inputs, so the steps must run in order.
            caches[i] = out.require("k_cache_" + std::to_string(i) + "_out");
            caches[8 + i] = out.require("v_cache_" + std::to_string(i) + "_out");
        }
        benchmark::DoNotOptimize(out.require("logits").data());
    }
}

void BM_Pipeline(benchmark::State& state) {
    for (auto _ : state) pipelineOnce();
}

void BM_BareLoop(benchmark::State& state) {
    for (auto _ : state) bareLoopOnce();
}

BENCHMARK(BM_Pipeline)->MinTime(0.5);
BENCHMARK(BM_BareLoop)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    // Loading the models and the first transcription happen here, outside the measurements.
    setup();
    // The returned times are not used; the figures printed below come from the alternating runs
    // that follow.
    miravo::bench::runAll(argc, argv);
    // Takes both times from one alternating comparison, so a slow spell on the machine is less
    // likely to fall on one side alone.
    const auto best = miravo::bench::alternatingFastest(20, pipelineOnce, bareLoopOnce);
    const double pipeline = best.first;
    const double bare = best.second;
    // Guards the division in the ratio below.
    if (pipeline <= 0 || bare <= 0) return 1;
    std::printf("one 35-s window, %zu tokens in %zu decoder steps: %.1f ms; the same calls bare: %.1f ms\n",
                setup().tokens.size(), setup().stepInputs.size(), pipeline * 1000, bare * 1000);
    // The goal is informative: missing it does not change the exit code.
    std::printf("cohere-decode: %.3f ratio to the bare model calls (goal <= 1.1)\n", pipeline / bare);
    return 0;
}
