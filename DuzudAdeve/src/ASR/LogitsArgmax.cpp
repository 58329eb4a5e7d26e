/*
 * Picks the highest-scoring id for each leading position of a score array. The public entry checks
 * rank, size and element type, then hands over to one template that walks the raw buffer with a
 * reader for that type. The checks have to come first, because the template indexes without bounds
 * tests.
 */
#include "DuzudAdeve/src/ASR/LogitsArgmax.h"

#include <cstdint>
#include <string>

#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve {

namespace {

// T is the stored element type and read turns it into a float, so half-precision scores are
// compared as floats and not by their bit patterns.
template <typename T, typename Read>
std::vector<int> argmaxOver(const platform::MultiArray& logits, int frames, Read read) {
    const auto* base = logits.dataPointer<T>();
    // Strides count elements. A dense [1, 4, 3] array has 3 and 1 here, so id 1 of position 2 is
    // at 2·3 + 1 = 7.
    const std::int64_t positions = logits.strides()[1];
    const std::int64_t step = logits.strides()[2];
    const std::int64_t width = logits.shape()[2];
    std::vector<int> best(static_cast<std::size_t>(frames), 0);
    for (int frame = 0; frame < frames; ++frame) {
        const T* row = base + frame * positions;
        float top = read(row[0]);
        for (std::int64_t v = 1; v < width; ++v) {
            const float value = read(row[v * step]);
            if (value > top) {
                top = value;
                best[static_cast<std::size_t>(frame)] = static_cast<int>(v);
            }
        }
    }
    return best;
}

}  // namespace

std::vector<int> LogitsArgmax::argmaxPerFrame(const platform::MultiArray& logits, int frames) {
    // Asking for nothing returns before the checks, so the array's shape does not matter then.
    if (frames <= 0) return {};
    if (logits.rank() != 3)
        throw ASRError::processingFailed("logits must have rank 3, got shape " + platform::describeShape(logits.shape()));
    if (logits.shape()[1] < frames)
        throw ASRError::processingFailed("logits hold " + std::to_string(logits.shape()[1]) + " positions, " +
                                         std::to_string(frames) + " were asked for");
    // The search reads entry 0 of a row before its loop, so an empty vocabulary has to be refused
    // here.
    if (logits.shape()[2] <= 0) throw ASRError::processingFailed("logits have no vocabulary entries");
    switch (logits.dataType()) {
        case platform::ArrayDataType::float32:
            return argmaxOver<float>(logits, frames, [](float v) { return v; });
        case platform::ArrayDataType::float16:
            return argmaxOver<std::uint16_t>(logits, frames, [](std::uint16_t v) { return platform::halfToFloat(v); });
        default:
            throw ASRError::processingFailed("logits of element type " +
                                             std::string(platform::dataTypeName(logits.dataType())) +
                                             " cannot be read as scores");
    }
}

}  // namespace DuzudAdeve
