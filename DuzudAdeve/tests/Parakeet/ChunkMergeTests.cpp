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

TEST(ChunkMerge, MatchedTokensKeepTheFramesOfTheChunkTheyLieDeeperIn) {
    // The overlap runs from frame 101 to 106: a pair before its middle comes from the left list,
    // one after it from the right list.
    const Tokens left = tokens({{1, 100}, {2, 105}}, 0.5f);
    const Tokens right = tokens({{1, 101}, {2, 106}, {3, 110}}, 0.9f);
    const Tokens merged = processor.mergeChunks(left, right, std::nullopt, std::nullopt);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], left[0]);
    EXPECT_EQ(merged[1], right[1]);
    EXPECT_EQ(merged[2], right[2]);
}

TEST(ChunkMerge, CaseVariantsMatchOnlyWithTheMap) {
    const TokenVocabulary vocabulary{{1, "\u2581the"}, {2, "\u2581The"}, {3, "\u2581cat"},
                                     {4, "\u2581sat"}, {5, "\u2581on"},  {6, "\u2581a"}};
    const Tokens left = tokens({{3, 96}, {1, 98}, {5, 101}});
    const Tokens right = tokens({{3, 96}, {2, 98}, {6, 99}, {5, 101}, {4, 104}});
    EXPECT_EQ(idsAndFrames(processor.mergeChunks(left, right, std::nullopt,
                                                 ChunkProcessor::caseVariantCanonicalIds(vocabulary))),
              (std::vector<std::pair<int, int>>{{3, 96}, {1, 98}, {6, 99}, {5, 101}, {4, 104}}));
    EXPECT_EQ(idsAndFrames(processor.mergeChunks(left, right, std::nullopt, std::nullopt)),
              (std::vector<std::pair<int, int>>{{3, 96}, {2, 98}, {6, 99}, {5, 101}, {4, 104}}));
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
                  {6, 150}, {7, 180}, {1, 200}, {2, 205}, {3, 209}, {4, 211}, {5, 214}, {8, 220}}));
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

namespace {

using Said = std::vector<std::pair<int, int>>;  // (id, frame) as spoken

// The spoken tokens in [from, to) as one chunk decodes them: those within four frames of the chunk's
// edge at `edge` moved by `shift` frames.
Tokens within(const Said& said, int from, int to, int edge, int shift) {
    Tokens out;
    for (const auto& [id, frame] : said)
        if (frame >= from && frame < to)
            out.push_back({id, std::abs(frame - edge) < 4 ? std::max(from, frame + shift) : frame, 0.9f, 1});
    return ChunkProcessor::enforceMonotonicTimestamps(std::move(out));
}

// Empty when the joined tokens are the spoken ones, once each, in order, each within a frame of
// where it was said; else the first departure.
std::string departure(const Tokens& joined, const Said& said) {
    for (std::size_t k = 0; k < std::max(joined.size(), said.size()); ++k) {
        const std::string got =
            k < joined.size() ? std::to_string(joined[k].token) + "@" + std::to_string(joined[k].timestamp) : "nothing";
        const std::string spoken =
            k < said.size() ? std::to_string(said[k].first) + "@" + std::to_string(said[k].second) : "nothing";
        if (k >= joined.size() || k >= said.size() || joined[k].token != said[k].first ||
            std::abs(joined[k].timestamp - said[k].second) > 1)
            return "token " + std::to_string(k) + ": said " + spoken + ", joined " + got;
    }
    return {};
}

}  // namespace

