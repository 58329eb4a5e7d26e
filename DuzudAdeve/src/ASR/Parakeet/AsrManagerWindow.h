#pragma once
// The model inputs of one recogniser window: how they are assembled from the audio and from the
// preprocessor's output. Private to the package.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve::parakeet {

platform::DictionaryFeatureProvider createFeatureProvider(
    const std::vector<std::pair<std::string, platform::MultiArray>>& features);
// The preprocessor output itself when it provides every encoder input, else those inputs taken from
// it or from the preprocessor's own input.
platform::DictionaryFeatureProvider prepareEncoderInput(const platform::NeuralModel& encoder,
                                                        const platform::DictionaryFeatureProvider& preprocessorOutput,
                                                        const platform::DictionaryFeatureProvider& originalInput);
// "mel_length" set to the full mel frame count of a three-dimensional "mel"; otherwise unchanged.
platform::DictionaryFeatureProvider declaringFullMelLength(const platform::DictionaryFeatureProvider& input);
// Pads to whole 1280-sample frames when allowed and the result stays within 187 frames.
std::pair<std::vector<float>, int> frameAlignedAudio(std::span<const float> samples, bool allowAlignment);
platform::MultiArray createScalarArray(std::int64_t value, const std::vector<std::int64_t>& shape,
                                       platform::ArrayDataType dataType);
const platform::MultiArray& extractFeatureValue(const platform::DictionaryFeatureProvider& provider,
                                                std::string_view key, const std::string& errorMessage);

}  // namespace DuzudAdeve::parakeet
