#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DuzudAdeve/src/ASR/SequenceMatcher.h"

using DuzudAdeve::SequenceMatch;
using DuzudAdeve::SequenceMatcher::findLongestCommonSubsequence;

TEST(SequenceMatcher, LongestCommonSubsequenceUnderEquality) {
    struct Case {
        std::string left, right;
        std::vector<SequenceMatch> expected;
    };
    const std::vector<Case> cases = {
        {"abc", "ac", {{0, 0, 1}, {2, 1, 1}}},
        {"ab", "ba", {{1, 0, 1}}},  // tie at the first mismatch steps back along the right sequence
        {"abc", "xyz", {}},
        {"abcd", "abcd", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}}},  // never merged into runs
        {"xaybz", "ab", {{1, 0, 1}, {3, 1, 1}}},
        {"", "ab", {}},
    };
    for (const Case& c : cases) {
        const std::vector<char> left(c.left.begin(), c.left.end());
        const std::vector<char> right(c.right.begin(), c.right.end());
        EXPECT_EQ(findLongestCommonSubsequence(left, right, [](char l, char r) { return l == r; }), c.expected)
            << c.left << " / " << c.right;
    }
}

TEST(SequenceMatcher, PredicateReceivesLeftElementFirst) {
    const std::vector<int> left{10, 20, 30};
    const std::vector<int> right{2, 3};
    const auto pairs = findLongestCommonSubsequence(left, right, [](int l, int r) { return l == r * 10; });
    EXPECT_EQ(pairs, (std::vector<SequenceMatch>{{1, 0, 1}, {2, 1, 1}}));
}

TEST(SequenceMatcher, CheapestAlignmentWeighsPairsAgainstLeavingElementsOut) {
    using DuzudAdeve::SequenceMatcher::findCheapestAlignment;
    // Numbers pair when at most 3 apart, at their distance.
    const auto distance = [](int l, int r) { return std::abs(l - r) <= 3 ? std::abs(l - r) : -1; };
    struct Case {
        std::vector<int> left, right;
        int unpairedCost;
        std::vector<SequenceMatch> expected;
    };
    const std::vector<Case> cases = {
        {{1, 5}, {4}, 2, {{1, 0, 1}}},                    // the nearer of two candidates
        {{0}, {3}, 1, {}},                                // a pair dearer than two left out is not made
        {{0}, {3}, 2, {{0, 0, 1}}},                       // ... and made once leaving out costs more
        {{10, 12, 14}, {12, 14, 16}, 2, {{1, 0, 1}, {2, 1, 1}}},  // exact twins over a shifted chain
        {{1, 2}, {}, 2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findCheapestAlignment(c.left, c.right, distance, c.unpairedCost), c.expected)
            << ::testing::PrintToString(c.left) << " / " << ::testing::PrintToString(c.right);
}
