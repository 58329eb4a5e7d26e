#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace LorvanAudio::testing {

// Noise in syllable-like bursts of varying loudness with pauses between them: an envelope with
// structure, as speech has, which the delay estimate locks onto.
inline std::vector<float> speechLike(std::size_t count, uint32_t seed, float loudness = 0.3f) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::uniform_int_distribution<int> burst(2400, 6400), pause(800, 4800);
    std::uniform_real_distribution<float> level(0.3f, 1.0f);
    std::vector<float> out(count, 0.0f);
    std::size_t i = 0;
    float previous = 0;
    while (i < count) {
        const std::size_t on = std::min<std::size_t>(burst(random), count - i);
        const float amplitude = loudness * level(random);
        for (std::size_t k = 0; k < on; ++k, ++i) {
            // A little low-pass colouring, so its spectrum is not flat.
            previous = 0.6f * previous + 0.4f * noise(random);
            out[i] = amplitude * previous;
        }
        i += std::min<std::size_t>(pause(random), count - i);
    }
    return out;
}

// An echo: the reference delayed by `delay` samples through a short decaying response, scaled.
inline std::vector<float> echoOf(const std::vector<float>& reference, std::size_t delay, float gain) {
    const float response[] = {1.0f, 0.5f, -0.25f, 0.12f};
    std::vector<float> out(reference.size(), 0.0f);
    for (std::size_t i = delay; i < out.size(); ++i)
        for (std::size_t k = 0; k < 4 && k + delay <= i; ++k) out[i] += gain * response[k] * reference[i - delay - k];
    return out;
}

inline std::vector<float> whiteNoise(std::size_t count, uint32_t seed, float deviation) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, deviation);
    std::vector<float> out(count);
    for (float& x : out) x = noise(random);
    return out;
}

inline std::vector<float> sine(std::size_t count, double frequency, double amplitude, double rate = 16000) {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = float(amplitude * std::sin(2 * M_PI * frequency * double(n) / rate));
    return out;
}

inline std::vector<float> plus(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
    return a;
}

}  // namespace LorvanAudio::testing
