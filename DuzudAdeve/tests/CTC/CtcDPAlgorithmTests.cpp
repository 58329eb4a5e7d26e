#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "DuzudAdeve/ASR/CTC/CtcDPAlgorithm.h"

namespace {

using namespace DuzudAdeve;
using Detection = CtcDPAlgorithm::Detection;

constexpr float NEG = -std::numeric_limits<float>::max();

// T frames of `classes` values where the blank (the last class) dominates, with the given tokens
// planted at frames.
CtcLogProbs blankFrames(int frames, int classes) {
    CtcLogProbs out(static_cast<std::size_t>(frames), std::vector<float>(static_cast<std::size_t>(classes), -8.0f));
    for (auto& frame : out) frame.back() = -0.01f;
    return out;
}

void plant(CtcLogProbs& frames, int frame, int token, float value = -0.05f) {
    auto& f = frames[static_cast<std::size_t>(frame)];
    f[static_cast<std::size_t>(token)] = value;
    f.back() = -6.0f;
}

std::vector<Detection> spot(const CtcLogProbs& frames, const std::vector<int>& keyword, float minScore,
                            bool merge = true) {
    const auto listed = CtcDPAlgorithm::ctcWordSpotMultiple(frames, keyword, minScore, merge,
                                                            static_cast<int>(frames.front().size()) - 1);
    // The sweep over many keywords with reused tables agrees with the full tables, alone and beside
    // other keywords.
    CtcDPAlgorithm::Workspace workspace;
    const int blank = static_cast<int>(frames.front().size()) - 1;
    const std::vector<int> other{0};
    const auto alone = CtcDPAlgorithm::ctcWordSpotMultiple(frames, {{&keyword, minScore}}, merge, blank, workspace);
    EXPECT_EQ(alone, std::vector<std::vector<Detection>>{listed});
    const auto together = CtcDPAlgorithm::ctcWordSpotMultiple(frames, {{&other, -1e30f}, {&keyword, minScore}},
                                                              merge, blank, workspace);
    EXPECT_EQ(together[1], listed);
    EXPECT_EQ(together[0], CtcDPAlgorithm::ctcWordSpotMultiple(frames, other, -1e30f, merge, blank));
    return listed;
}

TEST(CtcDPAlgorithm, EmptyInputs) {
    const auto tables = CtcDPAlgorithm::fillDPTable(blankFrames(3, 4), {}, 3);
    ASSERT_EQ(tables.dp.size(), 4u);
    for (const auto& row : tables.dp) EXPECT_EQ(row, std::vector<float>{0.0f});
    EXPECT_TRUE(spot(blankFrames(3, 4), {}, -100).empty());
    EXPECT_TRUE(CtcDPAlgorithm::ctcWordSpotMultiple(CtcLogProbs{}, {1}, -100, true, 3).empty());
    // More tokens than frames.
    EXPECT_TRUE(spot(blankFrames(2, 4), {0, 1, 2}, -1000).empty());
}

TEST(CtcDPAlgorithm, Detections) {
    struct Case {
        const char* name;
        std::function<CtcLogProbs()> frames;
        std::vector<int> keyword;
        float minScore;
        std::vector<Detection> expected;
    };
    const Case cases[] = {
        {"one planted token",
         [] {
             auto f = blankFrames(12, 5);
             plant(f, 5, 2, -0.25f);
             return f;
         },
         {2}, -5, {{-0.25f, 5, 6}}},
        {"a single wildcard scores 0 everywhere and spans all",
         [] { return blankFrames(6, 5); }, {-1}, -1, {{0.0f, 0, 6}}},
        {"different tokens may follow each other directly",
         [] {
             auto f = blankFrames(10, 5);
             plant(f, 4, 1, -0.5f);
             plant(f, 5, 2, -0.5f);
             return f;
         },
         {1, 2}, -5, {{-0.5f, 4, 6}}},
        {"a repeated token needs a blank between its two frames",
         [] {
             auto f = blankFrames(10, 5);
             plant(f, 4, 1, -0.5f);
             plant(f, 5, 1, -0.5f);
             return f;
         },
         {1, 1}, -3, {}},
        {"the repeat with a blank between",
         [] {
             auto f = blankFrames(10, 5);
             plant(f, 4, 1, -0.5f);
             plant(f, 6, 1, -0.5f);
             return f;
         },
         {1, 1}, -3, {{(-0.5f - 0.5f - 0.01f) / 2, 4, 7}}},
        {"a score equal to the minimum is kept",
         [] {
             auto f = blankFrames(8, 5);
             plant(f, 3, 0, -2.0f);
             return f;
         },
         {0}, -2.0f, {{-2.0f, 3, 4}}},
        {"a hundredth below the minimum is dropped",
         [] {
             auto f = blankFrames(8, 5);
             plant(f, 3, 0, -2.01f);
             return f;
         },
         {0}, -2.0f, {}},
        {"a token outside the frames is never found",
         [] { return blankFrames(5, 5); }, {9}, -1e30f, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(spot(c.frames(), c.keyword, c.minScore), c.expected) << c.name;
}

TEST(CtcDPAlgorithm, WildcardsNeedABlankBetweenThem) {
    auto frames = blankFrames(2, 3);
    // Two frames: the two wildcards cannot sit side by side, so nothing completes before frame 3.
    EXPECT_EQ(CtcDPAlgorithm::fillDPTable(frames, {-1, -1}, 2).dp[2][2], NEG);
    frames = blankFrames(3, 3);
    EXPECT_NEAR(CtcDPAlgorithm::fillDPTable(frames, {-1, -1}, 2).dp[3][2], -0.01f, 1e-6);
    // A token may follow a wildcard directly.
    plant(frames, 1, 0, -0.5f);
    EXPECT_NEAR(CtcDPAlgorithm::fillDPTable(frames, {-1, 0}, 2).dp[2][2], -0.5f, 1e-6);
}

// A curve that rises, holds level for three rows and falls reports the last level row.
TEST(CtcDPAlgorithm, PlateauReportsItsLastRow) {
    CtcLogProbs frames(9, std::vector<float>{-100.0f, -2.0f});
    frames[2] = {-1.0f, -5.0f};
    frames[3] = {-100.0f, 0.0f};
    frames[4] = {-100.0f, 0.0f};
    // Rows 3, 4 and 5 hold -1; row 6 falls to -3.
    EXPECT_EQ(spot(frames, {0}, -50), (std::vector<Detection>{{-1.0f, 2, 3}}));
}

// Spans that touch merge into one with the better score's start; without merging both stay, in row
// order.
TEST(CtcDPAlgorithm, TouchingDetectionsMerge) {
    auto frames = blankFrames(40, 4);
    plant(frames, 10, 0, -0.05f);
    plant(frames, 19, 1, -0.05f);
    plant(frames, 20, 0, -0.04f);
    plant(frames, 29, 1, -0.04f);
    const float first = (-0.05f - 0.05f - 8 * 0.01f) / 2;
    const float second = (-0.04f - 0.04f - 8 * 0.01f) / 2;
    const auto separate = spot(frames, {0, 1}, -1, false);
    ASSERT_EQ(separate.size(), 2u);
    EXPECT_NEAR(separate[0].score, first, 1e-5);
    EXPECT_EQ(separate[0].startFrame, 10);
    EXPECT_EQ(separate[0].endFrame, 20);
    EXPECT_NEAR(separate[1].score, second, 1e-5);
    EXPECT_EQ(separate[1].startFrame, 20);
    EXPECT_EQ(separate[1].endFrame, 30);
    const auto merged = spot(frames, {0, 1}, -1, true);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].score, separate[1].score);
    EXPECT_EQ(merged[0].startFrame, 20);
    EXPECT_EQ(merged[0].endFrame, 30);
}

// Many keywords laid side by side in one sweep, of every length so their states end at every place of
// the rows, give each keyword what it gives alone: on random matrices with ragged frames, impossible
// values, ties, wildcards, repeated tokens and ids outside the frames.
TEST(CtcDPAlgorithm, ManyKeywordsInOneSweepEqualEachAlone) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-8.0f, 0.0f);
    CtcDPAlgorithm::Workspace workspace;
    for (int trial = 0; trial < 200; ++trial) {
        const int classes = 2 + static_cast<int>(random() % 6);
        const int blank = trial % 10 == 0 ? classes + 1 : classes - 1;
        CtcLogProbs logProbs(1 + random() % 30);
        for (auto& frame : logProbs) {
            const int count = trial % 4 == 0 ? static_cast<int>(random() % static_cast<unsigned>(classes + 1)) : classes;
            for (int c = 0; c < count; ++c) {
                const auto kind = random() % 20;
                frame.push_back(kind == 0   ? -std::numeric_limits<float>::infinity()
                                : kind == 1 ? std::round(value(random))
                                            : value(random));
            }
        }
        std::vector<std::vector<int>> keywords(1 + random() % 12);
        std::vector<CtcDPAlgorithm::SpotRequest> requests;
        for (auto& keyword : keywords) {
            const auto n = 1 + random() % 5;
            for (std::size_t i = 0; i < n; ++i) {
                const auto kind = random() % 8;
                keyword.push_back(kind == 0                ? -1
                                  : kind == 1              ? classes + 2
                                  : kind == 2 && i > 0     ? keyword.back()
                                                           : static_cast<int>(random() % static_cast<unsigned>(classes)));
            }
            requests.push_back({&keyword, -static_cast<float>(random() % 8)});
        }
        const bool merge = trial % 2 == 0;
        const auto together = CtcDPAlgorithm::ctcWordSpotMultiple(logProbs, requests, merge, blank, workspace);
        ASSERT_EQ(together.size(), keywords.size());
        for (std::size_t k = 0; k < keywords.size(); ++k)
            EXPECT_EQ(together[k], CtcDPAlgorithm::ctcWordSpotMultiple(logProbs, keywords[k], requests[k].minScore,
                                                                       merge, blank))
                << "trial " << trial << ", keyword " << k;
    }
}

