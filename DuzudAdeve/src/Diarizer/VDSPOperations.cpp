/*
 * Two stateless helpers over float vectors, one scaling a vector to unit length and one summing
 * exponentials in log space, both built on the platform's vector routines.
 */
#include "DuzudAdeve/Diarizer/VDSPOperations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/dsp/VectorOps.h"

namespace DuzudAdeve {

std::vector<float> VDSPOperations::l2Normalize(const std::vector<float>& vector) {
    if (vector.empty()) return vector;
    const float norm = std::sqrt(platform::dot(vector.data(), vector.data(), vector.size()));
    std::vector<float> out(vector.size());
    // The floor on the divisor keeps a zero vector at zero instead of dividing by zero; {3, 4} has
    // norm 5 and becomes {0.6, 0.8}.
    platform::scale(vector.data(), 1.0f / std::max(norm, 1e-12f), out.data(), out.size());
    return out;
}

float VDSPOperations::logSumExp(const std::vector<float>& values) {
    if (values.empty()) return -std::numeric_limits<float>::infinity();
    float m = values.front();
    for (float x : values)
        if (x > m) m = x;
    // Called once per segmentation frame on a handful of classes: a short list stays off the heap.
    std::array<float, 16> local;
    std::vector<float> large;
    float* shifted = local.data();
    if (values.size() > local.size()) {
        large.resize(values.size());
        shifted = large.data();
    }
    // With the maximum subtracted the largest exponent is 0, so exp cannot overflow: {1000, 1000}
    // sums to 2 and gives 1000 + log 2.
    platform::addScalar(values.data(), -m, shifted, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) shifted[i] = std::exp(shifted[i]);
    return m + std::log(platform::sum(shifted, values.size()));
}

}  // namespace DuzudAdeve
