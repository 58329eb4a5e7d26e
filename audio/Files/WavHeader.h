#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/audio/LittleEndian.h"

namespace LorvanAudio {

// The 44-byte header of a mono 16-bit PCM WAV track, shared by the track writer.
inline constexpr std::int64_t kWavHeaderSize = 44;

struct WavSizeFields {
    std::uint32_t riff;
    std::uint32_t data;
};

// Sizes saturate at the 32-bit limit: a track past 4 GiB still reads to its end, as readers use the
// file's length when a size field cannot hold it.
inline WavSizeFields wavSizeFields(std::int64_t dataBytes) {
    constexpr std::int64_t max = 0xFFFFFFFF;
    return {static_cast<std::uint32_t>(dataBytes + 36 > max ? max : dataBytes + 36),
            static_cast<std::uint32_t>(dataBytes > max ? max : dataBytes)};
}

inline std::array<unsigned char, kWavHeaderSize> wavHeader(std::uint32_t sampleRate, std::int64_t dataBytes) {
    std::array<unsigned char, kWavHeaderSize> h{};
    const auto sizes = wavSizeFields(dataBytes);
    auto text = [&h](int at, const char* s) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(s[i]);
    };
    text(0, "RIFF");
    platform::le::write32(&h[4], sizes.riff);
    text(8, "WAVE");
    text(12, "fmt ");
    platform::le::write32(&h[16], 16);
    platform::le::write16(&h[20], 1);
    platform::le::write16(&h[22], 1);
    platform::le::write32(&h[24], sampleRate);
    platform::le::write32(&h[28], sampleRate * 2);
    platform::le::write16(&h[32], 2);
    platform::le::write16(&h[34], 16);
    text(36, "data");
    platform::le::write32(&h[40], sizes.data);
    return h;
}

// Rounds to the nearest step of 1/32768 and clips, so samples on that grid read back exactly.
// Not-a-number is written as silence.
inline std::int16_t pcm16FromFloat(float s) {
    if (std::isnan(s)) return 0;
    const float scaled = s * 32768.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(std::lrintf(scaled));
}

}  // namespace LorvanAudio
