#include <gtest/gtest.h>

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
