/*
 * Tests the summary of each voice in a meeting: speaking time, share, turns, a quote, a sample
 * span and names the others may have used for it. Segments are built with said, and pointers turns
 * them into the borrowed form that quote and sample take. vocatives finds names called out at the
 * start or end of a sentence, while ordinaryWords gathers words whose use speaks against their
 * being a name. suggestions counts the calls that a voice answers, and voices delivers all of this
 * in one result, whatever order the segments come in.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Analysis/SpeakerOverview.h"

namespace LorvanCore::overviewtests {
namespace {

using Suggestions = std::vector<SpeakerOverview::Suggestion>;
using Vocative = SpeakerOverview::Vocative;

// The speaker comes before the text here, the reverse of the segment's own field order, so that
// the text can be left to its default.
AttributedSegment said(double start, double end, std::string speaker, std::string text = "fine") {
    return {start, end, std::move(text), std::move(speaker), AttributionSource::voiceSeparation};
}

// The pointers lead into the caller's vector, so it must outlive them and must not grow while they
// are in use.
std::vector<const AttributedSegment*> pointers(const std::vector<AttributedSegment>& segments) {
    std::vector<const AttributedSegment*> out;
    for (const auto& s : segments) out.push_back(&s);
    return out;
}

TEST(SpeakerOverview, VoicesCountTurnsAndFollowTheShares) {
    EXPECT_TRUE(SpeakerOverview::voices({}).empty());
    // Given out of order: in start order it is A, B, A, A, B.
    const auto voices =
        SpeakerOverview::voices({said(10, 12, "A", "third"), said(0, 4, "A", "first and longest"),
                                 said(4, 5, "B", "second"), said(12, 13, "A", ""), said(13, 14, "B", "last")});
    ASSERT_EQ(voices.size(), 2u);
    // A speaks for 4 + 2 + 1 = 7 of 9 seconds; the segment with empty text still adds its time.
    // Its segments at 10 and 12 follow each other without B between them and form one turn, which
    // makes two in all. The sample is 0 to 4 because that is A's span closest to 6 seconds.
    EXPECT_EQ(voices[0], (SpeakerOverview::Voice{"A", 7, 0, "first and longest", std::make_pair(0.0, 4.0), {}, 2}));
    EXPECT_DOUBLE_EQ(voices[0].fraction, 7.0 / 9);
    EXPECT_EQ(voices[1], (SpeakerOverview::Voice{"B", 2, 0, "second", std::make_pair(4.0, 5.0), {}, 2}));
    const auto one = SpeakerOverview::voices({said(0, 1, "A"), said(1, 2, "A"), said(2, 3, "B")});
    EXPECT_EQ(one[0].turns, 1);
    EXPECT_EQ(one[1].turns, 1);
}

TEST(SpeakerOverview, Quote) {
    const std::string words140 = std::string(100, 'a') + " " + std::string(39, 'b');  // 140 characters
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string quote;
    };
    // The limit is 140 characters before the ellipsis. words140 plus one letter has 141, so the
    // cut goes back to the only space and leaves the 100 letters before it. Without a space the
    // cut falls at 140 exactly.
    const std::vector<Case> cases{
        {"no segments", {}, ""},
        {"empty texts", {"", ""}, ""},
        {"trimmed to nothing", {"  \n "}, ""},
        {"the longest, first among equals, trimmed", {"short", " first! ", " other! "}, "first!"},
        {"exactly 140 stays whole", {words140}, words140},
        {"141 is cut at the last space", {words140 + "c"}, std::string(100, 'a') + " \u2026"},
        {"no space keeps 140", {std::string(150, 'x')}, std::string(140, 'x') + " \u2026"},
    };
    for (const auto& c : cases) {
        std::vector<AttributedSegment> segments;
        for (const auto& text : c.texts) segments.push_back(said(0, 1, "A", text));
        EXPECT_EQ(SpeakerOverview::quote(pointers(segments)), c.quote) << c.name;
    }
    // Characters, not bytes: 140 two-byte letters stay whole, and the longest text is the one with the
    // most characters.
    std::string umlauts;
    for (int i = 0; i < 140; ++i) umlauts += "\u00E4";
    // 139 characters stand against 140, so the umlaut text is longer by one. It takes 280 bytes,
    // so a limit counted in bytes would cut it short.
    const std::vector<AttributedSegment> segments{said(0, 1, "A", std::string(200, 'x').substr(0, 139)),
                                                  said(1, 2, "A", umlauts)};
    EXPECT_EQ(SpeakerOverview::quote(pointers(segments)), umlauts);
}

TEST(SpeakerOverview, Sample) {
    using Sample = std::optional<SpeakerOverview::Sample>;
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> spans;
        Sample sample;
    };
    // Lengths of 1, 5 and 20 seconds are 5, 1 and 14 away from 6, so the middle span wins. Spans
    // of 4 and 8 seconds are both 2 away, and the earlier one is kept. Cutting keeps the start: 30
    // to 55 becomes 30 to 42.
    const std::vector<Case> cases{
        {"closest to 6 s", {{0, 1}, {10, 15}, {20, 40}}, std::make_pair(10.0, 15.0)},
        {"a long one is cut at 12 s", {{30, 55}}, std::make_pair(30.0, 42.0)},
        {"only short ones: the first", {{3, 4}, {8, 9}}, std::make_pair(3.0, 4.0)},
        {"equal distance: the first", {{0, 4}, {10, 18}}, std::make_pair(0.0, 4.0)},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<AttributedSegment> segments;
        for (const auto& [start, end] : c.spans) segments.push_back(said(start, end, "A"));
        EXPECT_EQ(SpeakerOverview::sample(pointers(segments)), c.sample) << c.name;
    }
}

TEST(SpeakerOverview, Vocatives) {
    struct Case {
        std::string text;
        std::vector<Vocative> found;
    };
    // The flag is false for a name that opens a sentence before a comma and true for one that
    // closes it after a comma. If both occur, as in "Greta, right, Greta?", only the opening one
    // is reported. "Dr." is passed over without ending the sentence, and a greeting such as
    // "Hallo" is no name even in the right place. "Bo" is too short, and "McDonald" fails on its
    // inner capital.
    const std::vector<Case> cases{
        {"Greta, can you take this?", {{"Greta", false}}},
        {"What do you think, Greta?", {{"Greta", true}}},
        {"Hallo, wie geht's?", {}},
        {"Dr. Kaspar, bitte.", {{"Kaspar", false}}},
        {"Okay. \u00D6zlem, dann du. Danke, J\u00FCrgen!", {{"\u00D6zlem", false}, {"J\u00FCrgen", true}}},
        {"Greta, right, Greta?", {{"Greta", false}}},
        {"Maximilianusx, go.", {}},                        // 13 letters
        {"Maximilianus, go.", {{"Maximilianus", false}}},  // 12 letters
        {"McDonald, go.", {}},
        {"Bo, go.", {}},
        {"well Greta, no", {}},
        {"No comma Greta here.", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SpeakerOverview::vocatives(c.text), c.found) << c.text;
    // Only the names remain here, in the order of the text and without the flag. "Und" opens its
    // sentence before a comma but is no name, so the closing "Greta" still counts.
    EXPECT_EQ(SpeakerOverview::addressed("Dr. Kaspar, bitte. Und, Greta?"),
              (std::vector<std::string>{"Kaspar", "Greta"}));
}

TEST(SpeakerOverview, OrdinaryWords) {
    // Words written in lower case are collected, and so is a capitalised word right after a
    // determiner, in lower case: "ein Über-Ding" yields "über". The hyphen separates words, so
    // "Ding" does not follow the determiner and stays out, as does "Haus" after "été".
    const auto words = SpeakerOverview::ordinaryWords(
        {"Die Greta sagt greta", "das \u00E9t\u00E9 Haus, ein \u00DCber-Ding", "Anna kommt"});
    for (const char* word : {"greta", "sagt", "das", "\u00E9t\u00E9", "ein", "\u00FCber", "kommt"})
        EXPECT_TRUE(words.count(word)) << word;
    for (const char* word : {"Die", "Greta", "Haus", "haus", "Anna", "anna", "Ding", "ding"})
        EXPECT_FALSE(words.count(word)) << word;
}

TEST(SpeakerOverview, Suggestions) {
    const std::string ask = "Greta, can you take this?";
    struct Case {
        const char* name;
        std::vector<AttributedSegment> segments;
        Suggestions suggestions;
    };
    // A name that opens a sentence needs two answered calls, while a closing one is enough after a
    // single call. In the 8 s case the first call ends at 2 and B starts at 10, which leaves one
    // valid call and no suggestion. In the last case Zoe has 3 and Max and Ute 2 each; Max sorts
    // before Ute, although Ute is called first, and the list ends after two names.
    const std::vector<Case> cases{
        {"addressed once", {said(0, 2, "A", ask), said(3, 5, "B")}, {}},
        {"addressed twice",
         {said(0, 2, "A", ask), said(3, 5, "B"), said(6, 8, "A", ask), said(9, 10, "B")},
         {{"Greta", 2}}},
        {"a closing name once", {said(0, 2, "A", "What do you think, Greta?"), said(3, 5, "B")}, {{"Greta", 1}}},
        {"8 s later is too late",
         {said(0, 2, "A", ask), said(10, 12, "B"), said(13, 14, "A", ask), said(15, 16, "B")},
         {}},
        {"the speaker's own remark before",
         {said(0, 2, "B", ask), said(3, 5, "B"), said(6, 8, "B", ask), said(9, 10, "B")},
         {}},
        {"the word in lower case elsewhere",
         {said(0, 2, "A", ask), said(3, 5, "B"), said(6, 8, "A", ask), said(9, 10, "B", "greta is a town")},
         {}},
        {"after a determiner",
         {said(0, 2, "A", ask), said(3, 5, "B"), said(6, 8, "A", ask), said(9, 10, "B", "Frag die Greta")},
         {}},
        {"a label of that name", {said(0, 2, "A", "Thanks, Greta."), said(3, 5, "B"), said(6, 7, "Greta")}, {}},
        {"counted 3, 2 and 2",
         {said(0, 1, "A", "Zoe, hi. Ute, hi. Max, hi."), said(1, 2, "B"), said(2, 3, "A", "Zoe, hi. Max, hi. Ute, hi."),
          said(3, 4, "B"), said(4, 5, "A", "Zoe, hi."), said(5, 6, "B")},
         {{"Zoe", 3}, {"Max", 2}}},
    };
    for (const auto& c : cases) {
        std::set<std::string> taken;
        // Labels already in the meeting count as taken, which is what blocks "Greta" in the case
        // where a speaker has that label.
        for (const auto& s : c.segments) taken.insert(s.speaker);
        EXPECT_EQ(SpeakerOverview::suggestions("B", c.segments, taken), c.suggestions) << c.name;
    }
    // The overview gives the same, from segments in any order.
    const auto voices =
        SpeakerOverview::voices({said(9, 10, "B"), said(6, 8, "A", ask), said(0, 2, "A", ask), said(3, 5, "B")});
    // A speaks for 4 seconds and B for 3, so B is the second voice.
    EXPECT_EQ(voices[1].suggestions, (Suggestions{{"Greta", 2}}));
}

}  // namespace
}  // namespace LorvanCore::overviewtests
