#pragma once
#include <vector>

namespace DuzudAdeve {

// The package's small vector operations, in 32-bit floats.
namespace VDSPOperations {

// The vector times 1 / max(norm, 1e-12): a zero vector stays zero, an empty one is returned as it is.
std::vector<float> l2Normalize(const std::vector<float>& vector);
// m + ln Σ exp(x − m) with m the largest value; negative infinity for an empty list.
float logSumExp(const std::vector<float>& values);

}  // namespace VDSPOperations

}  // namespace DuzudAdeve
