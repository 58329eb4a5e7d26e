#pragma once
#include <array>
#include <cstdint>

#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceEncoderPrecision.h"

namespace DuzudAdeve {

// The SenseVoice recogniser's fixed numbers, and the choices its front door takes: the encoder
// precision and the language and text-normalisation ids given to the encoder.
struct SenseVoiceConfig {
    static constexpr int featureDim = 560;
    static constexpr std::array<int, 5> buckets{128, 256, 512, 1024, 1800};
    static constexpr int numQueryTokens = 4;  // frames the encoder puts in front of the speech frames
    static constexpr int blankId = 0;
    static constexpr std::int32_t defaultLanguage = 0;
    static constexpr std::int32_t defaultTextNorm = 15;
    static constexpr int sampleRate = 16000;
    static constexpr float waveformScale = 32768.0f;
    static constexpr int maxFrames = 1800;

    // The first bucket holding `frames`; the last one for longer inputs.
    static constexpr int pickBucket(int frames) {
        for (const int bucket : buckets)
            if (bucket >= frames) return bucket;
        return buckets.back();
    }

    SenseVoiceEncoderPrecision precision = SenseVoiceEncoderPrecision::fp16;
    std::int32_t language = defaultLanguage;
    std::int32_t textNorm = defaultTextNorm;

    // Throws ASRError::invalidConfiguration naming the field: both ids are >= 0.
    void validate() const;
};

}  // namespace DuzudAdeve
