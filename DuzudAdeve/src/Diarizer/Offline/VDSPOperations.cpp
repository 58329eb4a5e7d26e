/*
 * Two vector helpers built on the platform's dot, scale, add and sum routines: scaling to unit
 * length and a log-sum-exp that shifts its input to avoid overflow.
 */
#include "DuzudAdeve/Diarizer/Offline/VDSPOperations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/dsp/VectorOps.h"

namespace DuzudAdeve {

std::vector<float> VDSPOperations::l2Normalize(const std::vector<float>& vector) {
    if (vector.empty()) return vector;
    const float norm = std::sqrt(platform::dot(vector.data(), vector.data(), vector.size()));
    std::vector<float> out(vector.size());
    // The floor of 1e-12 avoids a division by zero, so an all-zero vector comes out as zeros.
    platform::scale(vector.data(), 1.0f / std::max(norm, 1e-12f), out.data(), out.size());
    return out;
}

float VDSPOperations::logSumExp(const std::vector<float>& values) {
    if (values.empty()) return -std::numeric_limits<float>::infinity();
    float m = values.front();
    for (float x : values)
        if (x > m) m = x;
    // With the maximum taken off, {1000, 1000} gives 1000 + log 2 instead of infinity.
    std::vector<float> shifted(values.size());
    platform::addScalar(values.data(), -m, shifted.data(), shifted.size());
    for (float& x : shifted) x = std::exp(x);
    return m + std::log(platform::sum(shifted.data(), shifted.size()));
}

}  // namespace DuzudAdeve
