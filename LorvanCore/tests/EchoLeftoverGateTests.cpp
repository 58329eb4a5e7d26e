#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "LorvanCore/Live/EchoLeftoverGate.h"

namespace LorvanCore {
namespace {

TEST(EchoLeftoverGate, LevelTest) {
    EchoLeftoverGate gate;
    EXPECT_TRUE(gate.isLeftover(0.005f, 0.01f, true));
    EXPECT_FALSE(gate.isLeftover(0.006f, 0.01f, true));
    EXPECT_TRUE(gate.levels().empty());  // never learns while the call is audible
    // A far end of exactly 0.003 is silence: learned, never a leftover.
    EXPECT_FALSE(gate.isLeftover(0.0001f, 0.003f, true));
    EXPECT_TRUE(gate.levels().empty());  // too quiet to learn
    EXPECT_FALSE(gate.isLeftover(0.02f, 0.003f, false));
    EXPECT_TRUE(gate.levels().empty());
    for (float level : {0.02f, 0.04f, 0.03f, 0.05f}) EXPECT_FALSE(gate.isLeftover(level, 0.0f, true));
    EXPECT_EQ(gate.userLevel(), 0.04f);
    EXPECT_TRUE(gate.isLeftover(0.0099f, 0.01f, true));
    EXPECT_FALSE(gate.isLeftover(0.0101f, 0.01f, true));
    for (int i = 0; i < 9; ++i) gate.isLeftover(0.1f + static_cast<float>(i) * 0.001f, 0.0f, true);
    ASSERT_EQ(gate.levels().size(), 12u);
    EXPECT_EQ(gate.levels().front(), 0.04f);  // the 13th pushed out the first
}

// A level that changes every 20 ms frame, so the contour varies.
std::vector<float> varyingFrames(std::size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<float> out;
    for (std::size_t f = 0; f < frames; ++f) {
        const float level = std::uniform_real_distribution(0.01f, 0.2f)(random);
        for (int i = 0; i < 320; ++i) out.push_back(i % 2 ? level : -level);
    }
    return out;
}

TEST(EchoLeftoverGate, ContourCorrelation) {
    const auto call = varyingFrames(100, 1);
    EXPECT_FALSE(EchoLeftoverGate::correlation(std::span(call).first(64 * 320), std::span(call).first(64 * 320)));
    const auto r = EchoLeftoverGate::correlation(std::span(call).first(65 * 320), std::span(call).first(65 * 320));
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, 1.0, 1e-9);
    // The microphone hears the call 200 ms (10 frames) later.
    std::vector<float> delayed(10 * 320, 0.0f);
    delayed.insert(delayed.end(), call.begin(), call.end() - 10 * 320);
    const auto atDelay = EchoLeftoverGate::correlation(delayed, call);
    ASSERT_TRUE(atDelay);
    EXPECT_NEAR(*atDelay, 1.0, 1e-9);
    EXPECT_TRUE(EchoLeftoverGate::followsFarEnd(delayed, call));
    EXPECT_FALSE(EchoLeftoverGate::followsFarEnd(varyingFrames(100, 2), call));
    // A silent call explains nothing; a steady microphone never correlates.
    const std::vector<float> quiet(100 * 320, 0.0029f);
    EXPECT_FALSE(EchoLeftoverGate::correlation(call, quiet));
    const std::vector<float> steady(100 * 320, 0.1f);
    EXPECT_EQ(EchoLeftoverGate::correlation(steady, call), 0.0);
}

}  // namespace
}  // namespace LorvanCore
