/*
 * Checks the resampler on pure tones, whose length and frequency are known in advance, then
 * compares block-wise streaming with a single call and tries empty input and invalid rates.
 */
#include <gtest/gtest.h>

#include "platform/audio/Resampler.h"
#include "platform/dsp/testing/Tones.h"

using namespace platform;

TEST(Resampler, KeepsDurationAndPitch) {
    struct Case {
        double from, to;
    };
    for (const Case c : {Case{44100, 16000}, Case{48000, 16000}, Case{8000, 16000}, Case{16000, 22050}}) {
        SCOPED_TRACE(c.from);
        const auto tone = platform::testing::sineTone(1000, c.from, static_cast<std::size_t>(c.from));  // 1 s
        const auto out = Resampler::resample(tone, c.from, c.to);
        // One second goes in, so the output count should equal the target rate: 44100 samples
        // become about 16000, give or take 2.
        EXPECT_NEAR(static_cast<double>(out.size()), c.to, 2.0);
        EXPECT_NEAR(platform::testing::toneFrequency(out, c.to, 200), 1000.0, 1.0);
    }
}

TEST(Resampler, StreamingInBlocksMatchesOneShot) {
    const auto tone = platform::testing::sineTone(440, 48000, 48000);
    const auto whole = Resampler::resample(tone, 48000, 16000);
    Resampler r(48000, 16000);
    std::vector<float> pieces;
    for (std::size_t at = 0; at < tone.size(); at += 1000)
        r.process(std::span(tone).subspan(at, std::min<std::size_t>(1000, tone.size() - at)), pieces);
    // The stream must be finished before the comparison, so that pieces holds the whole output.
    r.finish(pieces);
    ASSERT_EQ(pieces.size(), whole.size());
    // The tolerance allows for rounding differences between the two paths.
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(pieces[i], whole[i], 1e-5f) << i;
}

TEST(Resampler, EmptyInputAndBadRates) {
    EXPECT_TRUE(Resampler::resample({}, 48000, 16000).empty());
    EXPECT_THROW(Resampler(0, 16000), std::invalid_argument);
    EXPECT_THROW(Resampler(16000, -1), std::invalid_argument);
}
