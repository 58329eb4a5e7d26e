#pragma once
// One chunk of text to samples through the four models: duration predictor, text encoder, the vector
// estimator's denoising loop and the vocoder. Holds no mutable state: calls may overlap on one store.
// Private to the family.
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VoiceStyle.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3ModelStore.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3Tensors.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3TextProcessing.h"
#include "platform/neural/FeatureProvider.h"

namespace DuzudAdeve {

class Supertonic3Synthesizer {
public:
    struct Output {
        std::vector<float> samples;
        float duration = 0;  // the adjusted predicted duration, not the samples' length
    };

    Supertonic3Synthesizer(AppLogger logger, std::shared_ptr<Supertonic3ModelStore> store,
                           Supertonic3UnicodeProcessor processor, Supertonic3LatentSampler::RandomSource random);

    // Throws unsupportedLanguage before any model runs; inferenceFailed for a negative step count, a
    // failed prediction or a missing output; notInitialized for a model the store no longer holds.
    Output infer(const std::string& text, const std::string& language, const Supertonic3VoiceStyle& style,
                 int totalSteps, float speed, std::stop_token stop = {}) const;

    // The runtime's prediction with its failure as inferenceFailed(stage, description).
    static platform::DictionaryFeatureProvider predict(const std::string& stage, const platform::NeuralModel& model,
                                                       const platform::FeatureMap& inputs);
    // The array itself when it has the shape and float32 elements; else a float32 copy. Throws
    // invalidTensorShape("vector_estimator", shape, "count=N") when the counts differ.
    static platform::MultiArray reshape(const platform::MultiArray& array, const std::vector<std::int64_t>& shape);
    // Supertonic3MultiArray's builders with their failure as invalidTensorShape("tensor", ...).
    static platform::MultiArray makeInt32(const std::vector<std::int32_t>& values,
                                          const std::vector<std::int64_t>& shape);
    static platform::MultiArray makeFloat32(const std::vector<float>& values, const std::vector<std::int64_t>& shape);

    const Supertonic3UnicodeProcessor& processor() const { return processor_; }

private:
    AppLogger logger_;
    std::shared_ptr<Supertonic3ModelStore> store_;
    Supertonic3UnicodeProcessor processor_;
    Supertonic3LatentSampler::RandomSource random_;
};

}  // namespace DuzudAdeve
