#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneStage.h"

namespace DuzudAdeve {

// One synthesis in detail: the mono samples as the last stage returned them and what led to them.
struct KokoroAneSynthesisResult {
    std::vector<float> samples;
    int sampleRate = 24000;
    int encoderTokens = 0;   // input ids fed to the chain
    int acousticFrames = 0;  // the sum of the predicted durations
    std::vector<std::int32_t> inputIds;            // boundary ids included
    std::vector<std::int32_t> predictedDurations;  // frames per input id, each 1 to 2000
    std::optional<std::string> normalizedText;     // when a front end normalised the request's text
    std::string phonemes;                          // the phoneme string that was encoded
    KokoroAneStageTimings timings;

    double durationSeconds() const {
        return static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
    }
};

}  // namespace DuzudAdeve
