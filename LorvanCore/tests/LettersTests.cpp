/*
 * Checks text helpers that treat a character as a reader sees it, so a base letter with its
 * combining mark is one unit for cutting and for the case and number tests. The cases are plain
 * inputs and expected results with no shared state. The empty inputs tried here give an empty
 * string or false rather than an error.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Polishing/Letters.h"

namespace LorvanCore {
namespace {

TEST(Letters, CharactersAreWhatAReaderSees) {
    EXPECT_EQ(Letters::firstCharacter("e\u0301te"), "e\u0301");
    EXPECT_EQ(Letters::firstCharacter("\r\nx"), "\r\n");
    EXPECT_EQ(Letters::firstCharacter("ab"), "a");
    EXPECT_EQ(Letters::firstCharacter(""), "");

    std::string many, cut;
    // Each character here is two code points and three bytes in UTF-8, so a cut that counted bytes
    // or code points would stop well before the 1,200 bytes expected.
    for (int i = 0; i < 450; ++i) many += "a\u0308";
    for (int i = 0; i < 400; ++i) cut += "a\u0308";
    EXPECT_EQ(Letters::prefix(many, 400), cut);
    EXPECT_EQ(Letters::prefix("short", 400), "short");
    EXPECT_EQ(Letters::prefix("äö", 1), "ä");
}

TEST(Letters, CaseAndNumbers) {
    struct Case {
        std::string character;
        bool upper, lower, number;
    };
    const std::vector<Case> cases{
        {"A", true, false, false},       {"Ä", true, false, false},  {"a", false, true, false},
        {"ß", false, true, false},       {"7", false, false, true},  {"٣", false, false, true},
        {"½", false, false, true},       {"-", false, false, false}, {"A\u0308", true, false, false},
        {"a\u0308", false, true, false}, {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        EXPECT_EQ(Letters::isUppercase(c.character), c.upper);
        EXPECT_EQ(Letters::isLowercase(c.character), c.lower);
        EXPECT_EQ(Letters::isNumber(c.character), c.number);
    }
    EXPECT_EQ(Letters::capitalisingFirst("ähm, ja"), "Ähm, ja");
    EXPECT_EQ(Letters::lowercasingFirst("Ich Bin"), "ich Bin");
    EXPECT_EQ(Letters::capitalisingFirst(""), "");
}

}  // namespace
}  // namespace LorvanCore
