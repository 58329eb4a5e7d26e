#pragma once
#include <utility>
#include <vector>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve::StyleTTS2GlueOps {

// Matrices are flat row-major floats, C rows of N values.

// One frame count per token of [1, T, C] logits: the sum of their sigmoids, rounded half away from
// zero, at least 1. Read through the array's own strides. Throws StyleTTS2Error::invalidTensorShape
// ("duration_logits") for another rank or a sum that is not finite.
std::vector<int> roundDurations(const platform::MultiArray& logits);
// The staircase: T rows, one per token, of totalFrames columns, ones over each token's own frames.
std::pair<std::vector<float>, int> buildAlignmentMatrix(const std::vector<int>& durations);
// features (channels × realN) times alignment (realN × totalFrames).
std::vector<float> matmulAligned(const std::vector<float>& features, int channels, int realN,
                                 const std::vector<float>& alignment, int totalFrames);
std::vector<float> transposeLast2D(const std::vector<float>& x, int rows, int cols);
// Every channel one frame later, the first frame repeated and the last dropped.
std::vector<float> hifiganShift(const std::vector<float>& x, int channels, int frames);
// (ref128, s128): alpha weighs the predicted acoustic half, beta the predicted prosodic half, against
// the reference's.
std::pair<std::vector<float>, std::vector<float>> blendStyle(const std::vector<float>& sPred256,
                                                             const std::vector<float>& refS256, float alpha,
                                                             float beta);

}  // namespace DuzudAdeve::StyleTTS2GlueOps
