/*
 * Table-driven checks of how marked-up text is turned into spoken words. The first test passes a
 * kind, a content and an optional format to SayAsInterpreter::interpret and compares the result
 * with the exact words expected. Content that cannot be read under its kind comes back exactly as
 * given, outer spaces included. The second test goes below that to parseInteger, which must accept
 * a complete signed 64-bit integer or return nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "DuzudAdeve/TTS/FrontEnd/SayAsInterpreter.h"
#include "DuzudAdeve/src/TTS/FrontEnd/SSML/SayAsReadings.h"

using namespace DuzudAdeve;

TEST(SayAsInterpreter, Readings) {
    struct Case {
        const char* kind;
        const char* content;
        std::optional<std::string> format;
        const char* expected;
    };
    // The rows also fix how the kind is matched: case and outer spaces do not count, so "CARDINAL"
    // and " number " both give "forty-two". An unknown kind such as "whisper" returns the content
    // untouched. A date without a format, or with an unknown one like "xyz", is read month first,
    // so 13/25/2023 has no thirteenth month and comes back as written.
    const Case cases[] = {
        {"CARDINAL", "42", {}, "forty-two"},
        {" number ", " 42 ", {}, "forty-two"},
        {"cardinal", "1,000", {}, "one thousand"},
        {"cardinal", "-5", {}, "minus five"},
        {"cardinal", "1-2", {}, "1-2"},
        {"cardinal", "abc", {}, "abc"},
        {"cardinal", "٤٢", {}, "٤٢"},
        {"cardinal", "99999999999999999999", {}, "99999999999999999999"},
        {"ordinal", "112", {}, "one hundred twelfth"},
        {"ordinal", "22nd", {}, "twenty-second"},
        {"ordinal", "0", {}, "zeroth"},
        {"ordinal", "3rd", {}, "third"},
        {"ordinal", "20", {}, "twentieth"},
        {"ordinal", "100", {}, "one hundredth"},
        {"ordinal", "111", {}, "one hundred eleventh"},
        {"ordinal", "1005", {}, "one thousand fifth"},
        {"ordinal", "38", {}, "thirty-eighth"},
        {"ordinal", "29", {}, "twenty-ninth"},
        {"ordinal", "-1", {}, "first"},  // only the number characters are kept
        {"year", "1900", {}, "nineteen hundred"},
        {"year", "2000", {}, "two thousand"},
        {"year", "2007", {}, "two thousand seven"},
        {"year", "2010", {}, "twenty ten"},
        {"year", "1984", {}, "nineteen eighty-four"},
        {"year", "1905", {}, "nineteen oh five"},
        {"year", "999", {}, "nine hundred ninety-nine"},
        {"year", "12345", {}, "twelve thousand three hundred forty-five"},
        {"year", " abc ", {}, " abc "},
        {"digits", "4a2", {}, "four two"},
        {"digits", "", {}, ""},
        {"telephone", "+1 (800) 555-0100", {}, "one eight zero zero five five five zero one zero zero"},
        {"telephone", "(555) 123-4567", {}, "five five five one two three four five six seven"},
        {"date", "12/25/2023", {}, "December twenty-fifth twenty twenty-three"},
        {"date", "25/12/2023", "DMY", "twenty-fifth December twenty twenty-three"},
        {"date", "2023-12-25", "ymd", "twenty twenty-three December twenty-fifth"},
        {"date", "13/25/2023", {}, "13/25/2023"},
        {"date", "7/4", {}, "7/4"},
        {"date", "7/4", "md", "July fourth"},
        {"date", "4/7", "dm", "fourth July"},
        {"date", "2024", "y", "twenty twenty-four"},
        {"date", "3", "m", "March"},
        {"date", "3", "d", "third"},
        {"date", "12/25/2023", "xyz", "December twenty-fifth twenty twenty-three"},
        {"date", "no digits", {}, "no digits"},
        {"time", "12:00", {}, "twelve o'clock"},
        {"time", "3:05", {}, "three oh five"},
        {"time", "14:30", {}, "fourteen thirty"},
        {"time", "10:30:15", {}, "ten thirty"},
        {"time", "noon", {}, "noon"},
        {"time", "5'30\"", {}, "five minutes thirty seconds"},
        {"time", "1'", {}, "one minute"},
        {"time", "1\"", {}, "one second"},
        {"time", "0'0\"", {}, "0'0\""},
        {"fraction", "1/2", {}, "one half"},
        {"fraction", "3/2", {}, "three halves"},
        {"fraction", "3/4", {}, "three quarters"},
        {"fraction", "1/3", {}, "one third"},
        {"fraction", "5/8", {}, "five eighths"},
        {"fraction", "1 1/2", {}, "one and one half"},
        {"fraction", "2+3/4", {}, "two and three quarters"},
        {"fraction", "0/5", {}, "zero fifths"},
        {"fraction", "3/0", {}, "3/0"},
        {"fraction", "1/0", {}, "1/0"},
        {"fraction", "a/b", {}, "a/b"},
        {"characters", "ABC", {}, "A B C"},
        {"characters", "a b", {}, "a   b"},
        {"spell-out", "e\u0301!", {}, "e\u0301 !"},
        {"whisper", " x ", {}, " x "},
    };
    // One loop serves all kinds, so a new rule needs only a new row. The kind and content are
    // streamed into the failure message because every row fails at the same source line.
    for (const auto& c : cases) {
        // For "characters" the pieces are joined by one space and a space is itself a piece, so "a
        // b" gives three spaces between the letters. A combining accent stays with its base letter
        // and is not split off.
        EXPECT_EQ(SayAsInterpreter::interpret(c.content, c.kind, c.format), c.expected)
            << c.kind << " / " << c.content;
    }
}

TEST(SayAsInterpreter, IntegersParseOnlyAsWritten) {
    using SayAsReadings::parseInteger;
    // A leading plus sign is accepted and leaves no trace in the value.
    EXPECT_EQ(parseInteger("+12"), 12);
    // The smallest value has a magnitude one larger than INT64_MAX, so code that parses the digits
    // as a positive number and negates afterwards would overflow here.
    EXPECT_EQ(parseInteger("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parseInteger("9223372036854775807"), INT64_MAX);
    // One past the maximum must give nullopt, not a wrapped or clamped number.
    EXPECT_EQ(parseInteger("9223372036854775808"), std::nullopt);
    // A sign without digits, a space on either side, trailing text and digits outside ASCII are
    // all refused, so the whole string has to be the number.
    for (const char* text : {"", "+", "-", " 1", "1 ", "1.0", "٤", "0x1"}) EXPECT_EQ(parseInteger(text), std::nullopt) << text;
}
