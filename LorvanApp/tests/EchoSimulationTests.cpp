/*
 * Pins the seeded generator and the room response to fixed figures, then compares roomEcho with a
 * slow sum written out here and tries fidelity on short signals. directEcho takes its taps from
 * roomResponse, so it checks how they are applied, while their values rest on the test of the
 * taps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "LorvanApp/CommandLine/EchoSimulation.h"

// The echo bench's room, random numbers and measures against values worked out apart from the code.

namespace {

using namespace LorvanApp::EchoSimulation;

TEST(EchoSimulation, RandomNumbersFollowTheSeededGenerator) {
    Random uniform(42);
    EXPECT_DOUBLE_EQ(uniform.uniform(), 0.5682303266439076);
    EXPECT_DOUBLE_EQ(uniform.uniform(), 0.2254634289477513);
    // Starts again from the same seed, because the uniform draws have already moved the first
    // generator on.
    Random normal(42);
    for (const float expected : {0.16326722502708435f, -0.908147931098938f, 0.8661075234413147f})
        EXPECT_FLOAT_EQ(normal.normal(), expected);
    Random noise(7);
    EXPECT_FLOAT_EQ(noise.normal(), 1.1431177854537964f);
    EXPECT_FLOAT_EQ(noise.normal(), -0.06308436393737793f);
}

TEST(EchoSimulation, RoomResponseHasItsPathsAndTail) {
    const auto& h = roomResponse();
    ASSERT_EQ(h.size(), 4000u);
    // Pairs of index and value. Those at 299 and 300 mark where the tail begins.
    const std::vector<std::pair<std::size_t, float>> taps{
        {0, 0.5f}, {1, 0}, {48, 0.25f}, {112, -0.18f}, {176, 0.12f}, {272, 0.09f}, {299, 0},
        {300, 0.003583465702831745f}, {301, -0.01991170458495617f}, {3999, -0.00025523334625177085f}};
    for (const auto& [k, value] : taps) EXPECT_FLOAT_EQ(h[k], value) << k;
}

// The echo as the direct sums define it: loudspeaker, drift, room, delay.
std::vector<float> directEcho(const std::vector<float>& y, const Scenario& scenario) {
    const std::size_t n = y.size();
    std::vector<double> speaker(n), drifted(n, 0.0);
    // Nearly linear for quiet samples and bounded by 1/1.8, about 0.556, so even an infinite input
    // stays finite.
    for (std::size_t i = 0; i < n; ++i) speaker[i] = std::tanh(1.8 * y[i]) / 1.8;
    const double r = 1 + scenario.driftPPM * 1e-6;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = r * static_cast<double>(i);
        const auto j = static_cast<std::size_t>(t);
        const double f = t - static_cast<double>(j);
        // Interpolates between neighbours: at 120 ppm, i = 4000 reads position 4000.48, that is
        // 0.52 of sample 4000 and 0.48 of 4001. With no right-hand neighbour the result is 0, as
        // for the last sample without drift.
        drifted[i] = j + 1 < n ? (1 - f) * speaker[j] + f * speaker[j + 1] : 0;
    }
    // Sixteen samples to the millisecond, so 100 ms is 1600. A delay of 2000 ms is 32000, beyond
    // the 5000 samples, and leaves the echo silent.
    const auto delay = static_cast<std::size_t>(scenario.delayMs * 16);
    std::vector<float> echo(n, 0.0f);
    for (std::size_t i = delay; i < n; ++i) {
        double sum = 0;
        // The bound on k keeps the unsigned index from wrapping below zero.
        for (std::size_t k = 0; k < roomTaps && k <= i - delay; ++k) sum += roomResponse()[k] * drifted[i - delay - k];
        echo[i] = static_cast<float>(sum);
    }
    return echo;
}

TEST(EchoSimulation, RoomEchoEqualsTheDirectConvolution) {
    Random random(3);
    std::vector<float> far(5000);
    for (auto& s : far) s = 0.3f * random.normal();
    // Samples past any loudspeaker's reach, which it clips to its limit.
    far[100] = 40;
    far[4500] = -1e6f;
    far[4501] = std::numeric_limits<float>::infinity();
    Scenario scenario;
    struct Case {
        double delayMs, driftPPM;
    };
    for (const Case c : {Case{100, 0}, Case{120, 120}, Case{0, -120}, Case{2000, 0}}) {
        scenario.delayMs = c.delayMs;
        scenario.driftPPM = c.driftPPM;
        const auto got = roomEcho(far, scenario);
        const auto expected = directEcho(far, scenario);
        ASSERT_EQ(got.size(), far.size());
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(double(got[i]) - expected[i]));
        EXPECT_LT(worst, 1e-5) << c.delayMs << " ms, " << c.driftPPM << " ppm";
    }
}

TEST(EchoSimulation, FidelityNeedsTheCancellersLagOfOutput) {
    const std::vector<float> near(600, 0.1f), far(600, 0.0f);
    // One sample short of the 512 of lag gives no result.
    EXPECT_FALSE(fidelity(std::vector<float>(511, 0.1f), near, far, 0));
    // The near end, alone, comes out as it went in, 512 samples late.
    std::vector<float> output(1112, 0.0f);
    // Halves every even sample, so the output is a damaged copy of the near end and not an exact
    // one.
    for (std::size_t i = 0; i < 600; ++i) output[i + 512] = near[i] * (i % 2 ? 1.0f : 0.5f);
    const auto kept = fidelity(output, near, far, 0);
    ASSERT_TRUE(kept);
    EXPECT_GT(kept->first, 0.8);
    EXPECT_EQ(kept->second, 0);
}

}  // namespace
