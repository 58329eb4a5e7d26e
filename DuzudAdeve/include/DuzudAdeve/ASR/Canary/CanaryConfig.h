#pragma once
#include <array>
#include <vector>

#include "DuzudAdeve/ModelHub/Variants/CanaryPrecision.h"

namespace DuzudAdeve {

// The Canary 1B v2 recogniser's fixed numbers, and the two choices its front door takes: the weight
// precision of the encoder and decoder, and the decoder prompt.
struct CanaryConfig {
    static constexpr int sampleRate = 16000;
    static constexpr int maxSamples = 240000;  // one window, 15 s
    static constexpr double chunkOverlapSeconds = 3.0;
    static constexpr int chunkOverlapSamples = 48000;
    static constexpr int melDim = 128;
    static constexpr int melFrames = 1501;
    static constexpr int encoderHidden = 1024;
    static constexpr int encoderFrames = 188;
    static constexpr int maxDecoderSteps = 128;  // the decoder's length when its model states none
    static constexpr int vocabSize = 16384;
    static constexpr int eosId = 3;
    static constexpr int padId = 2;
    static constexpr int bosId = 4;
    // English transcription with punctuation.
    static constexpr std::array<int, 10> promptEnTranscribePnc{16053, 7, 4, 16, 64, 64, 5, 9, 11, 13};

    CanaryPrecision precision = CanaryPrecision::int4;
    std::vector<int> prompt{promptEnTranscribePnc.begin(), promptEnTranscribePnc.end()};

    // Throws ASRError::invalidConfiguration naming the field: the prompt holds at least one id and no
    // negative one.
    void validate() const;
};

}  // namespace DuzudAdeve
