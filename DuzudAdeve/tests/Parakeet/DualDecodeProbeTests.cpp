/*
 * Checks how decoded chunks of the layouts A, B and C become counts, mean confidences and ratios,
 * and which layout is then chosen. The choice rules run on metrics written by hand, apart from the
 * arithmetic that computes them. Log lines are compared as whole strings, number format included.
 */
#include <gtest/gtest.h>

#include <limits>

#include "DuzudAdeve/src/ASR/Parakeet/DualDecodeProbe.h"

using DuzudAdeve::ChunkToken;
using DuzudAdeve::DualDecodeProbe;
using Layout = DualDecodeProbe::Layout;

namespace {

// Tokens share one id and sit on consecutive frames, so whether two chunks match depends on their
// frames alone.
std::vector<ChunkToken> chunk(int count, float confidence, int firstFrame = 0, int id = 1) {
    std::vector<ChunkToken> out;
    for (int k = 0; k < count; ++k) out.push_back({id, firstFrame + k, confidence, 1});
    return out;
}

}  // namespace

// Without tokens the mean confidence is minus infinity and the ratios fall back to 1.0 instead of
// dividing by zero.
TEST(DualDecodeProbe, NoProbeChoosesAAndSaysSo) {
    const DualDecodeProbe probe;
    const auto metrics = probe.metrics(2.0);
    EXPECT_EQ(DualDecodeProbe::choose(metrics), Layout::A);
    EXPECT_EQ(DualDecodeProbe::logLine(metrics, Layout::A),
              "[dual-decode probe] A=(n=0, conf=-inf) B=(n=0, conf=-inf) C=(n=0, conf=-inf) B/A=1.0 C/A=1.0 "
              "C-agree=1.0 -> A");
}

TEST(DualDecodeProbe, ChoiceRules) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        DualDecodeProbe::Metrics metrics;
        Layout expected;
    };
    // Fields run in order: three counts, three confidences, B/A, C/A, C's agreement and whether C
    // takes part. The sum 0.80f + 0.03f is computed in float, which need not equal 0.83f, to land
    // on the edge itself.
    const std::vector<Case> cases = {
        {"B fewer tokens and surer", {20, 15, 20, 0.80f, 0.85f, 0.80f, 0.75f, 1.0f, 1.0f, true}, Layout::B},
        {"B not surer enough", {20, 15, 20, 0.80f, 0.8005f, 0.80f, 0.75f, 1.0f, 1.0f, true}, Layout::A},
        {"C at the confidence edge", {20, 20, 24, 0.80f, 0.80f, 0.80f + 0.03f, 1.0f, 1.2f, 0.8f, true}, Layout::C},
        {"C agreement too low", {20, 15, 24, 0.80f, 0.85f, 0.80f, 0.75f, 1.2f, 0.74f, true}, Layout::B},
        {"C off", {0, 0, 0, -inf, -inf, -inf, 1.0f, 1.2f, 0.8f, false}, Layout::A},
        {"B/A 0.5", {20, 10, 20, 0.5f, 0.99f, 0.5f, 0.5f, 1.0f, 1.0f, true}, Layout::A},
        {"B/A above 0.9", {20, 19, 20, 0.5f, 0.99f, 0.5f, 0.95f, 1.0f, 1.0f, true}, Layout::A},
    };
    for (const Case& c : cases) EXPECT_EQ(DualDecodeProbe::choose(c.metrics), c.expected) << c.name;
}

TEST(DualDecodeProbe, MetricsFromProbeChunks) {
    DualDecodeProbe probe;
    probe.a = {chunk(4, 0.5f, 100), chunk(2, 1.0f, 300)};
    probe.b = {chunk(3, 0.75f, 100)};
    // C echoes A's first chunk 12 frames late (within reach) and the second 14 late (out of reach).
    probe.c = {chunk(4, 0.5f, 112), chunk(2, 0.5f, 314)};
    const auto m = probe.metrics(2.0);
    EXPECT_EQ(m.nA, 6);
    EXPECT_EQ(m.nB, 3);
    EXPECT_EQ(m.nC, 6);
    // The mean is per token, not per chunk: (4 * 0.5 + 2 * 1.0) / 6.
    EXPECT_FLOAT_EQ(m.confA, 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(m.ratioB, 0.5f);
    EXPECT_FLOAT_EQ(m.ratioC, 1.0f);
    // Four of six tokens find a partner. That is below the 0.74 already rejected above, and B/A is
    // 0.5, so the choice stays A.
    EXPECT_FLOAT_EQ(m.agreementC, 4.0f / 6.0f);
    EXPECT_TRUE(m.compareC);
    EXPECT_EQ(DualDecodeProbe::logLine(m, DualDecodeProbe::choose(m)),
              "[dual-decode probe] A=(n=6, conf=0.6666667) B=(n=3, conf=0.75) C=(n=6, conf=0.5) B/A=0.5 C/A=1.0 "
              "C-agree=0.6666667 -> A");
}
