#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DuzudAdeve/Audio/AudioWAV.h"

using namespace DuzudAdeve;

namespace {
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
std::int16_t s16(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::int16_t v;
    std::memcpy(&v, &b[at], 2);
    return v;
}
std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& image) {
    std::vector<std::int16_t> out;
    for (std::size_t at = 44; at + 1 < image.size(); at += 2) out.push_back(s16(image, at));
    return out;
}
}  // namespace

TEST(AudioWAV, HeaderFieldsAndEmptyImage) {
    const auto image = AudioWAV::data({}, 24000, false);
    ASSERT_EQ(image.size(), 44u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
    EXPECT_EQ(u32(image, 4), 36u);
    EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(image, 16), 16u);
    EXPECT_EQ(s16(image, 20), 1);
    EXPECT_EQ(s16(image, 22), 1);
    EXPECT_EQ(u32(image, 24), 24000u);
    EXPECT_EQ(u32(image, 28), 48000u);
    EXPECT_EQ(s16(image, 32), 2);
    EXPECT_EQ(s16(image, 34), 16);
    EXPECT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data");
    EXPECT_EQ(u32(image, 40), 0u);

    const auto odd = AudioWAV::data(std::vector<float>(3, 0.0f), 22050.5, false);
    EXPECT_EQ(u32(odd, 24), 22050u);
    EXPECT_EQ(u32(odd, 28), 44101u);
    EXPECT_EQ(u32(odd, 4), 42u);
    EXPECT_EQ(u32(odd, 40), 6u);
}

TEST(AudioWAV, ConversionClipsTruncatesAndNormalises) {
    EXPECT_EQ(
        samplesOf(AudioWAV::data(std::vector<float>{-1.0f, -2.0f, 1.0f, 1.5f, 0.99999f, NAN, 0.5f}, 16000, false)),
        (std::vector<std::int16_t>{-32767, -32767, 32767, 32767, 32766, 32767, 16383}));
    EXPECT_EQ(samplesOf(AudioWAV::data(std::vector<float>{0.5f, -0.25f}, 16000, true)),
              (std::vector<std::int16_t>{32767, -16383}));
    EXPECT_EQ(samplesOf(AudioWAV::data(std::vector<float>{0.0f, -0.5f}, 16000, true)),
              (std::vector<std::int16_t>{0, -32767}));
    EXPECT_EQ(samplesOf(AudioWAV::data(std::vector<float>{0.0f, 0.0f}, 16000, true)),
              (std::vector<std::int16_t>{0, 0}));
}
