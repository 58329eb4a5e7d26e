#pragma once
#include <cstdint>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

// The greedy choice among the scores of row `row` of logits [1, n, V]: the first index whose score is
// strictly greater than every one before it, so ties go to the lowest index and NaN is never chosen;
// 0 when no score beats minus infinity or V is 0.
std::int64_t greedyArgMax(const platform::MultiArray& logits, std::int64_t row);

}  // namespace DuzudAdeve
