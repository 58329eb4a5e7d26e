#pragma once
// The per-synthesis noise generator: xoshiro256** whose four words are the first four SplitMix64
// outputs of the seed, with Lemire's multiply-and-reject bounded draw. A copy continues the sequence
// on its own.
#include <array>
#include <cstdint>

#include "DuzudAdeve/src/TTS/SplitMix64.h"

namespace DuzudAdeve {

class SeededRNG {
public:
    explicit SeededRNG(std::uint64_t seed) {
        SplitMix64 seeding(seed);
        for (auto& word : state_) word = seeding.next();
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // A value in [0, upperBound); upperBound > 0.
    std::uint32_t next(std::uint32_t upperBound) {
        std::uint64_t m = static_cast<std::uint64_t>(static_cast<std::uint32_t>(next())) * upperBound;
        if (static_cast<std::uint32_t>(m) < upperBound) {
            const std::uint32_t threshold = (0u - upperBound) % upperBound;
            while (static_cast<std::uint32_t>(m) < threshold)
                m = static_cast<std::uint64_t>(static_cast<std::uint32_t>(next())) * upperBound;
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

    const std::array<std::uint64_t, 4>& state() const { return state_; }

    // A seed from the kernel's random source, for a caller that gives none.
    static std::uint64_t randomSeed();

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> state_{};
};

}  // namespace DuzudAdeve

namespace DuzudAdeve::PocketTtsSynthesizer {

// One frame's flow noise: Box–Muller (cosine branch) over two bounded draws per value, the logarithm's
// draw first, all in single precision; variance `temperature`.
std::array<float, 32> flowNoise(SeededRNG& rng, float temperature);
// One noise value from its two draws (each 0 to 2^24) and the square root of the temperature.
float flowNoiseValue(std::uint32_t k1, std::uint32_t k2, float scale);

}  // namespace DuzudAdeve::PocketTtsSynthesizer
