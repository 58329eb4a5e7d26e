/*
 * Holds the plain arithmetic around the flow-matching decoder: the total frame count, the time
 * grid, the map from frames to tokens and one integration step. The functions share no state;
 * neighbouring values of timeSteps serve as tCur and tNext of anchorEulerUpdate.
 */
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsSolver.h"

#include <cassert>
#include <cmath>
#include <cstdlib>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"

namespace DuzudAdeve::LuxTtsSolver {

// 200 prompt frames over 40 prompt tokens, with 60 text tokens at speed 1.25, give 240 generated
// frames and 440 in all.
std::int64_t featuresLength(std::int64_t promptFrames, std::int64_t promptTokenCount, std::int64_t textTokenCount,
                            double speed) {
    const double generated = std::ceil(static_cast<double>(promptFrames) / static_cast<double>(promptTokenCount) *
                                       static_cast<double>(textTokenCount) / speed);
    // 2^63 is the first double outside the signed range.
    if (!std::isfinite(generated) || generated >= 9223372036854775808.0 || generated < -9223372036854775808.0) {
        std::abort();
    }
    std::int64_t sum = 0;
    if (__builtin_add_overflow(promptFrames, static_cast<std::int64_t>(generated), &sum)) std::abort();
    return sum;
}

// For 4 steps and tShift 0.5 the grid is 0, 1/7, 1/3, 0.6, 1: a shift below 1 makes the early
// steps shorter.
std::vector<double> timeSteps(int numSteps, double tShift) {
    assert(numSteps >= 1);
    std::vector<double> times(static_cast<std::size_t>(numSteps) + 1);
    for (int j = 0; j <= numSteps; ++j) {
        const double u = static_cast<double>(j) / numSteps;
        times[static_cast<std::size_t>(j)] = tShift * u / ((tShift - 1) * u + 1);
    }
    return times;
}

std::vector<std::int64_t> tokensIndex(std::int64_t tokensCount, std::int64_t featuresLength) {
    assert(tokensCount >= 1 && featuresLength >= 0);
    const std::int64_t perToken = featuresLength / tokensCount;
    if (perToken < 1) throw LuxTtsError::degenerateDuration(featuresLength, tokensCount);
    // Frames start on the index one past the last token. With 3 tokens and 10 frames, frames 0 to
    // 8 become 0,0,0,1,1,1,2,2,2 and frame 9 keeps 3.
    std::vector<std::int64_t> index(static_cast<std::size_t>(featuresLength), tokensCount);
    for (std::int64_t i = 0; i < tokensCount; ++i) {
        for (std::int64_t k = 0; k < perToken; ++k) index[static_cast<std::size_t>(i * perToken + k)] = i;
    }
    return index;
}

std::vector<double> anchorEulerUpdate(const std::vector<double>& x, const std::vector<double>& v, double tCur,
                                      double tNext, bool isLast) {
    assert(x.size() == v.size());
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // x1 is the estimated end point and x - tCur * v the start; mixing them at tNext equals x
        // + (tNext - tCur) * v.
        const double x1 = x[i] + (1 - tCur) * v[i];
        out[i] = isLast ? x1 : (1 - tNext) * (x[i] - tCur * v[i]) + tNext * x1;
    }
    return out;
}

}  // namespace DuzudAdeve::LuxTtsSolver
