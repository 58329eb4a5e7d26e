#pragma once
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/DiarizerConfig.h"

namespace DuzudAdeve::AudioValidation {

// Not empty, every value finite, magnitude above 0.1 (a zero embedding fails).
bool validateEmbedding(const std::vector<float>& embedding);
// Long (1 s at 16 kHz) and loud (RMS 0.01) enough to diarize, with one line per problem.
AudioValidationResult validateAudio(std::span<const float> samples);

}  // namespace DuzudAdeve::AudioValidation
