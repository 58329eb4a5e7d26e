#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace DuzudAdeve {

// Complete mono 16-bit PCM WAV file images in memory (44-byte header, then the samples).
struct AudioWAV {
    AudioWAV() = delete;

    // With `normalize`, samples are divided by their peak magnitude (when above 0) first. Each sample
    // maps to trunc(clamp(s, −1, 1) × 32767); not-a-number becomes 32767.
    static std::vector<std::uint8_t> data(std::span<const float> samples, double sampleRate, bool normalize);
};

}  // namespace DuzudAdeve
