#pragma once
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace platform::testing {

inline std::vector<float> sineTone(double frequency, double sampleRate, std::size_t count, float amplitude = 0.5f) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(i) / sampleRate));
    return out;
}

// Frequency of a clean tone from its rising zero crossings (interpolated between samples), skipping
// `margin` samples at each end where filters ramp in and out.
inline double toneFrequency(std::span<const float> x, double sampleRate, std::size_t margin = 0) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = margin + 1; i + margin < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    if (crossings == 0) return 0;
    return sampleRate * crossings / (last - first);
}

}  // namespace platform::testing
