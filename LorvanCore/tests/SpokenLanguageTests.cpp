/*
 * Tests how the language of a dictation or meeting is settled. guess asks a recogniser and accepts
 * only a clear answer, resolve ranks that guess among other hints, and ofMeeting decides for a
 * list of segments. Apart from the last test, a FakeRecognizer supplies fixed figures, so the
 * rules are tested without the platform's recogniser. When no hint decides, the result is German.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Dictation/SpokenLanguage.h"

namespace LorvanCore {
namespace {

using L = TranscriptionLanguage;
using Hypotheses = std::vector<platform::LanguageHypothesis>;

// A recogniser that answers with fixed figures and remembers what it was asked.
struct FakeRecognizer {
    Hypotheses answer;
    // Not owned, and may be null. Through the pointer the const call operator can record the text,
    // and copies of the recogniser write to the same list, which must outlive them.
    std::vector<std::string>* asked = nullptr;
    std::vector<platform::LanguageHypothesis> operator()(std::string_view text) const {
        if (asked) asked->emplace_back(text);
        return answer;
    }
};

const std::string fourWords = "eins zwei drei vier";

TEST(SpokenLanguage, GuessNeedsFourWordsAndThreeQuartersCertainty) {
    struct Case {
        std::string text;
        Hypotheses answer;
        std::optional<L> expected;
    };
    // Any run of whitespace separates words, so the text with tabs and line breaks still has four.
    // A share of 0.75 is enough and 0.74 is not, and the same bar holds for English, where 0.7
    // fails.
    const std::vector<Case> cases{
        {"eins zwei drei", {{"de", 1.0}}, std::nullopt},
        {fourWords, {{"de", 1.0}}, L::german},
        {" eins\tzwei\n drei  vier ", {{"de", 0.75}, {"en", 0.25}}, L::german},
        {fourWords, {{"de", 0.74}, {"en", 0.26}}, std::nullopt},
        {fourWords, {{"en", 0.8}, {"de", 0.2}}, L::english},
        {fourWords, {{"de", 0.3}, {"en", 0.7}}, std::nullopt},
        {fourWords, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpokenLanguage::guess(c.text, FakeRecognizer{c.answer}), c.expected) << c.text;

    std::vector<std::string> asked;
    SpokenLanguage::guess("one two three", FakeRecognizer{{}, &asked});
    EXPECT_TRUE(asked.empty());  // short texts never reach the recogniser
}

TEST(SpokenLanguage, ResolveOrder) {
    const FakeRecognizer german{{{"de", 0.9}, {"en", 0.1}}};
    const FakeRecognizer unsure{{{"de", 0.74}, {"en", 0.26}}};
    struct Case {
        std::optional<L> reported;
        L setting;
        FakeRecognizer recognizer;
        std::optional<L> previous;
        std::vector<std::string> preferred;
        L expected;
    };
    // The order is the reported language, the setting, the guess, the previous language, the first
    // preferred one and then German; automatic counts as no answer. unsure stops at 0.74, just
    // short of a guess, so the later hints get their turn. Only the first preferred entry is read,
    // regardless of case and region: "fr-FR" before "en" ends in German.
    const std::vector<Case> cases{
        {L::english, L::german, german, L::german, {}, L::english},
        {L::automatic, L::english, german, std::nullopt, {}, L::english},
        {std::nullopt, L::automatic, german, L::english, {"en-GB"}, L::german},
        {std::nullopt, L::automatic, unsure, L::english, {}, L::english},
        {std::nullopt, L::automatic, unsure, L::automatic, {}, L::german},
        {std::nullopt, L::automatic, unsure, std::nullopt, {"en-GB", "de"}, L::english},
        {std::nullopt, L::automatic, unsure, std::nullopt, {"EN"}, L::english},
        {std::nullopt, L::automatic, unsure, std::nullopt, {"fr-FR", "en"}, L::german},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpokenLanguage::resolve(fourWords, c.reported, c.setting, c.previous, c.preferred, c.recognizer),
                  c.expected)
            << i;
    }
}

TEST(SpokenLanguage, MeetingsAreJudgedOnTheirFirstSegments) {
    const FakeRecognizer unsure{{}};
    // An empty meeting has no words to guess from, so only the other hints decide. The first
    // language passed outranks the second, and both outrank the preferred list.
    EXPECT_EQ(SpokenLanguage::ofMeeting({}, L::automatic, L::automatic, {}, unsure), L::german);
    EXPECT_EQ(SpokenLanguage::ofMeeting({}, L::automatic, L::automatic, {"en-US"}, unsure), L::english);
    EXPECT_EQ(SpokenLanguage::ofMeeting({}, L::german, L::english, {"en-US"}, unsure), L::german);
    EXPECT_EQ(SpokenLanguage::ofMeeting({}, L::automatic, L::english, {}, unsure), L::english);

    // One segment more than the 400 that are judged, with a marker in the last. If the limit
    // slipped, the marker would turn up in the recorded text. English is the preferred language,
    // so a German result shows that the guess was used.
    std::vector<TranscriptSegment> segments(401, TranscriptSegment{0, 1, "wort"});
    segments.back().text = "LAST";
    std::vector<std::string> asked;
    EXPECT_EQ(
        SpokenLanguage::ofMeeting(segments, L::automatic, L::automatic, {"en"}, FakeRecognizer{{{"de", 1.0}}, &asked}),
        L::german);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].find("LAST"), std::string::npos);
    // Each "wort" has four letters, and 399 spaces join them: 1600 + 399 = 1999.
    EXPECT_EQ(asked[0].size(), 400 * 5 - 1u);  // 400 words joined by single spaces
}

// No recogniser is passed here, so the first two results depend on the one the platform provides.
// The last text is too short to be judged, whatever that recogniser would answer.
TEST(SpokenLanguage, ClearSentencesThroughThePlatformRecognizer) {
    EXPECT_EQ(SpokenLanguage::guess("Can you please send me the quarterly report before the meeting tomorrow?"),
              L::english);
    EXPECT_EQ(SpokenLanguage::guess("Kannst du mir bitte den Quartalsbericht vor der Besprechung morgen schicken?"),
              L::german);
    EXPECT_EQ(SpokenLanguage::guess("Guten Morgen zusammen"), std::nullopt);  // three words
}

}  // namespace
}  // namespace LorvanCore