// Every alignment of the keyword enumerated naively, as the oracle of the table filling.
struct Alignment {
    float score;
    int start;
    int last;  // one past the last non-blank frame
};

void enumerate(const CtcLogProbs& frames, const std::vector<int>& symbols, int blank, int frame, std::size_t state,
               float score, int start, int last, std::vector<Alignment>& out) {
    const std::size_t states = symbols.size();
    if (state + 2 >= states) out.push_back({score, start, last});  // at the last token or its blank
    if (frame >= static_cast<int>(frames.size())) return;
    const auto& values = frames[static_cast<std::size_t>(frame)];
    const auto emission = [&](std::size_t s) {
        const int symbol = symbols[s];
        return symbol == -2 ? values[static_cast<std::size_t>(blank)]
                            : symbol == -1 ? 0.0f : values[static_cast<std::size_t>(symbol)];
    };
    for (std::size_t next : {state, state + 1, state + 2}) {
        if (next >= states) continue;
        if (next == state + 2) {
            const int here = symbols[next];
            const int before = symbols[state];
            const bool allowed = here == -1 ? before != -1 : here >= 0 && before != -2 && before != here;
            if (!allowed) continue;
        }
        const int lastRow = symbols[next] == -2 ? last : frame + 1;
        enumerate(frames, symbols, blank, frame + 1, next, score + emission(next), start, lastRow, out);
    }
}

