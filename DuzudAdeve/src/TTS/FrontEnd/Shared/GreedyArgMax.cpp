/*
 * Scans one row of a logits array for its highest score, through a raw pointer for float32 and
 * through indexed reads for other types. Both paths start from minus infinity and compare
 * strictly, so they choose alike.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/Shared/GreedyArgMax.h"

#include <limits>
#include <vector>

namespace DuzudAdeve {

std::int64_t greedyArgMax(const platform::MultiArray& logits, std::int64_t row) {
    const auto& shape = logits.shape();
    const std::int64_t classes = shape.back();
    const auto& strides = logits.strides();
    const std::int64_t rank = static_cast<std::int64_t>(shape.size());
    std::int64_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    if (logits.dataType() == platform::ArrayDataType::float32) {
        // Strides count elements, not bytes, since they are added to a float pointer: with strides
        // {12, 4, 1}, row 2 starts at base + 8.
        const float* base = logits.dataPointer<float>() + row * strides[static_cast<std::size_t>(rank - 2)];
        const std::int64_t step = strides.back();
        for (std::int64_t j = 0; j < classes; ++j) {
            const float score = base[j * step];
            if (score > bestScore) {
                bestScore = score;
                best = j;
            }
        }
        return best;
    }
    // The indices before the row stay 0, so the first batch entry is read.
    std::vector<std::int64_t> at(shape.size(), 0);
    at[static_cast<std::size_t>(rank - 2)] = row;
    for (std::int64_t j = 0; j < classes; ++j) {
        at.back() = j;
        const double score = logits.value(at);
        if (score > bestScore) {
            bestScore = score;
            best = j;
        }
    }
    return best;
}

}  // namespace DuzudAdeve
