/*
 * Cleans up synthesized samples in place with up to three filters: a high-pass against rumble, a
 * shelf that lowers sibilants and a low-pass that softens the top. Filter state lives only within
 * a call, so a signal passed in chunks starts afresh with each one.
 */
#include "DuzudAdeve/TTS/FrontEnd/AudioPostProcessor.h"

#include <cmath>

namespace DuzudAdeve::AudioPostProcessor {

namespace {
constexpr float twoPi = 6.283185f;
}

void applyTtsPostProcessing(std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing) {
    removeRumble(samples, sampleRate, 80.0f);
    // The amount is in decibels and only a negative one has an effect; 0 or more skips the filter.
    if (deEssAmount < 0) deEss(samples, sampleRate, 6000.0f, deEssAmount);
    if (smoothing) smoothHighFrequencies(samples, sampleRate, 10000.0f);
}

void removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz) {
    if (samples.size() < 2) return;
    const float rc = 1.0f / (twoPi * cutoffHz);
    const float dt = 1.0f / sampleRate;
    const float alpha = rc / (rc + dt);
    float previousOutput = 0.0f;
    float previousInput = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const float x = samples[i];
        // Passes on changes and lets a constant level decay to zero. The input has to be kept in
        // previousInput because samples is overwritten. The first sample stays as it is.
        const float y = alpha * (previousOutput + x - previousInput);
        samples[i] = y;
        previousOutput = y;
        previousInput = x;
    }
}

void smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz) {
    if (samples.size() < 2) return;
    const float rc = 1.0f / (twoPi * cutoffHz);
    const float dt = 1.0f / sampleRate;
    // A higher cutoff brings alpha nearer to 1 and smooths less: 10000 Hz at a rate of 24000 gives
    // about 0.72.
    const float alpha = dt / (dt + rc);
    float previous = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        previous = (1.0f - alpha) * previous + alpha * samples[i];
        samples[i] = previous;
    }
}

void deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb) {
    if (samples.size() < 3) return;
    // Dividing by 40 gives the square root of the amplitude gain, which the shelf applies twice:
    // at -6 dB a is about 0.71 and high frequencies end near 0.5, while the lowest stay unchanged.
    const float a = std::pow(10.0f, reductionDb / 40.0f);
    const float w0 = twoPi * cutoffHz / sampleRate;
    const float alpha = std::sin(w0) / 1.414f;
    const float c = std::cos(w0);
    const float twoSqrtAAlpha = 2.0f * std::sqrt(a) * alpha;
    const float b0 = a * ((a + 1) + (a - 1) * c + twoSqrtAAlpha);
    const float b1 = -2.0f * a * ((a - 1) + (a + 1) * c);
    const float b2 = a * ((a + 1) + (a - 1) * c - twoSqrtAAlpha);
    const float a0 = (a + 1) - (a - 1) * c + twoSqrtAAlpha;
    const float a1 = 2.0f * ((a - 1) - (a + 1) * c);
    const float a2 = (a + 1) - (a - 1) * c - twoSqrtAAlpha;
    const float nb0 = b0 / a0, nb1 = b1 / a0, nb2 = b2 / a0, na1 = a1 / a0, na2 = a2 / a0;
    float z1 = 0.0f, z2 = 0.0f;
    for (float& x : samples) {
        const float in = x;
        const float y = nb0 * in + z1;
        // z1 needs the old z2, so it must be updated first.
        z1 = nb1 * in - na1 * y + z2;
        z2 = nb2 * in - na2 * y;
        x = y;
    }
}

}  // namespace DuzudAdeve::AudioPostProcessor
