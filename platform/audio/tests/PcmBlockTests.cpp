/*
 * Fills small sample blocks by hand in several formats and layouts, then compares the mono mix,
 * one extracted channel and the consistency check with known values.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/audio/PcmBlock.h"

using namespace platform;

TEST(PcmBlock, MixesEveryLayoutToTheChannelAverage) {
    // Two frames, three channels: frame 0 = (0.5, 0.25, -0.75), frame 1 = (1, 1, 1) in each layout.
    struct Case {
        SampleFormat format;
        bool interleaved;
    };
    for (const Case c : {Case{SampleFormat::float32, false}, Case{SampleFormat::float32, true},
                         Case{SampleFormat::int16, true}, Case{SampleFormat::int32, false}}) {
        // The trace number packs both case fields: the format's value times ten, plus 1 when
        // interleaved.
        SCOPED_TRACE(static_cast<int>(c.format) * 10 + c.interleaved);
        PcmBlock b = PcmBlock::make({c.format, c.interleaved, 3, 48000}, 2);
        const float values[2][3] = {{0.5f, 0.25f, -0.75f}, {0.5f, 0.5f, 0.5f}};
        for (int f = 0; f < 2; ++f)
            for (int ch = 0; ch < 3; ++ch) {
                // Interleaved data steps by frame, planar data by channel: frame 0 of channel 2 is
                // at index 2 interleaved, but at 2 * 2 + 0 = 4 planar.
                const std::size_t i = c.interleaved ? f * 3 + ch : ch * 2 + f;
                const float v = values[f][ch];
                if (c.format == SampleFormat::float32) b.data<float>()[i] = v;
                // 0.5 becomes 16384 here; a sample of 1.0 would become 32768, one more than int16
                // holds.
                if (c.format == SampleFormat::int16) b.data<std::int16_t>()[i] = static_cast<std::int16_t>(v * 32768);
                if (c.format == SampleFormat::int32)
                    b.data<std::int32_t>()[i] = static_cast<std::int32_t>(v * 2147483648.0);
            }
        ASSERT_TRUE(b.isConsistent());
        const auto mono = b.mixedToMono();
        ASSERT_EQ(mono.size(), 2u);
        // (0.5 + 0.25 - 0.75) / 3 = 0, so a mix that skipped a channel would show.
        EXPECT_NEAR(mono[0], 0.0f, 1e-6f);
        EXPECT_NEAR(mono[1], 0.5f, 1e-6f);
        EXPECT_FLOAT_EQ(b.channel(2)[0], -0.75f);
    }
}

TEST(PcmBlock, ConsistencyChecksShapeAndByteCount) {
    PcmBlock b = PcmBlock::mono(std::vector<float>{1, 2, 3}, 16000);
    EXPECT_TRUE(b.isConsistent());
    EXPECT_EQ(b.mixedToMono(), (std::vector<float>{1, 2, 3}));
    b.bytes.pop_back();
    EXPECT_FALSE(b.isConsistent());
    PcmBlock noChannels = PcmBlock::make({SampleFormat::float32, false, 0, 16000}, 4);
    EXPECT_FALSE(noChannels.isConsistent());
    PcmBlock badRate = PcmBlock::make({SampleFormat::float32, false, 1, 0}, 4);
    EXPECT_FALSE(badRate.isConsistent());
    // Zero frames still make a consistent block, unlike zero channels or a zero rate.
    EXPECT_TRUE(PcmBlock::make(PcmFormat::monoFloat(8000), 0).isConsistent());
}
