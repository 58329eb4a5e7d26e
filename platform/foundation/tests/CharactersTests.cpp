/*
 * Compares character properties, scalar decoding, normal forms and spelled-out numbers with
 * literal expected values. The property checks take a UTF-8 string and judge it by its first
 * scalar, while the digit, case and diacritic checks take one char32_t. No state is shared, so the
 * tests can run in any order.
 */
#include "platform/foundation/Characters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace platform::text;

TEST(Characters, PropertiesOfTheFirstScalar) {
    struct Case {
        const char* character;
        bool letter, number, space, emoji;
    };
    const Case cases[] = {
        {"a", true, false, false, false},       {"É", true, false, false, false},
        {"ß", true, false, false, false},       {"中", true, false, false, false},
        {"7", false, true, false, true},  // the keycap base digits carry the Emoji property
        {"٤", false, true, false, false},       {"½", false, true, false, false},
        {"\u2163", true, true, false, false},  // Roman numeral four: a letter with a numeric value
        {" ", false, false, true, false},       {"\n", false, false, true, false},
        {"\u00A0", false, false, true, false},  {"'", false, false, false, false},
        {"😀", false, false, false, true},      {"e\u0301", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        EXPECT_EQ(isLetterCharacter(c.character), c.letter);
        EXPECT_EQ(isNumberCharacter(c.character), c.number);
        EXPECT_EQ(isWhiteSpaceCharacter(c.character), c.space);
        EXPECT_EQ(isEmojiCharacter(c.character), c.emoji);
    }
    // Empty text has no first scalar to judge, and the answer is false.
    EXPECT_FALSE(isLetterCharacter(""));
    EXPECT_TRUE(isEmojiPresentation(U'😀'));
    // The digit 7 passes isEmojiCharacter in the table above but is not shown as an emoji by
    // default, so the two checks must stay distinct.
    EXPECT_FALSE(isEmojiPresentation(U'7'));
    EXPECT_TRUE(isDiacritic(U'\u0301'));
    EXPECT_TRUE(isUppercase(U'É'));
    EXPECT_TRUE(isLowercase(U'é'));
    EXPECT_FALSE(isUppercase(U'1'));
    EXPECT_TRUE(containsNumber("abc ½"));
    EXPECT_FALSE(containsNumber("twenty-one"));
}

TEST(Characters, DecimalDigitsOfEveryScript) {
    EXPECT_EQ(decimalDigitValue(U'7'), 7);
    EXPECT_EQ(decimalDigitValue(U'٤'), 4);
    EXPECT_EQ(decimalDigitValue(U'９'), 9);
    // A fraction counts as a number for isNumberCharacter, yet it is no decimal digit and has no
    // digit value.
    EXPECT_EQ(decimalDigitValue(U'½'), std::nullopt);
    EXPECT_EQ(decimalDigitValue(U'a'), std::nullopt);
}

TEST(Characters, ScalarsAndNormalForms) {
    EXPECT_EQ(scalars("a€😀"), (std::vector<char32_t>{U'a', U'€', U'😀'}));
    // The stray byte becomes one U+FFFD and decoding resumes at the next byte, so z survives.
    EXPECT_EQ(scalars("a\xFFz"), (std::vector<char32_t>{U'a', U'\uFFFD', U'z'}));
    EXPECT_EQ(utf8(U'€'), "€");
    EXPECT_EQ(utf8(U'😀'), "😀");
    EXPECT_EQ(firstScalar("é"), U'é');
    EXPECT_EQ(nfd("é"), "e\u0301");
    EXPECT_EQ(nfkc("ﬁ２"), "fi2");
}

TEST(Characters, SpellOutInEnglishWhateverTheLocale) {
    EXPECT_EQ(spellOut(21), "twenty-one");
    EXPECT_EQ(spellOut(123), "one hundred twenty-three");
    EXPECT_EQ(spellOut(-5), "minus five");
    EXPECT_EQ(spellOut(0), "zero");
    EXPECT_EQ(spellOut(1000), "one thousand");
    // Negating the smallest 64-bit value overflows, so this input needs its own check; only a
    // non-empty result is required.
    EXPECT_FALSE(spellOut(std::numeric_limits<std::int64_t>::min()).empty());
}
