#include <gtest/gtest.h>

#include "ChunkTestSupport.h"

using DuzudAdeve::CaseVariantMap;
using DuzudAdeve::ChunkProcessor;
using DuzudAdeve::ChunkToken;
using DuzudAdeve::TokenIdSet;
using DuzudAdeve::TokenVocabulary;
using Tokens = std::vector<ChunkToken>;

namespace {

// (id, frame) pairs; confidence marks which list a token came from.
Tokens tokens(std::initializer_list<std::pair<int, int>> items, float confidence = 0.9f) {
    Tokens out;
    for (const auto& [id, frame] : items) out.push_back({id, frame, confidence, 1});
    return out;
}

std::vector<std::pair<int, int>> idsAndFrames(const Tokens& list) {
    std::vector<std::pair<int, int>> out;
    for (const ChunkToken& token : list) out.emplace_back(token.token, token.timestamp);
    return out;
}

const ChunkProcessor processor = makeChunkProcessor({});

}  // namespace

TEST(ChunkMerge, SpliceSafeIdsAreWordStartsAndPunctuation) {
    const TokenVocabulary vocabulary{{1, "\u2581the"}, {2, " b"}, {3, ","}, {4, "$"}, {5, "ple"}, {6, ""}, {7, "a,"}};
    EXPECT_EQ(ChunkProcessor::spliceSafeTokenIds(vocabulary), (TokenIdSet{1, 2, 3, 4}));
    EXPECT_EQ(ChunkProcessor::spliceSafeTokenIds({}), std::nullopt);
}

TEST(ChunkMerge, CaseVariantsMapToTheLowerCaseId) {
    const TokenVocabulary vocabulary{{1, "\u2581The"}, {2, "\u2581the"}, {3, "\u2581THE"},
                                     {4, "\u2581cat"}, {7, "\u2581OK"},  {5, "\u2581Ok"}};
    EXPECT_EQ(ChunkProcessor::caseVariantCanonicalIds(vocabulary),
              (CaseVariantMap{{1, 2}, {2, 2}, {3, 2}, {5, 5}, {7, 5}}));  // no lower-case piece: smallest id
    EXPECT_EQ(ChunkProcessor::caseVariantCanonicalIds({{1, "\u2581a"}, {2, "\u2581b"}}), std::nullopt);
    EXPECT_EQ(ChunkProcessor::caseVariantCanonicalIds({}), std::nullopt);
}

TEST(ChunkMerge, JoinsWithoutSpecialTables) {
    struct Case {
        const char* name;
        Tokens left, right;
        std::vector<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"left empty", {}, tokens({{1, 10}}), {{1, 10}}},
        {"right empty", tokens({{1, 10}}), {}, {{1, 10}}},
        {"no overlap in time, identical boundary tokens",
         tokens({{1, 10}, {2, 20}}),
         tokens({{2, 25}, {3, 30}}),
         {{1, 10}, {2, 20}, {2, 25}, {3, 30}}},
        {"identical lists",
         tokens({{1, 100}, {2, 105}, {3, 110}}),
         tokens({{1, 100}, {2, 105}, {3, 110}}),
         {{1, 100}, {2, 105}, {3, 110}}},
        {"short run falls back to the common subsequence",
         tokens({{1, 100}, {2, 101}, {3, 102}, {4, 103}, {5, 104}, {6, 105}}),
         tokens({{1, 100}, {9, 101}, {3, 102}, {9, 103}, {5, 104}, {9, 105}}),
         {{1, 100}, {2, 101}, {3, 102}, {4, 103}, {5, 104}, {9, 105}}},
        {"nothing in common: midpoint cut",
         tokens({{1, 100}, {2, 101}}),
         tokens({{3, 100}, {4, 101}}),
         {{1, 100}, {4, 101}}},
        {"same id 3 frames apart matches",
         tokens({{5, 109}, {8, 115}}),
         tokens({{5, 112}, {7, 113}, {9, 116}}),
         {{5, 109}, {7, 113}, {9, 116}}},
        {"same id 4 frames apart does not",
         tokens({{5, 108}, {8, 115}}),
         tokens({{5, 112}, {7, 113}, {9, 116}}),
         {{5, 108}, {9, 116}}},
        {"same id 1.04 s apart does not",
         tokens({{5, 100}, {8, 115}}),
         tokens({{5, 113}, {7, 114}, {9, 116}}),
         {{5, 100}, {9, 116}}},
        // A common token twice within a second: the right list's copy pairs with its own twin.
        {"a repeat pairs with its own copy",
         tokens({{1, 96}, {5, 100}, {7, 103}, {5, 108}}),
         tokens({{5, 108}, {9, 110}, {4, 114}}),
         {{1, 96}, {5, 100}, {7, 103}, {5, 108}, {9, 110}, {4, 114}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsAndFrames(processor.mergeChunks(c.left, c.right, std::nullopt, std::nullopt)), c.expected)
            << c.name;
}

TEST(ChunkMerge, MatchedTokensComeFromTheLeftList) {
    const Tokens left = tokens({{1, 100}, {2, 105}}, 0.5f);
    const Tokens right = tokens({{1, 101}, {2, 106}, {3, 110}}, 0.9f);
    const Tokens merged = processor.mergeChunks(left, right, std::nullopt, std::nullopt);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], left[0]);
    EXPECT_EQ(merged[1], left[1]);
    EXPECT_EQ(merged[2], right[2]);
}

