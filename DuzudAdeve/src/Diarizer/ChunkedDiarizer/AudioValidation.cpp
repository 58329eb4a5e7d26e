/*
 * Decides whether an embedding or a stretch of audio is good enough to work with. Loudness and
 * magnitude both come from a sum of squares.
 */
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/AudioValidation.h"

#include <algorithm>
#include <cmath>

#include "platform/dsp/VectorOps.h"

namespace DuzudAdeve::AudioValidation {

namespace {
float calculateRMSEnergy(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    return std::sqrt(platform::sumOfSquares(samples.data(), samples.size()) / static_cast<float>(samples.size()));
}
}  // namespace

bool validateEmbedding(const std::vector<float>& embedding) {
    if (embedding.empty()) return false;
    // This test must stay: one infinite value would make the magnitude infinite and pass the
    // comparison below.
    if (!std::all_of(embedding.begin(), embedding.end(), [](float x) { return std::isfinite(x); })) return false;
    return std::sqrt(platform::sumOfSquares(embedding.data(), embedding.size())) > 0.1f;
}

AudioValidationResult validateAudio(std::span<const float> samples) {
    AudioValidationResult result;
    result.durationSeconds = static_cast<float>(samples.size()) / 16000.0f;
    const float rms = calculateRMSEnergy(samples);
    // The checks add up instead of stopping at the first. Empty input gets three issues: too
    // short, no data and too quiet.
    if (result.durationSeconds < 1.0f) result.issues.emplace_back("Audio too short (minimum 1 second)");
    if (samples.empty()) result.issues.emplace_back("No audio data");
    if (rms < 0.01f) result.issues.emplace_back("Audio too quiet or silent");
    result.isValid = !(rms < 0.01f) && result.issues.empty();
    return result;
}

}  // namespace DuzudAdeve::AudioValidation
