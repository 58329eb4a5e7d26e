#pragma once
// The best id at each position of a [1, positions, vocabulary] score array, shared by the one-pass
// recognisers. Private to the ASR area.
#include <vector>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

struct LogitsArgmax {
    // For each of the first `frames` positions the index of its largest value (the lowest index among
    // equal maxima). Values are read through the array's strides, so padded or transposed layouts give
    // the same answer as dense ones. Float32 and float16 scores are read; an array of rank other than 3,
    // fewer positions than `frames`, or another element type throws ASRError::processingFailed.
    static std::vector<int> argmaxPerFrame(const platform::MultiArray& logits, int frames);
};

}  // namespace DuzudAdeve
