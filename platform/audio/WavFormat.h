#pragma once
// The one WAV writer: mono 16-bit PCM files, as a whole image in memory or as a header that a streaming
// writer patches as its track grows.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::wav {

inline constexpr std::int64_t headerSize = 44;

struct SizeFields {
    std::uint32_t riff;
    std::uint32_t data;
};

// Sizes saturate at the 32-bit limit: a track past 4 GiB still reads to its end, as readers use the
// file's length when a size field cannot hold it.
SizeFields sizeFields(std::int64_t dataBytes);

// A fractional rate is stored whole; its byte rate is twice the rate, truncated (22050.5 gives 44101).
std::array<std::uint8_t, headerSize> header(double sampleRate, std::int64_t dataBytes);

// Rounds to the nearest step of 1/32768 and clips, so samples on that grid read back exactly;
// not-a-number is silence. The recorder's tracks use it.
std::int16_t pcm16Rounded(float sample);
// trunc(clamp(s, −1, 1) × 32767); not-a-number is full scale. What the recognisers and the cloud
// endpoint were always sent, kept so their inputs stay the same bytes.
std::int16_t pcm16Truncated(float sample);

enum class Pcm16 { rounded, truncated };

// The complete file: header, then the samples.
std::vector<std::uint8_t> monoPcm16(std::span<const float> samples, double sampleRate, Pcm16 mapping);

}  // namespace platform::wav
