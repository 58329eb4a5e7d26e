#pragma once
#include <cstdint>
#include <string>

#include "DuzudAdeve/ModelHub/Variants/UnifiedEncoderPrecision.h"

namespace DuzudAdeve {

// The geometry and decoding limits of the unified Parakeet recognisers: encoder frames of
// `frameSamples` samples, a streaming window of left context, chunk and look-ahead frames, the mel
// size, the prediction network's state and the transducer limits. Every field is required.
struct UnifiedConfig {
    int leftFrames;
    int chunkFrames;
    int rightFrames;
    int sampleRate;
    int frameSamples;
    int melFeatures;
    int decoderLayers;
    int decoderHidden;
    int blankIdx;
    int maxSymbolsPerFrame;

    // "70_13_13": left, chunk and right frames as the streaming encoders' file names carry them.
    std::string contextSuffix() const;
    std::int64_t windowSamples() const;  // (left + chunk + right) × frameSamples
    std::int64_t latencyMs() const;      // (chunk + right) × frameSamples × 1000 / sampleRate
    std::int64_t chunkSamples() const;   // chunk × frameSamples
    std::int64_t rightSamples() const;   // right × frameSamples

    // The published 0.6B model with the given streaming geometry.
    static UnifiedConfig published(int leftFrames, int chunkFrames, int rightFrames);

    // Throws ASRError::invalidConfiguration naming the field: frame counts and maxSymbolsPerFrame
    // negative, sampleRate, frameSamples, melFeatures, decoderLayers or decoderHidden below 1, or a
    // derived size that does not fit 64 bits.
    void validate() const;

    bool operator==(const UnifiedConfig&) const = default;
};

}  // namespace DuzudAdeve
