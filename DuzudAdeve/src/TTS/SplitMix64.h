#pragma once
// The package's seeded random generator: one 64-bit state word set to the seed, advanced by the
// published SplitMix64 step. Each engine turns its draws into numbers its own way.
#include <cstdint>

namespace DuzudAdeve {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A double in [0, 1) from the top 53 bits of the next draw.
    double nextUnit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    std::uint64_t state() const { return state_; }

private:
    std::uint64_t state_;
};

}  // namespace DuzudAdeve