// A word said two or four times in a row, one to four frames apart, where two chunks overlap: every
// copy comes back once, whether the join falls between two copies or around them all, and whichever
// chunk decodes a frame early or late near its edge.
TEST(ChunkMerge, ARepeatedWordAtAJoinKeepsEveryCopy) {
    enum Join { rightStartsAfterTheFirstCopy, allCopiesInTheOverlap, leftEndsBeforeTheLastCopy };
    const std::pair<int, int> shifts[] = {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}};  // left, right
    for (int copies : {2, 4}) {
        for (int apart = 1; apart <= 4; ++apart) {
            // Two seconds of other words before, so the left chunk has far more of the overlap
            // than the two share.
            Said said;
            for (int k = 0; k < 20; ++k) said.emplace_back(20 + k, 90 + 2 * k);
            for (int c = 0; c < copies; ++c) said.emplace_back(6, 131 + c * apart);
            const int last = 131 + (copies - 1) * apart;
            for (int k = 0; k < 10; ++k) said.emplace_back(40 + k, last + 3 + 2 * k);
            for (Join join : {rightStartsAfterTheFirstCopy, allCopiesInTheOverlap, leftEndsBeforeTheLastCopy}) {
                const int leftTo = join == leftEndsBeforeTheLastCopy ? last : last + 6;
                const int rightFrom = join == rightStartsAfterTheFirstCopy ? 132 : 120;
                for (const auto& [leftShift, rightShift] : shifts) {
                    const Tokens joined = ChunkProcessor::enforceMonotonicTimestamps(processor.mergeChunks(
                        within(said, 0, leftTo, leftTo - 1, leftShift),
                        within(said, rightFrom, 1000, rightFrom, rightShift), std::nullopt, std::nullopt));
                    EXPECT_EQ(departure(joined, said), "")
                        << copies << " copies " << apart << " frames apart, join " << join << ", left shifted "
                        << leftShift << ", right shifted " << rightShift;
                }
            }
        }
    }
}

// Three-minute recordings full of repeated words ("the the", "no no no no"), cut as the long-audio
// path cuts them (15 s chunks overlapping by 2 s). Near its inner edges a chunk may decode a frame
// early or late and may miss the token right at the edge, as a decoder does without the context.
TEST(ChunkMerge, RecordingsFullOfRepeatsComeBackWhole) {
    constexpr int chunkFrames = 187, overlapFrames = 25, recordingFrames = 2250, edge = 4;
    int wrong = 0;
    std::string first;
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        std::uint32_t state = seed * 2654435761u + 99u;
        const auto next = [&](std::uint32_t bound) {
            state = state * 1664525u + 1013904223u;
            return static_cast<int>((state >> 8) % bound);
        };
        Said said;
        for (int frame = 0; frame < recordingFrames - 40;) {
            const int words = 4 + next(20);
            for (int w = 0; w < words && frame < recordingFrames - 20; ++w) {
                const int id = !said.empty() && w > 0 && next(10) < 3 ? said.back().first : next(15);
                const int times = next(20) == 0 ? 4 : 1;
                for (int t = 0; t < times; ++t) {
                    said.emplace_back(id, frame);
                    frame += 1 + next(3);
                }
            }
            frame += 6 + next(9);
        }
        Tokens joined;
        for (int start = 0; start < recordingFrames; start += chunkFrames - overlapFrames) {
            const int end = std::min(recordingFrames, start + chunkFrames);
            const int early = start > 0 ? next(3) - 1 : 0;
            const int late = end < recordingFrames ? next(3) - 1 : 0;
            const bool missesFirst = start > 0 && next(4) == 0;
            const bool missesLast = end < recordingFrames && next(4) == 0;
            Tokens chunk;
            for (const auto& [id, frame] : said) {
                if (frame < start || frame >= end) continue;
                const int shift = frame < start + edge ? early : frame >= end - edge ? late : 0;
                chunk.push_back({id, std::max(start, frame + shift), 0.9f, 1});
            }
            if (missesFirst && !chunk.empty() && chunk.front().timestamp <= start + 1) chunk.erase(chunk.begin());
            if (missesLast && !chunk.empty() && chunk.back().timestamp >= end - 2) chunk.pop_back();
            chunk = ChunkProcessor::enforceMonotonicTimestamps(std::move(chunk));
            joined = joined.empty() ? chunk : processor.mergeChunks(joined, chunk, std::nullopt, std::nullopt);
            if (end == recordingFrames) break;
        }
        const std::string why = departure(ChunkProcessor::enforceMonotonicTimestamps(joined), said);
        if (!why.empty() && wrong++ == 0) first = "seed " + std::to_string(seed) + ", " + why;
    }
    EXPECT_EQ(wrong, 0) << "recordings wrong of 100; first: " << first;
}