TEST(CtcDPAlgorithm, BestScoreEqualsTheBestOfAllAlignments) {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> value(-6.0f, 0.0f);
    int tieFree = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int frames = 1 + static_cast<int>(random() % 8);
        const int classes = 4;
        const int blank = classes - 1;
        CtcLogProbs logProbs(static_cast<std::size_t>(frames));
        for (auto& frame : logProbs)
            for (int c = 0; c < classes; ++c) frame.push_back(value(random));
        std::vector<int> keyword;
        const int n = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < n; ++i) keyword.push_back(static_cast<int>(random() % (classes)) - 1);  // -1 .. 2
        std::vector<int> symbols{-2};
        for (int token : keyword) {
            symbols.push_back(token);
            symbols.push_back(-2);
        }
        std::vector<Alignment> all;
        for (int start = 0; start < frames; ++start) {
            const auto& values = logProbs[static_cast<std::size_t>(start)];
            const float first = keyword[0] == -1 ? 0.0f : values[static_cast<std::size_t>(keyword[0])];
            enumerate(logProbs, symbols, blank, start + 1, 1, first, start, start + 1, all);
        }
        const auto tables = CtcDPAlgorithm::fillDPTable(logProbs, keyword, blank);
        float best = NEG;
        std::size_t bestRow = 0;
        for (std::size_t r = 0; r < tables.dp.size(); ++r)
            if (tables.dp[r][keyword.size()] > best) {
                best = tables.dp[r][keyword.size()];
                bestRow = r;
            }
        if (all.empty()) {
            EXPECT_EQ(best, NEG) << "trial " << trial;
            continue;
        }
        std::sort(all.begin(), all.end(), [](const Alignment& a, const Alignment& b) { return a.score > b.score; });
        EXPECT_NEAR(best, all[0].score, 1e-4) << "trial " << trial;
        if (all.size() > 1 && all[0].score - all[1].score < 1e-3) continue;
        ++tieFree;
        EXPECT_EQ(tables.backtrack[bestRow][keyword.size()], all[0].start) << "trial " << trial;
        EXPECT_EQ(tables.lastMatch[bestRow][keyword.size()], all[0].last) << "trial " << trial;
    }
    EXPECT_GT(tieFree, 100);
}

}  // namespace
