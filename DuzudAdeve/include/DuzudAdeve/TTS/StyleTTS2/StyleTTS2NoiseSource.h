#pragma once
#include <cstdint>
#include <vector>

namespace DuzudAdeve {

// The style sampler's seeded Gaussian noise: each value costs two SplitMix64 steps (Box-Muller, cosine
// only). A seed of 0 stands for 0xDEADBEEFCAFEBABE. A value: copies draw independently.
class StyleTTS2NoiseSource {
public:
    explicit StyleTTS2NoiseSource(std::uint64_t seed);

    float nextGaussian();
    std::vector<float> nextGaussianArray(int count);
    std::uint64_t state() const { return state_; }

private:
    std::uint64_t state_;
};

}  // namespace DuzudAdeve
