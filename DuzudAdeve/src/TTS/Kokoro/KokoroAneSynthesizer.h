#pragma once
// The seven-stage chain: phoneme ids, a voice row's two halves and a speed in, 24 kHz samples out.
// Stateless; two calls may share the models. Private to the family.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneStage.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneSynthesisResult.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve::KokoroAneSynthesizer {

// The stage's model, or KokoroAneError::modelNotLoaded naming its bundle (the store's model(for:)).
using ModelSource = std::function<std::shared_ptr<const platform::NeuralModel>(KokoroAneStage)>;
// Sees every stage's inputs just before its prediction (the benchmark records them to replay).
using StageObserver = std::function<void(KokoroAneStage, const platform::FeatureMap& inputs)>;

// Cancellation through `stop` is seen at seven points and thrown as platform::CancellationError.
KokoroAneSynthesisResult synthesize(std::span<const std::int32_t> inputIds, std::span<const float> styleS,
                                    std::span<const float> styleTimbre, float speed, const ModelSource& models,
                                    std::stop_token stop = {}, const StageObserver& observer = {});

// Each value rounded half away from zero and held within 1 and 2000; any non-finite value throws
// KokoroAneError::nonFiniteModelOutput("postAlbert", "duration").
std::vector<std::int32_t> predictedDurations(std::span<const float> values);

}  // namespace DuzudAdeve::KokoroAneSynthesizer
