#pragma once
#include <array>

#include "DuzudAdeve/ASR/Paraformer/ParaformerPrecision.h"

namespace DuzudAdeve {

// The Mandarin Paraformer recogniser's fixed numbers, and the one choice its front door takes: the
// weight precision of the encoder and decoder.
struct ParaformerConfig {
    static constexpr int featureDim = 560;
    static constexpr int encoderDim = 512;
    static constexpr std::array<int, 5> encoderBuckets{128, 256, 512, 1024, 1800};
    static constexpr int decoderEncFrames = 512;  // also the longest input in feature frames
    static constexpr int decoderMaxTokens = 128;
    static constexpr int blankId = 0;
    static constexpr int sosId = 1;
    static constexpr int eosId = 2;
    static constexpr float cifThreshold = 1.0f;
    static constexpr float cifTailThreshold = 0.45f;
    static constexpr int sampleRate = 16000;
    static constexpr float waveformScale = 32768.0f;

    // The first bucket holding `frames`; the last one for longer inputs.
    static constexpr int pickEncoderBucket(int frames) {
        for (const int bucket : encoderBuckets)
            if (bucket >= frames) return bucket;
        return encoderBuckets.back();
    }

    ParaformerPrecision precision = ParaformerPrecision::fp16;

    // Every precision is valid; kept so the front door checks each family alike.
    void validate() const;
};

}  // namespace DuzudAdeve
