#pragma once
// The starting noise of the denoising loop and the conversions between flat values and model arrays.
// Private to the family.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

namespace Supertonic3LatentSampler {

using RandomSource = std::function<float()>;  // uniform in [0, 1)

struct NoisyLatent {
    std::vector<float> noisyLatent;  // (item, channel, frame), row-major
    std::vector<float> latentMask;   // (item, frame): 1 for speech frames
    int bsz = 0;
    int channels = 0;
    int length = 0;
};

// Gaussian noise (Box-Muller, u1 floored at 0.0001) for the longest duration, one latent frame per
// baseChunkSize x chunkCompress samples rounded up; frames past an item's own length are 0 and masked.
NoisyLatent sampleNoisyLatent(const std::vector<float>& durations, int sampleRate, int baseChunkSize,
                              int chunkCompress, int latentDim, const RandomSource& rng);
// lengths.size() rows of maxLen values, the first min(length, maxLen) of each 1.
std::vector<float> mask(const std::vector<int>& lengths, int maxLen);
// The kernel's random source, unseeded, read in blocks: 24 bits a value.
RandomSource systemRandomSource();

}  // namespace Supertonic3LatentSampler

namespace Supertonic3MultiArray {
// Throw Supertonic3Error::invalidTensorShape (stage "makeFloat32" / "makeInt32") when the values do not
// fill the shape.
platform::MultiArray makeFloat32(const std::vector<float>& values, const std::vector<std::int64_t>& shape);
platform::MultiArray makeInt32(const std::vector<std::int32_t>& values, const std::vector<std::int64_t>& shape);
// Every element as single precision, in row-major order.
std::vector<float> extractFloats(const platform::MultiArray& array);
}  // namespace Supertonic3MultiArray

}  // namespace DuzudAdeve
