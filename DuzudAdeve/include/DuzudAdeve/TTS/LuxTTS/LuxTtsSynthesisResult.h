#pragma once
#include <vector>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsConstants.h"

namespace DuzudAdeve {

// One utterance: 48 kHz mono samples within [-1, 1] and the frame counts of the pass.
struct LuxTtsSynthesisResult {
    std::vector<float> samples;
    int sampleRate = LuxTtsConstants::outputSampleRate;
    int promptFrames = 0;     // mel frames of the (limited, levelled) prompt
    int generatedFrames = 0;  // new frames: the duration estimate
    int featuresLength = 0;   // promptFrames + generatedFrames
    int vocoderBucket = 0;    // the vocoder's frame count that voiced them
};

}  // namespace DuzudAdeve
