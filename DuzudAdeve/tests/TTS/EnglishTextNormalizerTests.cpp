/*
 * Pins the exact text that English and NeMo normalization produce, as tables of input and expected
 * output. The first table runs the rules alone, the next test puts stub grammars in front of them
 * to fix when the rules run, and the one after takes the same path with the real grammar.
 * NemoTextNormalizer is then checked with no rules behind it, followed by its language codes and
 * the tokens that count as initialisms.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "DuzudAdeve/TTS/FrontEnd/EnglishInitialisms.h"
#include "DuzudAdeve/TTS/FrontEnd/EnglishTextNormalizer.h"
#include "DuzudAdeve/TTS/FrontEnd/NemoTextNormalizer.h"
#include "DuzudAdeve/src/TTS/FrontEnd/English/GrammarNormalizer.h"

using namespace DuzudAdeve;
using namespace std::string_literals;

// Rows that come back unchanged matter too: a token that breaks its pattern is left whole, not
// half read. 22nd becomes "twenty second" while 22th stays, and 13:30 pm stays because 13 is no
// twelve-hour time. A leading zero means digit by digit (007, 0999), and 2100 is read as a count
// where 2024 is read in pairs.
TEST(EnglishTextNormalizer, TheSevenRules) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"1995s", "1995s"},
        {"the 1990s", "the nineteen nineties"},
        {"the '90s", "the nineties"},
        {"the 1920s", "the nineteen twenties"},
        {"00s", "00s"},
        {"3.14", "three point one four"},
        {"1.2.3", "1.2.3"},
        {"22nd", "twenty second"},
        {"1st and 11th", "first and eleventh"},
        {"22th", "22th"},
        {"1th 11st", "1th 11st"},
        {"007", "zero zero seven"},
        {"2024", "twenty twenty four"},
        {"2100", "two thousand one hundred"},
        {"0999", "zero nine nine nine"},
        {"5:30 PM", "five thirty p m"},
        {"5:30pm", "five thirty p m"},
        {"5:30 p.m. today", "five thirty p m today"},
        {"5:30 P.M", "five thirty p m"},
        {"9:05 am", "nine oh five a m"},
        {"13:30 pm", "13:30 pm"},
        {"A320", "A320"},
        {"x86", "x86"},
        {"21 cats", "twenty one cats"},
        {"1,000", "1,000"},
        {"no digits here", "no digits here"},
    };
    for (const auto& c : cases) EXPECT_EQ(EnglishTextNormalizer::normalize(c.input), c.expected) << c.input;
}

TEST(EnglishTextNormalizer, GrammarFirstRulesOnlyWhenItChangesNothing) {
    std::string askedCode;
    // Echoing the input counts as changing nothing, so the rules still turn 7 into seven.
    const GrammarNormalizer unchanged = [&](std::string_view text, const char* code) -> std::optional<std::string> {
        askedCode = code;
        return std::string(text);
    };
    EXPECT_EQ(EnglishTextNormalizerSteps::normalizeForFrontend("7 cats", unchanged), "seven cats");
    EXPECT_EQ(askedCode, "en");

    // The 3 left in this answer has to survive: once the grammar has changed the text, the rules
    // do not run over what remains.
    const GrammarNormalizer partial = [](std::string_view, const char*) -> std::optional<std::string> {
        return std::string("seven cats and 3 dogs");
    };
    EXPECT_EQ(EnglishTextNormalizerSteps::normalizeForFrontend("7 cats and 3 dogs", partial), "seven cats and 3 dogs");

    // The braces give an empty optional, not an empty string: a grammar with no result.
    const GrammarNormalizer none = [](std::string_view, const char*) -> std::optional<std::string> { return {}; };
    EXPECT_EQ(EnglishTextNormalizerSteps::normalizeForFrontend("7 cats", none), "seven cats");
}

// Through the text library's own English grammar: its reading wins whenever it changes the text (the rules
// would read "5:30 pm" as "five thirty p m" and 101 without "and"), the rules run only where it changes
// nothing or gives no result.
TEST(EnglishTextNormalizer, TheGrammarFirstThenTheRules) {
    // std::string with the s suffix keeps the bytes after the NUL in the last row; a const char*
    // would end that input at "7 cats".
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"It costs $25.", "It costs twenty five dollars."},
        {"July 4, 1776", "july fourth, seventeen seventy six"},
        {"We meet at 5:30 pm.", "We meet at five thirty PM."},
        {"Room 101 of 1,000", "Room one hundred and one of one thousand"},
        {"The 1st of May", "The first of May"},
        {"Music of the '90s", "Music of the nineties"},
        // Changed by the grammar with digits left (it copies a letter-suffixed size): the rules never see them.
        {"$3 for 2.5-inch pipes", "three dollars for 2.5-inch pipes"},
        {"no digits here", "no digits here"},
        // No result from the grammar (not UTF-8; a NUL the C string would end at): the rules run.
        {"7 cats \xff", "seven cats \xff"},
        {"7 cats\0 and 3"s, "seven cats\0 and three"s},
    };
    for (const auto& c : cases) EXPECT_EQ(EnglishTextNormalizer::normalizeForFrontend(c.input), c.expected) << c.input;
}

// Unlike normalizeForFrontend, a grammar without a result is not followed by the rules here, so "7
// cats \xff" keeps its 7.
TEST(NemoTextNormalizer, EachLanguageThroughItsGrammar) {
    using L = NemoTextNormalizer::Language;
    struct Case {
        L language;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {L::english, "It costs $25.", "It costs twenty five dollars."},
        {L::mandarin, "共有10500人。", "共有一万零五百人。"},
        {L::spanish, "Tengo 25 años.", "Tengo veinticinco años."},
        {L::french, "J'ai 25 ans.", "J'ai vingt-cinq ans."},
        {L::german, "Ich habe 25 Katzen.", "Ich habe fünfundzwanzig Katzen."},
        // No result from the grammar: the text comes back as it was, whole.
        {L::english, "7 cats \xff", "7 cats \xff"},
        {L::english, "7 cats\0 and 3"s, "7 cats\0 and 3"s},
    };
    for (const auto& c : cases) EXPECT_EQ(NemoTextNormalizer::normalize(c.input, c.language), c.expected) << c.input;
    EXPECT_TRUE(NemoTextNormalizer::isAvailable());
}

// The lookup is case-sensitive: "en" is found, "EN" gives nullopt.
TEST(NemoTextNormalizer, Languages) {
    EXPECT_EQ(NemoTextNormalizer::languageFromRawValue("en"), NemoTextNormalizer::Language::english);
    EXPECT_EQ(NemoTextNormalizer::languageFromRawValue("hi"), NemoTextNormalizer::Language::hindi);
    EXPECT_EQ(NemoTextNormalizer::languageFromRawValue("EN"), std::nullopt);
    EXPECT_EQ(NemoTextNormalizer::rawValue(NemoTextNormalizer::Language::mandarin), "zh");
}

TEST(EnglishInitialisms, Candidates) {
    struct Case {
        const char* token;
        bool candidate;
    };
    // Two to five capitals from A to Z pass. ÉTÉ fits that length in letters (3) and in UTF-8
    // bytes (5), so it is refused for its É.
    const Case cases[] = {{"NASA", true}, {"AI", true},  {"ABCDE", true},   {"A", false},  {"ABCDEF", false},
                          {"Nasa", false}, {"A1", false}, {"ÉTÉ", false}, {"", false}, {"AB-C", false}};
    for (const auto& c : cases) EXPECT_EQ(EnglishInitialisms::isCandidate(c.token), c.candidate) << c.token;
    EXPECT_TRUE(EnglishInitialisms::letterNameOverrides().contains("AI"));
    EXPECT_TRUE(EnglishInitialisms::letterNameOverrides().contains("US"));
    // Together with the two checks above, the size fixes the set exactly: a third entry fails
    // here.
    EXPECT_EQ(EnglishInitialisms::letterNameOverrides().size(), 2u);
}
