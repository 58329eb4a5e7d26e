/*
 * Checks how microphone speech that repeats the call side is found and dropped, first through the
 * word helpers, then for turns, segments and bare items. Small tables with hand-picked results pin
 * the limits, and seeded random input is compared with literal versions of the same rules:
 * wordsByTheRule here, literalFilter and literalRepeats from the testing headers. A change of the
 * rule therefore has to be made in the filter and in its literal twin.
 */
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <random>

#include "LorvanCore/Live/CrossTalkFilter.h"
#include "LorvanCore/testing/LiteralCrossTalkFilter.h"
#include "LorvanCore/testing/TurnBuilder.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {
namespace {

// A similarity limit of 0.45, a reach of 4.0 seconds and a minimum of 2 shared words. The cases in
// Turns are worked out for these numbers.
const CrossTalkFilter meeting{0.45, 4.0, 2};

const testing::TurnBuilder callSide = testing::TurnBuilder().source(AudioTrack::systemAudio);
const testing::TurnBuilder microphoneSide = testing::TurnBuilder().source(AudioTrack::microphone);

TEST(CrossTalkFilter, Words) {
    EXPECT_EQ(CrossTalkFilter::words("Don't stop, OK? Budget-Plan für Übermorgen 2024 ja"),
              (std::vector<std::string>{"don", "stop", "budget", "plan", "für", "übermorgen", "2024"}));
    // The string has four code points but two user-perceived characters, so counting bytes or code
    // points would wrongly keep it.
    EXPECT_EQ(CrossTalkFilter::words("e\u0301e\u0301"), std::vector<std::string>{});  // two characters
    // Plain ASCII takes a path of its own.
    EXPECT_EQ(CrossTalkFilter::words("Don't STOP, ok? Budget-Plan 2024x__abc"),
              (std::vector<std::string>{"don", "stop", "budget", "plan", "2024x", "abc"}));
    // Matches pair off one to one: two budget on each side give 2, while three one against a
    // single one give 1. The plural budgets is a different word.
    EXPECT_EQ(CrossTalkFilter::sharedWords("budget Budget plan", "the budget budgets budget"), 2);
    EXPECT_EQ(CrossTalkFilter::sharedWords("one one one", "one"), 1);
    EXPECT_DOUBLE_EQ(CrossTalkFilter::similarity("Yes, we can do it.", "yes we can do it"), 1.0);
    EXPECT_DOUBLE_EQ(CrossTalkFilter::similarity("ok", "yes we can"), 0.0);
    // The shared count is divided by the smaller word count, here 2 / min(4, 3). A text without
    // words, such as ok above, gives 0 and not the NaN of 0 / 0.
    EXPECT_DOUBLE_EQ(CrossTalkFilter::similarity("alpha beta gamma delta", "alpha beta nothing"), 2.0 / 3.0);
}

// The words as the rule reads: the lower-cased text cut at every character that is no letter, mark or
// number, pieces of more than two user-perceived characters kept.
std::vector<std::string> wordsByTheRule(const std::string& text) {
    const std::string lower = platform::text::lowercased(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
    const auto length = static_cast<std::int32_t>(lower.size());
    std::vector<std::string> out;
    std::string piece;
    auto close = [&] {
        if (platform::text::graphemeCount(piece) > 2) out.push_back(piece);
        piece.clear();
    };
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative c for malformed bytes. Testing that first keeps them out of the
        // category lookup and makes them cut the word like a space.
        if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)))
            piece.append(lower, static_cast<std::size_t>(at), static_cast<std::size_t>(i - at));
        else close();
    }
    close();
    return out;
}

TEST(CrossTalkFilter, WordsOfRandomTextsFollowTheRule) {
    // Latin-1 letters, numbers and signs, with now and then a character beyond it or a broken byte.
    const std::vector<std::string> pieces{"a",      "Z", "7",      "\u00c4",  "\u00e4", "\u00df", "\u00b5",  "\u00bd",
                                          "\u00aa", " ", "-",      "'",       "\u00a0", "\u00d7", "\u00ff",  "\u00de",
                                          "\u00b2", "_", "\u0130", "e\u0301", "\u03a3", "\xc3",   "\xc0\xaf"};
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = std::uniform_int_distribution(0, 20)(random);
        // There are 23 pieces. Even rounds draw from indexes 0 to 17, which end at the underscore;
        // odd rounds may also draw the last five, so those have to stay at the end of the list.
        const std::size_t last = round % 2 ? pieces.size() - 1 : pieces.size() - 6;  // half stay in Latin-1
        for (int k = 0; k < n; ++k) text += pieces[std::uniform_int_distribution<std::size_t>(0, last)(random)];
        ASSERT_EQ(CrossTalkFilter::words(text), wordsByTheRule(text)) << text;
    }
}

