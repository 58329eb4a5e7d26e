/*
 * Both windows come from one loop, makeWindow, which hands a shape function the phase 2πi / N in
 * double and narrows the result to float.
 */
#include "platform/dsp/Windows.h"

#include <cmath>
#include <numbers>

namespace platform {

namespace {

template <typename F>
std::vector<float> makeWindow(std::size_t length, WindowSymmetry symmetry, F shape) {
    std::vector<float> w(length);
    if (length == 0) return w;
    // Hann values for a periodic window of 4 are 0, 0.5, 1, 0.5; a symmetric one of 5 also divides
    // by 4 and adds the closing 0.
    const std::size_t denominator = symmetry == WindowSymmetry::periodic ? length : length - 1;
    // Reached by a symmetric length of 1, where the phase would be 0 / 0.
    if (denominator == 0) {
        w[0] = 1.0f;
        return w;
    }
    for (std::size_t i = 0; i < length; ++i)
        w[i] = static_cast<float>(
            shape(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(denominator)));
    return w;
}

}  // namespace

std::vector<float> hannWindow(std::size_t length, WindowSymmetry symmetry, bool normalized) {
    const double gain = normalized ? std::sqrt(8.0 / 3.0) : 1.0;
    return makeWindow(length, symmetry, [gain](double phase) { return gain * 0.5 * (1.0 - std::cos(phase)); });
}

std::vector<float> hammingWindow(std::size_t length, WindowSymmetry symmetry) {
    return makeWindow(length, symmetry, [](double phase) { return 0.54 - 0.46 * std::cos(phase); });
}

}  // namespace platform
