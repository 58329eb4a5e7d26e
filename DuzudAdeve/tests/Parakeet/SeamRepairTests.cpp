/*
 * Pins down how ChunkProcessor tidies and measures the seams between chunks. The collapse cases
 * pass it short token lists and compare the surviving ids and frames, while the gap cases pass it
 * synthetic samples and check the adaptive loudness threshold and the seconds of speech counted in
 * 1280-sample frames. The cases share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "ChunkTestSupport.h"

using DuzudAdeve::ChunkProcessor;
using DuzudAdeve::ChunkToken;
using DuzudAdeve::TokenVocabulary;
using Tokens = std::vector<ChunkToken>;

namespace {

// A piece that starts with the word-boundary mark opens a new word; one without it, such as 7,
// continues the word before, so 8 and 7 together form one word.
const TokenVocabulary kVocabulary{
    {1, "\u2581the"}, {2, "\u2581The"}, {3, "\u2581end."}, {4, "\u2581End."},          {5, "\u2581,"},
    {6, "\u2581Wor"}, {7, "ld"},        {8, "\u2581wor"},  {9, "\u2581\u00c9t\u00e9"}, {10, "\u2581\u00e9t\u00e9"},
    {11, "\u25811"}};

std::vector<std::pair<int, int>> collapse(std::initializer_list<std::pair<int, int>> items) {
    Tokens list;
    for (const auto& [id, frame] : items) list.push_back({id, frame, 0.9f, 1});
    std::vector<std::pair<int, int>> out;
    for (const ChunkToken& t : makeChunkProcessor({}).collapseSeamWordDuplicates(list, kVocabulary))
        out.emplace_back(t.token, t.timestamp);
    return out;
}

}  // namespace

TEST(SeamWordCollapse, KeepsTheLowerCaseVariantOfCloseNeighbours) {
    using Pairs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(collapse({{1, 100}, {2, 110}}), (Pairs{{1, 100}}));
    EXPECT_EQ(collapse({{2, 100}, {1, 110}}), (Pairs{{1, 110}}));
    EXPECT_EQ(collapse({{1, 100}, {1, 110}}), (Pairs{{1, 100}, {1, 110}}));  // same piece twice
    EXPECT_EQ(collapse({{1, 100}, {2, 125}}), (Pairs{{1, 100}}));            // 25 frames: still close
    EXPECT_EQ(collapse({{1, 100}, {2, 126}}), (Pairs{{1, 100}, {2, 126}}));  // 26 frames: too far
    EXPECT_EQ(collapse({{3, 100}, {4, 105}}), (Pairs{{3, 100}, {4, 105}}));  // the first ends a sentence
    // The comma piece stands between the two variants, so they are not neighbours and both stay
    // although only ten frames separate them.
    EXPECT_EQ(collapse({{1, 100}, {5, 105}, {2, 110}}), (Pairs{{1, 100}, {5, 105}, {2, 110}}));
    EXPECT_EQ(collapse({{8, 100}, {7, 102}, {6, 110}, {7, 112}}), (Pairs{{8, 100}, {7, 102}}));  // whole words
    EXPECT_EQ(collapse({{9, 100}, {10, 104}}), (Pairs{{10, 104}}));                              // beyond ASCII
    EXPECT_EQ(collapse({{1, 100}}), (Pairs{{1, 100}}));
}

TEST(SeamWordCollapse, EmptyVocabularyChangesNothing) {
    const Tokens list{{1, 100, 0.9f, 1}, {2, 110, 0.9f, 1}};
    EXPECT_EQ(makeChunkProcessor({}).collapseSeamWordDuplicates(list, {}), list);
}

TEST(SeamGapSpeech, AdaptiveThresholdIsClampedPercentile) {
    struct Case {
        std::vector<float> samples;
        float expected;
    };
    // Ten frames, the first two then silenced. The expected 0.006 lies between the bounds 0.0005
    // and 0.008, so this row shows a value that was not clamped.
    std::vector<float> mostlyQuiet = loud(12800, 0.02f);
    silence(mostlyQuiet, 0, 2560);  // digitally silent frames are not counted
    const std::vector<Case> cases = {
        {std::vector<float>(12800), 0.008f}, {loud(12800, 0.5f), 0.008f},
        {loud(12800, 0.001f), 0.0005f},      {mostlyQuiet, 0.006f},
        {loud(1000, 0.5f), 0.008f},  // no whole frame
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(makeChunkProcessor(c.samples).adaptiveSpeechRmsThreshold(), c.expected);
}

TEST(SeamGapSpeech, CountsWholeFramesAboveTheThreshold) {
    std::vector<float> samples(18 * 1280 + 500);
    const std::vector<float> speech = loud(7 * 1280);
    std::copy(speech.begin(), speech.end(), samples.begin() + 5 * 1280);
    std::fill(samples.end() - 500, samples.end(), 0.5f);  // a partial trailing frame is ignored
    const ChunkProcessor processor = makeChunkProcessor(samples);
    EXPECT_DOUBLE_EQ(processor.speechLikeSeconds(0, static_cast<std::int64_t>(samples.size()), 0.008f), 7 * 0.08);
    // Speech fills frames 5 to 11, so a range starting at frame 6 holds six of the seven: 6 * 0.08
    // = 0.48 seconds.
    EXPECT_DOUBLE_EQ(processor.speechLikeSeconds(6 * 1280, 18 * 1280, 0.008f), 6 * 0.08);
    EXPECT_DOUBLE_EQ(processor.speechLikeSeconds(0, 18 * 1280, 0.2f), 0.0);
}
