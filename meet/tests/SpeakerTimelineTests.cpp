#include <gtest/gtest.h>

#include "meet/Speakers/NameMatching.h"
#include "meet/Speakers/SpeakerTimelineBuilder.h"

using namespace LorvanMeet;
using LorvanCore::SpeakerSpan;

TEST(SpeakerTimelineBuilderTest, BridgesShortPausesAndDropsShortSpans) {
    SpeakerTimelineBuilder one(2, 1);
    one.observe("Ana", 5, 0.5);
    EXPECT_EQ(one.spanCount(), 0u);
    EXPECT_EQ(one.finish(), (std::vector<SpeakerSpan>{{5, 7, "Ana", 0.5}}));
    EXPECT_EQ(one.finish(), (std::vector<SpeakerSpan>{{5, 7, "Ana", 0.5}}));
    SpeakerTimelineBuilder tooShort(1, 2);
    tooShort.observe("Ana", 5, 0.5);
    EXPECT_TRUE(tooShort.finish().empty());

    SpeakerTimelineBuilder b(2, 1);
    b.observe("Ana", 0, 0.4);
    b.observe("Ana", 2, 0.9);       // exactly maxGap later: extends
    b.observe(std::nullopt, 4, 0);  // a pause of maxGap: keeps it open
    b.observe("Ana", 4, 0.2);       // confidence keeps the highest
    b.observe("Ana", 6.5, 0.1);     // past maxGap: closes at 4 + 2 and opens anew
    EXPECT_EQ(b.spanCount(), 1u);
    b.observe("ana", 7, 0.3);         // another speaker (case counts): closes at 6.5 + 2
    b.observe(std::nullopt, 9.5, 0);  // past maxGap: closes at 7 + 2
    b.observe(std::nullopt, 20, 0);
    EXPECT_EQ(b.spanCount(), 3u);
    EXPECT_EQ(b.finish(), (std::vector<SpeakerSpan>{{0, 6, "Ana", 0.9}, {6.5, 8.5, "Ana", 0.1}, {7, 9, "ana", 0.3}}));
}

TEST(SpeakerTimelineBuilderTest, FinishSortsStablyByStart) {
    SpeakerTimelineBuilder b(5, 0);
    b.observe("B", 3, 1);
    b.observe("A", 1, 1);  // earlier time after a later one: closes B, opens A
    b.observe("C", 1, 1);  // same start as A
    const auto spans = b.finish();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].name, "A");
    EXPECT_EQ(spans[1].name, "C");
    EXPECT_EQ(spans[2].name, "B");
}

TEST(NameMatchingTest, SimilarityFromTheEditDistanceOfCharacters) {
    struct Case {
        const char* a;
        const char* b;
        double similarity;
    };
    const Case cases[] = {
        {"flaw", "lawn", 0.5},
        {"Ana", "ANA", 1},
        {"", "", 1},
        {"a", "b", 0},
        {"Ana", "", 0},
        {"Jose\u0301", "jos\u00E9", 1},                                             // canonical equivalents
        {"Ren\u00E9e", "Renee", 0.8},                                               // é is one character
        {"\U0001F469\u200D\U0001F4BB x", "\U0001F469\u200D\U0001F4BB y", 2.0 / 3},  // one emoji cluster each
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(NameMatching::similarity(c.a, c.b), c.similarity) << c.a;
    EXPECT_EQ(NameMatching::levenshtein({"k", "i", "t", "t", "e", "n"}, {"s", "i", "t", "t", "i", "n", "g"}), 3);
    EXPECT_EQ(NameMatching::levenshtein({}, {"a", "b"}), 2);
}
