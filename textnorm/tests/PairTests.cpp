// Telephone numbers, ranges, roman numerals, equations and mixed tokens.
#include <gtest/gtest.h>

#include "Cases.h"
#include "textnorm/src/tn/en/math.h"
#include "textnorm/src/tn/en/range.h"
#include "textnorm/src/tn/en/roman.h"
#include "textnorm/src/tn/en/telephone.h"
#include "textnorm/src/tn/en/word.h"

namespace en = textnorm::tn::en;
using textnorm::testing::Case;
using textnorm::testing::expectReadings;

using textnorm::testing::none;

// Separators cut the text into groups, read digit by digit and joined by commas, except that 800
// in the lettered number is "eight hundred". A dot separates too, so 3.14159265 is read as two
// groups. Ten digits without a separator give none.
TEST(TnTelephone, ReadsNumbersInTheirGroups) {
    const Case cases[] = {
        {"(555) 123-4567", "five five five, one two three, four five six seven"},
        {"+44 20 7946 0958", "plus four four, two zero, seven nine four six, zero nine five eight"},
        {"555-1234", "five five five, one two three four"},
        {"555-123-4567", "five five five, one two three, four five six seven"},
        {"1-800-CALL-NOW", "one, eight hundred, CALL NOW"},
        {"3.14159265", "three, one four one five nine two six five"},
        {"5551234567", none},
        {"12-34-56", none},
        {"1-800-flowers", none},
        {"555-1234 x", none},
        {"", none},
    };
    expectReadings(en::telephone::parse, cases);
    // A letter is dropped without ending its group, so "12a3" yields "123", while the blanks and
    // brackets part 1 from 555.
    EXPECT_EQ(en::telephone::split_phone_groups("+1 (555) 12a3"), (std::vector<std::string>{"1", "555", "123"}));
    EXPECT_EQ(en::telephone::spell_digit_group("0958"), "zero nine five eight");
}

// A currency sign or a decade's "s" must stand on both sides, so $5-10 and 1980s-1990 give none.
// Bare 5-10 keeps its hyphen in the reading, while the unit in "5-10 kg" turns it into "to".
TEST(TnRange, ReadsBothSidesThroughTheOtherRules) {
    const Case cases[] = {
        {"1990-1995", "nineteen ninety to nineteen ninety five"},
        {"2010-15", "twenty ten to fifteen"},
        {"$5-$10", "five dollars to ten dollars"},
        {"$5-10", none},
        {"10:00-11:30", "ten o'clock to eleven thirty"},
        {"5-10 kg", "five to ten kilograms"},
        {"1980s-1990s", "nineteen eighties to nineteen nineties"},
        {"1980s-1990", none},
        {"5-10", "five - ten"},
        {"2 + 2", "two plus two"},
        {"2+x", none},
        {"+5", none},
        {"3x4", "three x four"},
        {"mid-March 5", "mid march fifth"},
        {"mid-1990s", "mid nineteen nineties"},
        {"mid-March", none},  // a month alone is no date
        {"mid-xyz", none},
        {"a-b", none},
        {"5-", none},
    };
    expectReadings(en::range::parse, cases);
}

// The word in front chooses the form: chapter, part and section take a cardinal, the other words
// read here an ordinal. After the first kind loose spellings count too, IIII as 4 and IC as 100
// less 1, and a single letter is enough.
TEST(TnRoman, ReadsNumeralsAfterWords) {
    const Case cases[] = {
        {"Chapter IV", "Chapter four"},
        {"chapter iv", "chapter four"},
        {"Part I", "Part one"},
        {"Chapter IIII", "Chapter four"},
        {"Section IC", "Section ninety nine"},
        {"Volume XIV", "Volume fourteenth"},
        {"Volume V", none},
        {"Chapter 4", none},
        {"IV", none},
        {"Mix IV", "Mix fourth"},
        {"Apollo XI", "Apollo eleventh"},
        {"Super Bowl", none},
    };
    expectReadings(en::roman::parse, cases);
}

// Capitals after an ordinary word are mostly abbreviations: only a conventionally written numeral up to a
// hundred is read there.
TEST(TnRoman, AbbreviationsAfterOrdinaryWordsAreNotNumerals) {
    // XC is 90 and within the bound, CI is 101 and just past it; C is exactly 100 and fails for
    // being a single letter. "Chapter DC" shows that the bound does not hold after a word that
    // takes cardinals.
    const Case cases[] = {
        {"Washington DC", none},  // 600, written conventionally but too large
        {"Samsung LCD", none},    // not how 350 is written
        {"Volume XIIII", none},
        {"Apollo IC", none},
        {"Louis XIV", "Louis fourteenth"},
        {"Volume C", none},  // one letter
        {"Volume XC", "Volume ninetieth"},
        {"Volume CI", none},
        {"Chapter DC", "Chapter six hundred"},
    };
    expectReadings(en::roman::parse, cases);
}

// An equals sign is required, so 2+2 gives none here though the range rule reads "2 + 2". The long
// row of nines is past what a signed 64-bit integer holds and gives none.
TEST(TnMath, ReadsEquations) {
    const Case cases[] = {
        {"2+2=4", "two plus two equals four"},
        {"2 + 2 = 4", "two plus two equals four"},
        {"x=-5", "x equals minus five"},
        {"6/3=2", "six divided by three equals two"},
        {"3*4=12", "three times four equals twelve"},
        {"=", "equals"},
        {"2x=4", none},
        {"1.5=x", none},
        {"2+2", none},
        {"99999999999999999999=1", none},
    };
    expectReadings(en::math::parse, cases);
}

// Letters, digits and marks are read piece by piece, with the digits one at a time: 50€ is "five
// zero euro". Case matters as well, since abc123 is read and ABC123 gives none.
TEST(TnWord, ReadsMixedTokens) {
    const Case cases[] = {
        {"R&D", "R and D"},
        {"#1", "hash one"},
        {"abc123", "abc one two three"},
        {"a+b", "a plus b"},
        {"9am", "nine am"},
        {"C#", "C hash"},
        {"50€", "five zero euro"},
        {"ABC123", none},
        {"hello", none},
        {"123", none},
        {"3D", none},
        {"COVID-19", none},
        {"and/OR", none},
        {"a b", none},
    };
    expectReadings(en::word::parse, cases);
}
