/*
 * Builds scripted models that compute their answers from the features they receive, so a test can
 * trace an output value back to the input position it came from. Each function pairs a description
 * of the input and output shapes with a responder that reads the batch or its values and returns
 * the matching feature map. The responders capture nothing, so an answer depends on the current
 * inputs alone and models do not influence one another. A caller keeps the returned pointer to
 * look up the recorded inputs and the number of predictions later.
 */
#pragma once
// Scripted stand-ins of the offline diarizer's filterbank, embedding and PLDA models, whose answers show
// what they were given.
#include <memory>
#include <vector>

#include "platform/neural/testing/ScriptedModel.h"

namespace DuzudAdeve::testing {

using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;

// audio [batch, 1, samples] -> fbank_features [batch, 2, 1]: each window's first and last sample.
inline std::shared_ptr<platform::ScriptedModel> scriptedFbank(std::vector<std::int64_t> audioShape = {-1, 1, 160000}) {
    auto model = std::make_shared<platform::ScriptedModel>(
        "FBank", platform::ModelDescription{{{"audio", ArrayDataType::float32, audioShape}},
                                            {{"fbank_features", ArrayDataType::float32, {-1, 2, 1}}}});
    model->setResponder([](const FeatureMap& inputs) {
        const MultiArray& audio = inputs.at("audio");
        const std::int64_t n = audio.shape()[0];
        // The samples of one window follow from the total, so window i starts at i × each. The
        // batch must hold at least one window, as n is the divisor.
        const std::int64_t each = audio.count() / n;
        std::vector<float> features;
        for (std::int64_t i = 0; i < n; ++i) {
            features.push_back(static_cast<float>(audio.value(i * each)));
            // With two windows of 160000 samples this reads elements 159999 and 319999, the last
            // of each window.
            features.push_back(static_cast<float>(audio.value(i * each + each - 1)));
        }
        return FeatureMap{{"fbank_features", MultiArray::of<float>({n, 2, 1}, std::move(features))}};
    });
    return model;
}

// fbank_features + weights [1, frames] -> embedding [1, 256]: [first feature, weight sum, 1, 1, ...].
inline std::shared_ptr<platform::ScriptedModel> scriptedEmbedding(std::vector<std::int64_t> weightsShape = {1, 589}) {
    auto model = std::make_shared<platform::ScriptedModel>(
        "Embedding", platform::ModelDescription{{{"fbank_features", ArrayDataType::float32, {-1, -1, -1}},
                                                 {"weights", ArrayDataType::float32, weightsShape}},
                                                {{"embedding", ArrayDataType::float32, {1, 256}}}});
    model->setResponder([](const FeatureMap& inputs) {
        // The 254 values not set below stay 1, so the embedding is not a zero vector even for
        // silent input and zero weights.
        std::vector<float> embedding(256, 1.0f);
        embedding[0] = static_cast<float>(inputs.at("fbank_features").value(0));
        // The sum is kept in double so that adding several hundred float weights loses little
        // before the final cast.
        double sum = 0;
        const MultiArray& weights = inputs.at("weights");
        for (std::int64_t i = 0; i < weights.count(); ++i) sum += weights.value(i);
        embedding[1] = static_cast<float>(sum);
        return FeatureMap{{"embedding", MultiArray::of<float>({1, 256}, std::move(embedding))}};
    });
    return model;
}

// embeddings [n, 256] -> rho [n, 128]: rho[i][d] = embeddings[i][0] + d.
inline std::shared_ptr<platform::ScriptedModel> scriptedRho() {
    auto model = std::make_shared<platform::ScriptedModel>(
        "PldaRho", platform::ModelDescription{{{"embeddings", ArrayDataType::float32, {-1, 256}}},
                                              {{"rho", ArrayDataType::float32, {-1, 128}}}});
    model->setResponder([](const FeatureMap& inputs) {
        const MultiArray& in = inputs.at("embeddings");
        const std::int64_t n = in.shape()[0];
        std::vector<float> rho(static_cast<std::size_t>(n * 128));
        // Each row is built from the first value of its embedding alone, found at i × 256. An
        // embedding starting with 5 gives 5, 6, 7 and so on up to 132.
        for (std::int64_t i = 0; i < n; ++i)
            for (int d = 0; d < 128; ++d) rho[i * 128 + d] = static_cast<float>(in.value(i * 256) + d);
        return FeatureMap{{"rho", MultiArray::of<float>({n, 128}, std::move(rho))}};
    });
    return model;
}

}  // namespace DuzudAdeve::testing