TEST(ChunkMerge, CaseVariantsMatchOnlyWithTheMap) {
    const TokenVocabulary vocabulary{{1, "\u2581the"}, {2, "\u2581The"}, {3, "\u2581cat"}, {4, "\u2581sat"}};
    const Tokens left = tokens({{3, 98}, {1, 100}});
    const Tokens right = tokens({{3, 98}, {2, 100}, {4, 103}});
    EXPECT_EQ(idsAndFrames(processor.mergeChunks(left, right, std::nullopt,
                                                 ChunkProcessor::caseVariantCanonicalIds(vocabulary))),
              (std::vector<std::pair<int, int>>{{3, 98}, {1, 100}, {4, 103}}));
    EXPECT_EQ(idsAndFrames(processor.mergeChunks(left, right, std::nullopt, std::nullopt)),
              (std::vector<std::pair<int, int>>{{3, 98}, {2, 100}, {4, 103}}));
}

TEST(ChunkMerge, SeamWordIsTakenWholeFromTheRightList) {
    const TokenVocabulary vocabulary{{1, "\u2581the"}, {2, "\u2581exam"}, {3, "ple"},       {4, "s"},
                                     {5, "\u2581are"}, {6, "\u2581we"},   {7, "\u2581saw"}, {8, "\u2581good"}};
    const Tokens left = tokens({{6, 150}, {7, 180}, {1, 200}, {2, 205}, {3, 208}});
    const Tokens right = tokens({{1, 200}, {2, 205}, {3, 209}, {4, 211}, {5, 214}, {8, 220}});
    EXPECT_EQ(
        idsAndFrames(processor.mergeChunks(left, right, ChunkProcessor::spliceSafeTokenIds(vocabulary), std::nullopt)),
        (std::vector<std::pair<int, int>>{
            {6, 150}, {7, 180}, {1, 200}, {2, 205}, {3, 209}, {4, 211}, {5, 214}, {8, 220}}));
    // The right list begins inside the seam word and the left list ends at the match: the pieces
    // only the right list has are kept.
    const TokenVocabulary pieces{{1, "\u2581walk"}, {4, "s"}, {5, "\u2581are"}, {6, "\u2581we"}, {9, "ing"}};
    EXPECT_EQ(idsAndFrames(processor.mergeChunks(tokens({{6, 150}, {1, 200}, {4, 203}}),
                                                 tokens({{4, 203}, {9, 205}, {5, 208}}),
                                                 ChunkProcessor::spliceSafeTokenIds(pieces), std::nullopt)),
              (std::vector<std::pair<int, int>>{{6, 150}, {1, 200}, {4, 203}, {9, 205}, {5, 208}}));
    // Without the table the tail is appended right after the last match.
    EXPECT_EQ(idsAndFrames(processor.mergeChunks(left, right, std::nullopt, std::nullopt)),
              (std::vector<std::pair<int, int>>{
                  {6, 150}, {7, 180}, {1, 200}, {2, 205}, {3, 208}, {4, 211}, {5, 214}, {8, 220}}));
}

TEST(ChunkMerge, MidpointCutMovesToWordStarts) {
    // Left: a(100) b(190); right: c(185) e(195) d(300). A one-token left overlap forces the cut at 15.04 s.
    const Tokens left = tokens({{1, 100}, {2, 190}});
    const Tokens right = tokens({{3, 185}, {5, 195}, {4, 300}});
    struct Case {
        const char* name;
        std::optional<TokenIdSet> safe;
        std::vector<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"raw positions", std::nullopt, {{1, 100}, {5, 195}, {4, 300}}},
        {"b is a word start", TokenIdSet{1, 2, 4}, {{1, 100}, {4, 300}}},
        {"b continues a word: left kept whole", TokenIdSet{1, 4}, {{1, 100}, {2, 190}, {4, 300}}},
        {"no word start on the right: cut stays", TokenIdSet{1, 2}, {{1, 100}, {5, 195}, {4, 300}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsAndFrames(processor.mergeChunks(left, right, c.safe, std::nullopt)), c.expected) << c.name;
}

TEST(ChunkMerge, MonotonicTimestamps) {
    const Tokens fixed = ChunkProcessor::enforceMonotonicTimestamps(tokens({{1, 10}, {2, 8}, {3, 12}, {4, 11}}));
    EXPECT_EQ(idsAndFrames(fixed), (std::vector<std::pair<int, int>>{{1, 10}, {2, 10}, {3, 12}, {4, 12}}));
    EXPECT_TRUE(ChunkProcessor::enforceMonotonicTimestamps({}).empty());
}
