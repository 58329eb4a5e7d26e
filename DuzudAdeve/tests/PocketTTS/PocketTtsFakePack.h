#pragma once
// A language pack of fake models that keep no record of their caches (a cache is megabytes), for the
// generator's and the session's tests: the conditioner and the flow LM advance the position, the flow LM
// answers an end-of-speech logit by step, the flow decoder passes its noise on, and the Mimi decoder
// renders a latent's first value as its 1920 samples.
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameGenerator.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsTestSupport.h"

namespace DuzudAdeve::pockettts_testing {

// A model that answers through a function and counts its calls.
class FakeModel final : public platform::NeuralModel {
public:
    using Answer = std::function<platform::FeatureMap(const platform::FeatureMap&)>;
    FakeModel(std::string name, Answer answer) : name_(std::move(name)), answer_(std::move(answer)) {}
    const std::string& name() const override { return name_; }
    const platform::ModelDescription& description() const override { return description_; }
    platform::DictionaryFeatureProvider prediction(const platform::FeatureProvider& input,
                                                   const platform::PredictionOptions& = {}) const override {
        ++calls;
        platform::FeatureMap inputs;
        for (const auto& name : input.featureNames()) inputs.emplace(name, *input.featureValue(name));
        return platform::DictionaryFeatureProvider(answer_(inputs));
    }
    mutable std::atomic<int> calls = 0;

private:
    std::string name_;
    platform::ModelDescription description_;
    Answer answer_;
};

inline platform::MultiArray counterOf(float value) { return platform::MultiArray::of<float>({1}, {value}); }

// One layer; split: keys and values cached apart.
inline PocketTtsLayerKeys keys(bool split = false) {
    PocketTtsLayerKeys k;
    k.cacheKeys = {split ? "new_k_cache_1" : "new_cache_1"};
    if (split) k.vCacheKeys = std::vector<std::string>{"new_v_cache_1"};
    k.positionKeys = {"var_1"};
    k.transformerOut = "transformer";
    k.eosLogit = "eos";
    return k;
}

// The caches passed through, the position `rows` further.
inline platform::FeatureMap advanced(const platform::FeatureMap& inputs, double rows) {
    platform::FeatureMap out{{"var_1", counterOf(static_cast<float>(inputs.at("position0").value(0) + rows))}};
    if (inputs.contains("cache0")) {
        out.emplace("new_cache_1", inputs.at("cache0"));
    } else {
        out.emplace("new_k_cache_1", inputs.at("k_cache0"));
        out.emplace("new_v_cache_1", inputs.at("v_cache0"));
    }
    return out;
}

// The flow LM answers the logit `eos(step within the chunk)`, counting steps from the position the
// prefill reached (the first call of a chunk sees that position and a NaN sequence). It keeps the first
// value of every sequence it was given.
struct Pack {
    explicit Pack(std::function<float(std::int64_t)> eos = [](std::int64_t) { return -10.0f; }) {
        auto bundle = std::make_shared<PocketTtsConstantsBundle>(PocketTtsConstantsBundle{
            std::vector<float>(32, 0.5f), std::vector<float>(4 * 1024), loadTokenizer(), std::nullopt});
        for (std::size_t row = 0; row < 4; ++row)
            std::fill_n(bundle->textEmbedTable.begin() + row * 1024, 1024, static_cast<float>(row));
        models.constants = bundle;
        models.condStep = cond = std::make_shared<FakeModel>("cond_step", [](const auto& in) { return advanced(in, 1); });
        models.flowlmStep = flow = std::make_shared<FakeModel>("flowlm_step", [this, eos](const auto& in) {
            auto out = advanced(in, 1);
            const auto position = static_cast<std::int64_t>(in.at("position0").value(0));
            const float first = static_cast<float>(in.at("sequence").value(0));
            std::int64_t step;
            {
                std::lock_guard lock(mutex);
                sequences.push_back(first);
                if (std::isnan(first)) chunkStart = position;  // a new chunk
                step = position - chunkStart;
            }
            if (failAt && failAt(step)) throw PocketTTSError::processingFailed("the flow LM broke");
            out.emplace("transformer", platform::MultiArray({1, 1, 1024}, platform::ArrayDataType::float32));
            out.emplace("eos", counterOf(eos(step)));
            return out;
        });
        models.flowDecoder = decoder = std::make_shared<FakeModel>(
            "flow_decoder", [](const auto& in) { return platform::FeatureMap{{"latent_final", in.at("latent_init")}}; });
        models.mimiDecoder = mimi = std::make_shared<FakeModel>("mimi_decoder", [](const auto& in) {
            platform::MultiArray audio({1, 1, 1920}, platform::ArrayDataType::float32);
            audio.fill(in.at("latent").value(0));
            return platform::FeatureMap{{"audio", audio}};
        });
        models.condLayerKeys = keys();
        models.flowlmLayerKeys = keys();
        PocketTtsMimiKeys mimiKeys;
        mimiKeys.audioOutput = "audio";
        models.mimiKeys = mimiKeys;
        models.languageRoot = root.path();
    }
    std::vector<float> sequencesSeen() {
        std::lock_guard lock(mutex);
        return sequences;
    }

    DuzudAdeve::testing::ScratchFolder root{"pocket-pack"};
    PocketTtsSynthesizer::GenerationModels models;
    std::shared_ptr<FakeModel> cond, flow, decoder, mimi;
    // When set, the flow LM fails at the steps it answers true for.
    std::function<bool(std::int64_t)> failAt;
    std::mutex mutex;
    std::int64_t chunkStart = 0;
    std::vector<float> sequences;
};

// A shipped voice of one layer whose cache is filled up to `position`.
inline PocketTtsVoiceData voiceAt(std::int64_t position) {
    PocketTtsVoiceData voice;
    voice.cacheSnapshot = PocketTtsVoiceCacheSnapshot{{{std::vector<float>(2 * 1024), position}}, 1};
    return voice;
}

}  // namespace DuzudAdeve::pockettts_testing
