#pragma once
#include <vector>

namespace DuzudAdeve::AudioPostProcessor {

// Cleans synthesized audio in place: an 80 Hz high-pass, de-essing at 6 kHz when `deEssAmount` (dB) is
// below 0, and a 10 kHz low-pass when `smoothing` is on.
void applyTtsPostProcessing(std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing);
// First-order high-pass; fewer than 2 samples stay.
void removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz);
// High shelf with slope 1 cutting `reductionDb` above the cutoff; fewer than 3 samples stay.
void deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb);
// First-order low-pass; fewer than 2 samples stay.
void smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz);

}  // namespace DuzudAdeve::AudioPostProcessor
