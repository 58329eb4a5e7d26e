/*
 * Fills a seed from the kernel's random source and turns bounded draws of the generator into
 * frames of Gaussian noise. flowNoise takes the draws in pairs and hands them to flowNoiseValue
 * with the square root of the temperature, so the same generator state and temperature give the
 * same frame.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/SeededRNG.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cmath>

#include "platform/foundation/PlatformError.h"

namespace DuzudAdeve {

std::uint64_t SeededRNG::randomSeed() {
    std::uint64_t seed = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&seed);
    std::size_t filled = 0;
    while (filled < sizeof seed) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes at the first unfilled byte.
        const ssize_t got = ::getrandom(bytes + filled, sizeof seed - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw platform::PlatformError::fromErrno(errno, "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return seed;
}

namespace PocketTtsSynthesizer {

float flowNoiseValue(std::uint32_t k1, std::uint32_t k2, float scale) {
    const float smallest = std::bit_cast<float>(std::uint32_t{1});  // keeps the logarithm finite at k1 = 0
    const float twoPi = std::bit_cast<float>(std::uint32_t{0x40C90FDA});
    const float u1 = static_cast<float>(k1) * 0x1p-24f + smallest;
    const float u2 = static_cast<float>(k2) * 0x1p-24f;
    const float r = std::sqrt(-2.0f * std::log(u1));
    const float c = std::cos(u2 * twoPi);
    return scale * (r * c);
}

std::array<float, 32> flowNoise(SeededRNG& rng, float temperature) {
    constexpr std::uint32_t bound = 16777217;  // 2^24 + 1: both ends of [0, 1] reachable
    const float scale = std::sqrt(temperature);
    std::array<float, 32> noise{};
    for (auto& value : noise) {
        // Two separate statements fix the order of the draws; as function arguments their
        // evaluation order would be unspecified.
        const auto k1 = rng.next(bound);
        const auto k2 = rng.next(bound);
        value = flowNoiseValue(k1, k2, scale);
    }
    return noise;
}

}  // namespace PocketTtsSynthesizer
}  // namespace DuzudAdeve
