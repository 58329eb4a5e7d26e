#pragma once
// The synthesizer's starting noise: standard Gaussian values from the package's SplitMix64, two draws
// a value (Box-Muller's cosine output), seed 0 standing for 0xDEADBEEFCAFEBABE.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

#include "DuzudAdeve/src/TTS/SplitMix64.h"

namespace DuzudAdeve {

inline void fillLuxTtsNoise(std::uint64_t seed, std::span<float> values) {
    SplitMix64 generator(seed == 0 ? 0xDEADBEEFCAFEBABEULL : seed);
    constexpr double smallestNormal = 2.2250738585072014e-308;
    for (auto& value : values) {
        double a = generator.nextUnit();
        double b = generator.nextUnit();
        if (a == 0) a = smallestNormal;
        if (b == 0) b = smallestNormal;
        value = static_cast<float>(std::sqrt(-2.0 * std::log(a)) * std::cos(2.0 * std::numbers::pi * b));
    }
}

}  // namespace DuzudAdeve
