#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxAlignmentAnalyzer.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxSampler.h"

namespace {

using DuzudAdeve::ChatterboxAlignmentAnalyzer;
using DuzudAdeve::SplitMix64;
namespace Sampler = DuzudAdeve::ChatterboxSampler;

constexpr float kSuppress = -32768.0f;
constexpr float kForce = 32768.0f;

// A row over `width` columns with its peak at `peak`.
std::vector<float> peakRow(int width, int peak, float height = 1.0f) {
    std::vector<float> row(static_cast<std::size_t>(width), 0.0f);
    row[static_cast<std::size_t>(peak)] = height;
    return row;
}

TEST(ChatterboxAlignmentAnalyzer, ShortTextsAreNeverHeldBack) {
    ChatterboxAlignmentAnalyzer analyzer(2, 7, 9);  // S = 5
    std::vector<float> logits(10, 1.0f);
    analyzer.step(logits, {peakRow(7, 2), peakRow(7, 2)}, 6561);
    EXPECT_EQ(logits[9], 1.0f);
    EXPECT_EQ(analyzer.alignment.size(), 2u);
}

TEST(ChatterboxAlignmentAnalyzer, FirstCallKeepsColumnZeroOnlyAndHoldsTheEndBack) {
    ChatterboxAlignmentAnalyzer analyzer(1, 21, 30);  // S = 20
    std::vector<float> logits(31, 0.5f);
    analyzer.step(logits, {peakRow(21, 9), peakRow(20, 15)}, 6561);  // the second row is short: zero-extended
    ASSERT_EQ(analyzer.alignment.size(), 2u);
    for (const auto& row : analyzer.alignment) {
        ASSERT_EQ(row.size(), 20u);
        for (float v : row) EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(analyzer.textPosition, 0);
    EXPECT_EQ(logits[30], kSuppress);
    EXPECT_EQ(logits[29], 0.5f);
    EXPECT_EQ(analyzer.currFramePos, 1);
}

TEST(ChatterboxAlignmentAnalyzer, JumpsOfThePositionAreBounded) {
    struct Case {
        int to;
        int expected;
    };
    for (const Case c : {Case{17, 10}, Case{16, 16}, Case{7, 7}, Case{6, 10}}) {
        ChatterboxAlignmentAnalyzer analyzer(0, 40, 50);
        analyzer.currFramePos = 30;  // far enough that the mask leaves the columns open
        analyzer.textPosition = 10;
        std::vector<float> logits(51, 0.0f);
        analyzer.step(logits, {peakRow(40, c.to)}, 100);
        EXPECT_EQ(analyzer.textPosition, c.expected) << c.to;
    }
}

// Completion is first seen without testing any row; later rows that linger on the last tokens
// force the end once their sum reaches the long-tail threshold.
TEST(ChatterboxAlignmentAnalyzer, CompletionThenTheLongTailForcesTheEnd) {
    ChatterboxAlignmentAnalyzer analyzer(0, 10, 12);
    analyzer.currFramePos = 20;
    analyzer.textPosition = 6;
    std::vector<float> logits(13, 0.0f);
    analyzer.step(logits, {peakRow(10, 7, 3.0f)}, 100);
    EXPECT_TRUE(analyzer.complete);
    EXPECT_EQ(analyzer.completedAt, 1);
    EXPECT_EQ(logits[12], 0.0f);  // neither held back (7 >= S - 3) nor forced

    int steps = 0;
    while (logits[12] != kForce && steps < 10) {
        std::fill(logits.begin(), logits.end(), 0.0f);
        analyzer.step(logits, {peakRow(10, 9, 1.0f)}, 101 + steps);
        ++steps;
    }
    EXPECT_EQ(steps, 5);  // the tail on column 9 reaches 5.0 at the fifth row after completion
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(logits[i], kSuppress);
}

TEST(ChatterboxAlignmentAnalyzer, RepeatedTokensForceTheEndEvenBeforeCompletion) {
    ChatterboxAlignmentAnalyzer analyzer(0, 30, 40);
    std::vector<float> logits(41, 0.0f);
    analyzer.step(logits, {peakRow(30, 0), peakRow(30, 0)}, 6561);
    analyzer.step(logits, {peakRow(30, 1)}, 12);
    EXPECT_EQ(logits[40], kSuppress);
    analyzer.step(logits, {peakRow(30, 2)}, 12);
    EXPECT_FALSE(analyzer.complete);
    EXPECT_EQ(analyzer.generatedTokens, (std::vector<int>{6561, 12, 12}));
    EXPECT_EQ(logits[40], kForce);
    EXPECT_EQ(logits[0], kSuppress);

    for (int t = 0; t < 10; ++t) analyzer.step(logits, {peakRow(30, 2)}, t);
    EXPECT_EQ(analyzer.generatedTokens, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ChatterboxAlignmentAnalyzer, MalformedRowsAreRefusedBeforeAnyChange) {
    ChatterboxAlignmentAnalyzer analyzer(34, 60, 6562);
    std::vector<float> logits(8194, 0.0f);
    EXPECT_THROW(analyzer.step(logits, {}, 6561), DuzudAdeve::ChatterboxError);
    EXPECT_THROW(analyzer.step(logits, {std::vector<float>(33, 0.0f)}, 6561), DuzudAdeve::ChatterboxError);
    EXPECT_TRUE(analyzer.alignment.empty());
    EXPECT_EQ(analyzer.currFramePos, 0);
}

// Golden values from a Python run of the same steps.
TEST(ChatterboxSampler, GeneratorAndNoiseMatchTheReference) {
    SplitMix64 zero(0);
    EXPECT_EQ(zero.next(), 0xe220a8397b1dcdafull);
    EXPECT_EQ(zero.next(), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(zero.next(), 0x06c45d188009454full);
    SplitMix64 one(1);
    EXPECT_EQ(one.next(), 0x910a2dec89025cc1ull);
    EXPECT_EQ(one.next(), 0xbeeb8da1658eec67ull);

    SplitMix64 noise(5);
    for (float expected : {0.01997910626232624f, 1.3856395483016968f, -1.3376260995864868f, -0.17012383043766022f})
        EXPECT_FLOAT_EQ(Sampler::gaussian(noise), expected);
    SplitMix64 phases(5);
    for (float expected : {-0.7114572525024414f, 1.5852913856506348f, -1.6794377565383911f})
        EXPECT_FLOAT_EQ(Sampler::phase(phases), expected);
    std::vector<float> filled(4);
    SplitMix64 again(5);
    Sampler::fillGaussian(filled.data(), filled.size(), again);
    EXPECT_FLOAT_EQ(filled[3], -0.17012383043766022f);
    EXPECT_EQ(again.state(), noise.state());
}

TEST(ChatterboxSampler, DrawsMatchTheReferenceForEachStageSetting) {
    const std::vector<float> row{1.0f, 2.0f, 0.5f, -1.0f, 3.0f, 0.0f, 2.5f, -2.0f};
    struct Settings {
        float temperature, penalty, minP, topP;
    };
    const Settings settings[] = {{1, 1, 0, 1}, {0.8f, 2, 0.05f, 1}, {0.8f, 2, 0.05f, 0.9f}, {1.3f, 1, 0, 0.5f}};
    const std::pair<std::uint64_t, std::vector<int>> expected[] = {
        {0, {6, 4, 0, 6}}, {1, {4, 5, 6, 4}}, {7, {4, 0, 6, 4}}};
    for (const auto& [seed, tokens] : expected) {
        SplitMix64 rng(seed);
        std::vector<int> drawn;
        for (const Settings& s : settings) {
            std::vector<float> logits = row;
            drawn.push_back(Sampler::sample(logits, {6, 6, 4, 1}, s.temperature, s.penalty, s.minP, s.topP, rng));
        }
        EXPECT_EQ(drawn, tokens) << seed;
        SplitMix64 counted(seed);
        for (int i = 0; i < 4; ++i) (void)counted.next();
        EXPECT_EQ(rng.state(), counted.state()) << "one draw per token";
    }
}

// The uniform a seed's first draw gives.
double firstUniform(std::uint64_t seed) {
    SplitMix64 probe(seed);
    return probe.nextUnit();
}

TEST(ChatterboxSampler, FiltersAndTheWalk) {
    // The penalty: each distinct id once, by sign.
    std::vector<float> logits{-4.0f, 4.0f, 1.0f};
    SplitMix64 rng(3);
    (void)Sampler::sample(logits, {0, 1, 1, 1}, 1.0f, 2.0f, 0.0f, 1.0f, rng);
    EXPECT_EQ(logits, (std::vector<float>{-8.0f, 2.0f, 1.0f}));

    // Temperature 0 scales by the floor's inverse and picks the largest logit.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        std::vector<float> close{1.0f, 1.001f, 0.999f};
        SplitMix64 r(seed);
        EXPECT_EQ(Sampler::sample(close, {}, 0.0f, 1.0f, 0.0f, 1.0f, r), 1);
        EXPECT_NEAR(close[1], 1001000.0f, 1.0f);
    }

    // A forced end draws the end token whatever the draw.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        std::vector<float> forced(8194, kSuppress);
        forced[6562] = kForce;
        SplitMix64 r(seed);
        EXPECT_EQ(Sampler::sample(forced, {6561, 5}, 0.8f, 2.0f, 0.05f, 1.0f, r), 6562);
    }

    // Min-p 0.05 under a top of 0.6 drops what is below 0.03; top-p 0.9 keeps 0.5, 0.3 and 0.15.
    // With probabilities given as log values the softmax returns them; the draw then shows which
    // survive: no seed ever picks a removed token, and some seed picks each kept one.
    auto survivors = [](const std::vector<float>& p, float minP, float topP) {
        std::set<int> picked;
        for (std::uint64_t seed = 0; seed < 400; ++seed) {
            std::vector<float> logits;
            for (float v : p) logits.push_back(std::log(v));
            SplitMix64 r(seed);
            picked.insert(Sampler::sample(logits, {}, 1.0f, 1.0f, minP, topP, r));
        }
        return picked;
    };
    EXPECT_EQ(survivors({0.6f, 0.029f, 0.031f, 0.34f}, 0.05f, 1.0f), (std::set<int>{0, 2, 3}));
    EXPECT_EQ(survivors({0.05f, 0.3f, 0.5f, 0.15f}, 0.0f, 0.9f), (std::set<int>{1, 2, 3}));

    // The walk: with p = (0.25, 0, 0.75) a draw below 0.25 picks 0 and one above picks 2; the zero in
    // between is never picked.
    int low = 0, high = 0;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        std::vector<float> logits{std::log(0.25f), -1e30f, std::log(0.75f)};
        SplitMix64 r(seed);
        const int token = Sampler::sample(logits, {}, 1.0f, 1.0f, 0.0f, 1.0f, r);
        const double u = firstUniform(seed);
        EXPECT_EQ(token, u <= 0.25 ? 0 : 2) << u;
        (token == 0 ? low : high)++;
    }
    EXPECT_GT(low, 20);
    EXPECT_GT(high, 100);
    // An empty row still takes its one draw and gives 0.
    std::vector<float> empty;
    SplitMix64 r(0);
    EXPECT_EQ(Sampler::sample(empty, {}, 0.8f, 2.0f, 0.05f, 0.9f, r), 0);
    EXPECT_EQ(r.state(), 0x9E3779B97F4A7C15ull);
}

}  // namespace
