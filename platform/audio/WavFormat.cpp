/*
 * Builds mono 16-bit WAV data: header() lays out the fixed 44 bytes with sizes from sizeFields(),
 * and monoPcm16() puts the converted samples behind them. The two sample conversions differ in
 * scale, rounding and treatment of NaN, so they are not interchangeable.
 */
#include "platform/audio/WavFormat.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/LittleEndian.h"

namespace platform::wav {

SizeFields sizeFields(std::int64_t dataBytes) {
    constexpr std::int64_t max = 0xFFFFFFFF;
    // The RIFF size counts what follows its own field: 36 header bytes plus the samples. It
    // reaches the limit first: 4294967290 data bytes give a capped RIFF size but an exact data
    // size.
    return {static_cast<std::uint32_t>(std::min(dataBytes + 36, max)),
            static_cast<std::uint32_t>(std::min(dataBytes, max))};
}

std::array<std::uint8_t, headerSize> header(double sampleRate, std::int64_t dataBytes) {
    auto whole = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    std::array<std::uint8_t, headerSize> h{};
    const auto sizes = sizeFields(dataBytes);
    auto text = [&h](int at, const char* s) { std::copy(s, s + 4, h.begin() + at); };
    text(0, "RIFF");
    le::write32(&h[4], sizes.riff);
    text(8, "WAVE");
    text(12, "fmt ");
    le::write32(&h[16], 16);
    le::write16(&h[20], 1);  // PCM
    le::write16(&h[22], 1);  // mono
    le::write32(&h[24], whole(sampleRate));
    le::write32(&h[28], whole(2 * sampleRate));
    le::write16(&h[32], 2);
    le::write16(&h[34], 16);
    text(36, "data");
    le::write32(&h[40], sizes.data);
    return h;
}

std::int16_t pcm16Rounded(float s) {
    if (std::isnan(s)) return 0;
    const float scaled = s * 32768.0f;
    // Clipping comes before the conversion, since 1.0 scales to 32768, one more than 16 bits hold.
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(std::lrintf(scaled));
}

std::int16_t pcm16Truncated(float s) {
    if (std::isnan(s) || s >= 1.0f) return 32767;
    // The scale is 32767 on both sides, so -1 gives -32767 and -32768 never occurs. 0.5 gives
    // 16383 here, 16384 when rounded.
    return static_cast<std::int16_t>(std::max(s, -1.0f) * 32767.0f);
}

std::vector<std::uint8_t> monoPcm16(std::span<const float> samples, double sampleRate, Pcm16 mapping) {
    const auto dataBytes = static_cast<std::int64_t>(samples.size()) * 2;
    const auto head = header(sampleRate, dataBytes);
    std::vector<std::uint8_t> out(head.size() + static_cast<std::size_t>(dataBytes));
    std::copy(head.begin(), head.end(), out.begin());
    auto* at = out.data() + head.size();
    for (const float s : samples) {
        const auto v = mapping == Pcm16::rounded ? pcm16Rounded(s) : pcm16Truncated(s);
        le::write16(at, static_cast<std::uint16_t>(v));
        at += 2;
    }
    return out;
}

}  // namespace platform::wav
