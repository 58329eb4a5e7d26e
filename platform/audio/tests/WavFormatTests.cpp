// The one WAV writer against the three it replaced (the recorder's streamed tracks, the speech package's
// file images, the cloud endpoint's upload), kept here as they were: the same samples and rates must
// give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/LittleEndian.h"
#include "platform/audio/WavFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The recorder's former header and sample mapping.
Bytes formerTrackHeader(std::uint32_t sampleRate, std::int64_t dataBytes) {
    constexpr std::int64_t max = 0xFFFFFFFF;
    const auto riff = static_cast<std::uint32_t>(dataBytes + 36 > max ? max : dataBytes + 36);
    const auto data = static_cast<std::uint32_t>(dataBytes > max ? max : dataBytes);
    Bytes h(44);
    auto text = [&h](int at, const char* s) { std::copy(s, s + 4, h.begin() + at); };
    text(0, "RIFF");
    platform::le::write32(&h[4], riff);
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
    platform::le::write32(&h[40], data);
    return h;
}
std::int16_t formerTrackSample(float s) {
    if (std::isnan(s)) return 0;
    const float scaled = s * 32768.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(std::lrintf(scaled));
}

void put(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putText(Bytes& out, const char* s) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(s[i]));
}

// The header the speech package's image and the cloud upload both built, field by field.
Bytes formerImageHeader(std::uint32_t rate, std::uint32_t byteRate, std::uint32_t dataBytes) {
    Bytes out;
    putText(out, "RIFF");
    put(out, 36 + dataBytes, 4);
    putText(out, "WAVE");
    putText(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, rate, 4);
    put(out, byteRate, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    putText(out, "data");
    put(out, dataBytes, 4);
    return out;
}

// The speech package's former file image (without its normalising, which stays in the package).
Bytes formerPackageImage(const std::vector<float>& samples, double sampleRate) {
    Bytes out = formerImageHeader(static_cast<std::uint32_t>(sampleRate), static_cast<std::uint32_t>(2 * sampleRate),
                                  static_cast<std::uint32_t>(samples.size() * 2));
    for (float s : samples) {
        const float v = s < 1.0f ? std::max(s, -1.0f) * 32767.0f : 32767.0f;
        put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2);
    }
    return out;
}

// The cloud upload's former image (it had no answer for not-a-number).
Bytes formerUpload(const std::vector<float>& samples, std::int64_t sampleRate) {
    const auto n = static_cast<std::uint32_t>(samples.size());
    Bytes out = formerImageHeader(static_cast<std::uint32_t>(sampleRate), static_cast<std::uint32_t>(sampleRate * 2),
                                  2 * n);
    for (float s : samples) {
        const auto v = s >= 1.0f ? std::int16_t{32767} : static_cast<std::int16_t>(std::max(s, -1.0f) * 32767.0f);
        put(out, static_cast<std::uint16_t>(v), 2);
    }
    return out;
}

// Edges of both mappings (clipping, the steps next to zero and full scale, halves that round either
// way) and a sweep through every step size.
std::vector<std::vector<float>> sampleSets() {
    std::vector<float> sweep;
    for (int i = 0; i < 4000; ++i) sweep.push_back(static_cast<float>(1.2 * std::sin(i * 0.013) * std::cos(i * 0.0007)));
    return {
        {},
        {-2.0f, -1.0f, -0.99999f, -0.5f, -1.0f / 32768, -0.5f / 32768, 0.0f, -0.0f, 0.5f / 32768, 1.5f / 32768,
         1e-7f, 0.25f, 0.49999f, 0.5f, 0.99997f, 0.99999f, 32767.0f / 32768, 1.0f, 1.5f, 1e30f, -1e30f},
        sweep,
    };
}

TEST(WavFormat, ImagesMatchTheFormerWritersByteForByte) {
    for (const auto& samples : sampleSets()) {
        for (const double rate : {8000.0, 16000.0, 22050.0, 44100.0, 48000.0}) {
            SCOPED_TRACE(::testing::Message() << samples.size() << " samples at " << rate);
            const auto truncated = platform::wav::monoPcm16(samples, rate, platform::wav::Pcm16::truncated);
            EXPECT_EQ(truncated, formerPackageImage(samples, rate));
            EXPECT_EQ(truncated, formerUpload(samples, static_cast<std::int64_t>(rate)));

            // The recorder writes its header, then blocks of samples after it.
            Bytes track = formerTrackHeader(static_cast<std::uint32_t>(rate), 2 * std::int64_t(samples.size()));
            for (const float s : samples) put(track, static_cast<std::uint16_t>(formerTrackSample(s)), 2);
            EXPECT_EQ(platform::wav::monoPcm16(samples, rate, platform::wav::Pcm16::rounded), track);
        }
    }
}

TEST(WavFormat, HeaderEdgesMatchTheFormerWriters) {
    // The package's images keep a fractional rate's fraction in the byte rate.
    const std::vector<float> three(3, 0.25f);
    EXPECT_EQ(platform::wav::monoPcm16(three, 22050.5, platform::wav::Pcm16::truncated),
              formerPackageImage(three, 22050.5));
    // Track sizes saturate past 4 GiB instead of wrapping.
    for (const std::int64_t dataBytes : {std::int64_t{0}, std::int64_t{0xFFFFFFFF} - 36, std::int64_t{0xFFFFFFFF} - 35,
                                         std::int64_t{0xFFFFFFFF}, std::int64_t{5'000'000'000}}) {
        SCOPED_TRACE(dataBytes);
        const auto header = platform::wav::header(48000, dataBytes);
        EXPECT_EQ(Bytes(header.begin(), header.end()), formerTrackHeader(48000, dataBytes));
    }
}

TEST(WavFormat, NotANumberIsSilenceOnTracksAndFullScaleInImages) {
    EXPECT_EQ(platform::wav::pcm16Rounded(NAN), formerTrackSample(NAN));
    EXPECT_EQ(platform::wav::pcm16Rounded(NAN), 0);
    const std::vector<float> nan{NAN};
    EXPECT_EQ(platform::wav::monoPcm16(nan, 16000, platform::wav::Pcm16::truncated), formerPackageImage(nan, 16000));
    EXPECT_EQ(platform::wav::pcm16Truncated(NAN), 32767);
}

}  // namespace