TEST(CrossTalkFilter, Turns) {
    struct Case {
        const char* name;
        std::vector<TurnRecord> turns;
        std::size_t kept;
    };
    // The call ends at 2000 ms, so a microphone turn starting at 6000 is exactly 4.0 seconds
    // behind it and still counts as near. A lone budget has similarity 1.0 but one shared word, so
    // the minimum of 2 keeps it. The long turn has 11 words, yet all 3 of the call's are in it,
    // and 3 / 3 is over the limit.
    const TurnRecord call = callSide.id("0c").times(0, 2000).raw("the quarterly budget looks fine");
    const std::vector<Case> cases{
        {"no call side: unchanged", {microphoneSide.id("0m").times(0, 2000).raw("the quarterly budget looks fine")}, 1},
        {"4.0 s after the call's end is removed",
         {call, microphoneSide.id("6000m").times(6000, 7000).raw("the quarterly budget looks fine")},
         1},
        {"4.5 s after it is kept",
         {call, microphoneSide.id("6500m").times(6500, 7000).raw("the quarterly budget looks fine")},
         2},
        {"one shared long word is kept", {call, microphoneSide.id("0m").times(0, 2000).raw("budget")}, 2},
        {"a long turn containing the call's short sentence is removed",
         {callSide.id("0c").times(0, 2000).raw("budget looks fine"),
          microphoneSide.id("0m").times(0, 9000).raw("well the budget looks fine but the rest of the plan worries me")},
         1},
        {"case is ignored, plurals are not",
         {callSide.id("0c").times(0, 2000).raw("Budget Plans"),
          microphoneSide.id("0m").times(0, 2000).raw("budgets plan")},
         2},
        {"the call side is never removed",
         {microphoneSide.id("0m").times(0, 2000).raw("the quarterly budget"), call, call},
         3 - 1},
    };
    for (const Case& c : cases) {
        const auto out = meeting.filter(c.turns, nullptr);
        EXPECT_EQ(out.size(), c.kept) << c.name;
        EXPECT_EQ(out, testing::literalFilter(meeting, c.turns, nullptr)) << c.name;
        for (const auto& t : c.turns) {
            if (t.source != AudioTrack::systemAudio) continue;
            EXPECT_NE(std::find(out.begin(), out.end(), t), out.end()) << c.name;
        }
    }
}

TEST(CrossTalkFilter, CleanTextAndTheTimeline) {
    MicrophoneTimeline headphones(MicrophoneTimeline::Route::headphones);
    // The microphone text shares no word with the raw text, so a removal below shows that the
    // clean text is what gets compared.
    const TurnRecord call = callSide.id("0c").times(0, 2000).raw("raw words here").clean("the quarterly budget");
    const std::vector<TurnRecord> turns{call, microphoneSide.id("0m").times(0, 2000).raw("the quarterly budget")};
    // With headphones nothing is removed until markEchoHeard; without a timeline the filter
    // applies at once.
    EXPECT_EQ(meeting.filter(turns, &headphones).size(), 2u);
    EXPECT_EQ(meeting.filter(turns, nullptr).size(), 1u);
    headphones.markEchoHeard();
    EXPECT_EQ(meeting.filter(turns, &headphones).size(), 1u);
}

TEST(CrossTalkFilter, SegmentsAskTheRuleOncePerMicrophoneSegment) {
    const std::vector<TranscriptSegment> segments{
        {0, 2, "the quarterly budget", AudioTrack::microphone, 0},
        {0, 2, "the quarterly budget", AudioTrack::systemAudio, 0},
        {10, 12, "the quarterly budget", AudioTrack::microphone, 0},
    };
    std::vector<std::pair<double, double>> asked;
    // The predicate gets a microphone segment's start and end, and true allows the removal. The
    // segment at 10 s is asked about too, although it starts 8 seconds behind the call's end.
    const auto out = meeting.filter(segments, [&](double s, double e) {
        asked.emplace_back(s, e);
        return s < 5;
    });
    EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{0, 2}, {10, 12}}));
    EXPECT_EQ(out, (std::vector<TranscriptSegment>{segments[1], segments[2]}));
    asked.clear();
    const std::vector<TranscriptSegment> microphoneOnly{segments[0]};
    EXPECT_EQ(meeting.filter(microphoneOnly,
                             [&](double s, double e) {
                                 asked.emplace_back(s, e);
                                 return true;
                             }),
              microphoneOnly);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(meeting.filter(segments, nullptr), (std::vector<TranscriptSegment>{segments[1], segments[2]}));
}

// The swept filter against the literal one on random meetings and odd settings.
TEST(CrossTalkFilter, EqualsTheLiteralFilter) {
    std::mt19937 random(7);
    const std::vector<std::string> vocabulary{"budget",    "plan",    "the",  "ok",   "Übermorgen", "don't", "we",
                                              "quarterly", "numbers", "2024", "fine", "ja",         "—",     "Plan"};
    // The extra settings sit at the edges: limits of zero, full similarity with a half-second
    // reach, and a negative reach.
    const std::vector<CrossTalkFilter> filters{meeting, {0.0, 4.0, 0}, {1.0, 0.5, 1}, {0.3, -1.0, 3}};
    for (int round = 0; round < 40; ++round) {
        std::vector<CrossTalkFilter::Item> items;
        std::vector<std::string> texts(60);
        for (auto& text : texts) {
            const int n = std::uniform_int_distribution(0, 6)(random);
            for (int w = 0; w < n; ++w)
                text += vocabulary[std::uniform_int_distribution<std::size_t>(0, vocabulary.size() - 1)(random)] + " ";
        }
        for (const auto& text : texts) {
            const double start = std::uniform_real_distribution(0.0, 60.0)(random);
            const double length = std::uniform_real_distribution(-1.0, 12.0)(random);
            items.push_back({start, start + length, text, random() % 2 == 0, random() % 4 != 0});
        }
        // NaN compares false with everything, which upsets an ordering by start, and the infinite
        // span overlaps all finite times. Each of the two turns up in 4 of the 40 rounds.
        if (round % 10 == 0) items[0] = {std::nan(""), 3, texts[0], true, false};
        if (round % 10 == 1) items[1] = {-INFINITY, INFINITY, texts[1], true, false};
        for (const auto& filter : filters)
            ASSERT_EQ(filter.repeats(items), testing::literalRepeats(filter, items)) << "round " << round;
    }
}

}  // namespace
}  // namespace LorvanCore
