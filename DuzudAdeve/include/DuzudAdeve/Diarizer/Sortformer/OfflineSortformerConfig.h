#pragma once
#include <string>

#include "DuzudAdeve/ModelHub/ModelNames.h"

namespace DuzudAdeve {

// Settings of the offline Sortformer diarizer. Only the precision and the overlap are choices; the rest
// are the geometry of the whole-recording model (one window of 3072 mel frames giving 384 frames of 80 ms
// for 4 speaker slots).
struct OfflineSortformerConfig {
    using ModelPrecision = ModelNames::Sortformer::ModelPrecision;

    OfflineSortformerConfig(ModelPrecision precision, int overlapOutputFrames)
        : precision(precision), overlapOutputFrames(overlapOutputFrames) {}

    ModelPrecision precision = ModelPrecision::fp16;
    static constexpr int windowOutputFrames = 384;
    static constexpr int subsamplingFactor = 8;
    static constexpr int numSpeakers = 4;
    static constexpr int melFeatures = 128;
    static constexpr int sampleRate = 16000;
    static constexpr int melWindow = 400;
    static constexpr int melStride = 160;
    // Output frames shared by consecutive windows; the diarizer clamps it to 0 ... windowOutputFrames - 1.
    int overlapOutputFrames = 100;

    float frameDurationSeconds() const {
        return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
    }
    static constexpr int windowMelFrames() { return windowOutputFrames * subsamplingFactor; }
    // The bundle's path in the Sortformer repository.
    std::string bundle() const { return ModelNames::Sortformer::offlineBundle(precision); }

    // Throws SortformerError (configurationError) naming the field: a precision that is none of the
    // bundle's builds. Any overlap is accepted; the diarizer clamps it.
    void validate() const;

    static const OfflineSortformerConfig& offlineV2_1();
};

}  // namespace DuzudAdeve
