#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/Echo/ResidualEchoSuppressor.h"
#include "audio/tests/TestSignals.h"

namespace LorvanAudio {
namespace {

using testing::speechLike;
using testing::whiteNoise;

std::vector<float> runAll(ResidualEchoSuppressor& s, const std::vector<float>& error,
                          const std::vector<float>& estimate) {
    auto out = s.process(error, estimate);
    const std::vector<float> zeros(512, 0.0f);
    const auto flushed = s.process(zeros, zeros);
    out.insert(out.end(), flushed.begin(), flushed.end());
    out.resize(error.size());
    return out;
}

TEST(ResidualEchoSuppressor, OutputComesInHopsBehindTheInput) {
    struct Case {
        std::size_t given, first, afterFlush;
    };
    const Case cases[] = {{100, 0, 256},   {255, 0, 256},   {256, 0, 512},  {511, 0, 512},
                          {512, 256, 512}, {767, 256, 512}, {768, 512, 512}};
    for (const auto& c : cases) {
        ResidualEchoSuppressor s;
        const auto x = whiteNoise(c.given, 1, 0.1f);
        EXPECT_EQ(s.process(x, x).size(), c.first) << c.given;
        const std::vector<float> zeros(512, 0.0f);
        EXPECT_EQ(s.process(zeros, zeros).size(), c.afterFlush) << c.given;
    }
    ResidualEchoSuppressor s;
    EXPECT_THROW(s.process(std::vector<float>(3), std::vector<float>(4)), std::invalid_argument);
}

TEST(ResidualEchoSuppressor, NoEstimateIsTheIdentityAfterTheFadeIn) {
    const auto error = speechLike(8000, 2);
    const std::vector<float> estimate(error.size(), 0.0f);
    ResidualEchoSuppressor s;
    const auto out = runAll(s, error, estimate);
    // The first hop carries one window half only; the squared window halves sum to 1 afterwards,
    // which proves the transform pair's scale.
    for (std::size_t i = 256; i < out.size(); ++i) ASSERT_NEAR(out[i], error[i], 2e-6f) << i;
    for (std::size_t i = 0; i < 256; ++i) {
        const double w = 0.5 * (1 - std::cos(2 * M_PI * double(i) / 512));
        ASSERT_NEAR(out[i], error[i] * w, 2e-6) << i;
    }
    for (float g : s.previousGain()) EXPECT_EQ(g, 1.0f);
}

TEST(ResidualEchoSuppressor, SilentErrorGivesSilence) {
    ResidualEchoSuppressor s;
    const std::vector<float> error(4096, 0.0f);
    const auto out = runAll(s, error, speechLike(4096, 3));
    for (float x : out) ASSERT_EQ(x, 0.0f);
}

TEST(ResidualEchoSuppressor, EstimateEqualToErrorFallsTowardTheFloor) {
    const auto error = whiteNoise(512 + 256, 4, 0.2f);  // exactly two frames
    ResidualEchoSuppressor s;
    s.process(std::span(error).first(512), std::span(error).first(512));
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(s.previousGain()[i], 0.66f, 1e-6f) << i;
    s.process(std::span(error).subspan(512), std::span(error).subspan(512));
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(s.previousGain()[i], 0.456f, 1e-6f) << i;
    EXPECT_EQ(s.previousGain()[256], 1.0f);  // the 257th entry is never used
}

TEST(ResidualEchoSuppressor, TuningChangesTheGains) {
    const auto error = speechLike(6000, 5);
    // No over-subtraction: nothing is attenuated even when the estimate explains all the error.
    ResidualEchoSuppressor plain;
    plain.overSubtraction = 0;
    const auto out = runAll(plain, error, error);
    for (std::size_t i = 256; i < out.size(); ++i) ASSERT_NEAR(out[i], error[i], 2e-6f) << i;

    // A floor above 1 amplifies every bin, whatever the raw gain.
    EchoSettings settings;
    settings.floorGain = 2;
    ResidualEchoSuppressor loud(settings);
    EXPECT_EQ(loud.floorGain, 2.0f);
    loud.process(std::span(error).first(512), std::vector<float>(512, 0.0f));
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(loud.previousGain()[i], 1.4f, 1e-6f);

    ResidualEchoSuppressor shipped;
    EXPECT_EQ(shipped.overSubtraction, 2.0f);
    EXPECT_EQ(shipped.floorGain, 0.15f);
}

// Frames of digital silence on both streams (a muted microphone) teach the suppressor nothing: after 10 s of
// them it takes the next frames exactly as it would have without them.
TEST(ResidualEchoSuppressor, DigitalSilenceTeachesNothing) {
    const auto error = speechLike(16384, 8);
    const auto estimate = testing::plus(whiteNoise(16384, 9, 0.05f), std::vector<float>(error.begin(), error.end()));
    ResidualEchoSuppressor plain, muted;
    const auto first = std::span(error).first(8192), second = std::span(error).subspan(8192);
    const auto firstEstimate = std::span(estimate).first(8192), secondEstimate = std::span(estimate).subspan(8192);
    plain.process(first, firstEstimate);
    muted.process(first, firstEstimate);
    const std::vector<float> zeros(160000, 0.0f);
    // The frames that straddle the silence hold part of the signal: flush them through both.
    const std::vector<float> flush(512, 0.0f);
    plain.process(flush, flush);
    muted.process(flush, flush);
    muted.process(zeros, zeros);
    EXPECT_EQ(muted.previousGain(), plain.previousGain());
    EXPECT_EQ(muted.process(second, secondEstimate), plain.process(second, secondEstimate));
}

TEST(ResidualEchoSuppressor, BlockSizesDoNotChangeTheOutput) {
    const std::size_t n = 150000;  // long enough to compact the pending input
    const auto error = speechLike(n, 6);
    const auto estimate = testing::plus(whiteNoise(n, 7, 0.05f), std::vector<float>(error.begin(), error.end()));
    ResidualEchoSuppressor whole, pieces;
    const auto once = whole.process(error, estimate);
    std::vector<float> joined;
    const std::size_t sizes[] = {1, 511, 4096, 13, 256, 70001};
    std::size_t at = 0, k = 0;
    while (at < n) {
        const std::size_t count = std::min(sizes[k++ % 6], n - at);
        const auto out = pieces.process(std::span(error).subspan(at, count), std::span(estimate).subspan(at, count));
        joined.insert(joined.end(), out.begin(), out.end());
        at += count;
    }
    EXPECT_EQ(joined, once);
}

}  // namespace
}  // namespace LorvanAudio
