// The number readers against num2words, and the cardinal, ordinal and digit rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "Cases.h"
#include "OracleTable.h"
#include "textnorm/src/int128.h"
#include "textnorm/src/tn/en/date.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/number_words.h"

namespace en = textnorm::tn::en;
using textnorm::testing::Case;
using textnorm::testing::expectReadings;
using textnorm::testing::none;
using textnorm::testing::oracleRows;
using textnorm::testing::plainReading;

namespace {

// The parse result is dereferenced without a test, so this is only for text known to hold a signed
// 64-bit integer, as the first column of the oracle tables must.
std::int64_t toI64(const std::string& s) { return *textnorm::int128::parse_i64(s); }

std::string withoutAnd(const std::string& s) { return plainReading(s); }

}  // namespace

TEST(TnNumberWords, SignedReaderMatchesNum2wordsOnTwentyThousandValues) {
    const auto rows = oracleRows("cardinals.tsv");
    // oracleRows gives no rows when the file cannot be opened, and the loop below would then count
    // no mismatch, so the size is asserted before it runs.
    ASSERT_EQ(rows.size(), 20000u) << "the oracle table is missing: " << NUMBER_ORACLE;
    int failures = 0;
    bool sawMin = false, sawMax = false;
    for (const auto& [value, reading] : rows) {
        const std::int64_t v = toI64(value);
        sawMin = sawMin || v == std::numeric_limits<std::int64_t>::min();
        sawMax = sawMax || v == std::numeric_limits<std::int64_t>::max();
        const std::string ours = en::number_to_words(v);
        // Only the first five mismatches are printed, but all are counted: ++failures is evaluated
        // before the limit is tested, so the total checked below stays exact while the log stays
        // short.
        if (ours != plainReading(reading) && ++failures <= 5) ADD_FAILURE() << value << ": " << ours << " | " << reading;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(sawMin && sawMax);
}

TEST(TnNumberWords, OrdinalWordsMatchNum2words) {
    const auto rows = oracleRows("ordinals.tsv");
    ASSERT_GT(rows.size(), 10000u);
    int failures = 0;
    for (const auto& [value, reading] : rows) {
        const std::string ours = en::ordinal::number_to_ordinal_words(toI64(value));
        if (ours != plainReading(reading) && ++failures <= 5) ADD_FAILURE() << value << ": " << ours << " | " << reading;
    }
    EXPECT_EQ(failures, 0);
}

TEST(TnNumberWords, YearsMatchNum2wordsExceptTheOhYearsAfterAThousand) {
    const auto rows = oracleRows("years.tsv");
    ASSERT_EQ(rows.size(), 9900u);
    int failures = 0, exceptions = 0;
    for (const auto& [value, reading] : rows) {
        const auto y = static_cast<std::uint32_t>(toI64(value));
        const std::string ours = en::date::verbalize_year(y);
        // 1001 to 1009, 3001 to 3009 … 9001 to 9009 read "ten oh one" here, "one thousand one" there.
        if (y >= 1000 && y % 1000 >= 1 && y % 1000 <= 9 && y / 1000 != 2) {
            ++exceptions;
            EXPECT_EQ(ours, en::number_to_words(y / 100) + " oh " + en::number_to_words(y % 100));
            continue;
        }
        if (ours != plainReading(reading) && ++failures <= 5) ADD_FAILURE() << value << ": " << ours << " | " << reading;
    }
    // Eight thousands (1 and 3 to 9) with nine years each make 72; another count would mean that
    // the table lacks some of these years or that the condition above has changed.
    EXPECT_EQ(exceptions, 72);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(en::date::verbalize_year(2005), "two thousand five");
}

// The fixed rows pin down where "and" appears: 101 has it, 100 has nothing after the hundred to
// join, and 1005 has no hundred in its last group. The oracle rows then check the same rule on
// each non-negative value of the table.
TEST(TnNumberWords, ReaderWithAndDiffersOnlyByTheAndOfTheLastGroup) {
    const struct {
        textnorm::int128::u128 value;
        const char* words;
    } cases[] = {
        {0, "zero"},
        {101, "one hundred and one"},
        {100, "one hundred"},
        {1005, "one thousand five"},
        {2000100, "two million one hundred"},
        {123456, "one hundred twenty three thousand four hundred and fifty six"},
        {1234567, "one million two hundred thirty four thousand five hundred and sixty seven"},
        {en::kWordsAndLimit - 1,
         "nineteen hundred ninety nine quintillion nine hundred ninety nine quadrillion nine hundred ninety nine "
         "trillion nine hundred ninety nine billion nine hundred ninety nine million nine hundred ninety nine "
         "thousand nine hundred and ninety nine"},
    };
    for (const auto& c : cases) EXPECT_EQ(en::number_to_words_and(c.value), c.words);
    // Past the group table no rule asks for a reading, but none reads outside a word table either.
    EXPECT_EQ(en::number_to_words_and(en::kWordsAndLimit), "two thousand quintillion");
    EXPECT_FALSE(en::number_to_words_and(~static_cast<textnorm::int128::u128>(0)).empty());
    for (const auto& [value, reading] : oracleRows("cardinals.tsv")) {
        const std::int64_t v = toI64(value);
        // Negative values are skipped because the cast to an unsigned 128-bit type would turn -1
        // into the largest value instead of keeping a sign.
        if (v < 0) continue;
        const std::string with = en::number_to_words_and(static_cast<textnorm::int128::u128>(v));
        ASSERT_EQ(withoutAnd(with), en::number_to_words(v)) << value;
        // The blanks around the word keep "thousand" from matching, since it ends in the same
        // three letters.
        const std::size_t and_at = with.find(" and ");
        if (and_at != std::string::npos) {
            EXPECT_EQ(with.find(" and ", and_at + 1), std::string::npos) << value;
            // v % 1000 is the last group and v % 100 what follows its hundred: 123456 gives 456
            // and 56, so "and" is due, while 1200 gives 200 and 0, so it is not.
            EXPECT_TRUE(v % 1000 > 100 && v % 100 != 0) << value;
            EXPECT_EQ(with.substr(0, and_at).substr(with.substr(0, and_at).rfind(' ') + 1), "hundred") << value;
        } else {
            EXPECT_FALSE(v % 1000 > 100 && v % 100 != 0) << value;
        }
    }
}

TEST(TnNumberWords, GroupReaderCoversZeroToNineteenNinetyNine) {
    // Zero gives an empty string here, where number_to_words says "zero", which is why the
    // comparison below starts at 1.
    EXPECT_EQ(en::chunk_to_words(0), "");
    EXPECT_EQ(en::chunk_to_words(110), "one hundred ten");
    EXPECT_EQ(en::chunk_to_words(1900), "nineteen hundred");
    EXPECT_EQ(en::chunk_to_words(1999), "nineteen hundred ninety nine");
    for (std::uint32_t n = 1; n < 1000; ++n) EXPECT_EQ(en::chunk_to_words(n), en::number_to_words(n)) << n;
    for (std::uint32_t n = 1000; n < 2000; ++n) {
        // From 1000 up the group is still counted in hundreds: 1999 splits into 19 and 99. The
        // remainder is joined only when it is not zero, so 1900 ends in "hundred" without a
        // trailing blank.
        const std::string hundreds = en::number_to_words(n / 100) + " hundred";
        EXPECT_EQ(en::chunk_to_words(n), n % 100 ? hundreds + " " + en::number_to_words(n % 100) : hundreds) << n;
    }
}

TEST(TnNumberWords, SignedReaderEdgeValues) {
    EXPECT_EQ(en::number_to_words(0), "zero");
    EXPECT_EQ(en::number_to_words(-15), "minus fifteen");
    EXPECT_EQ(en::number_to_words(1000000), "one million");
    // The lowest 64-bit value has no positive counterpart in the same type, so a reader that
    // negated it as a signed number would overflow. The magnitude ends in eight, one more than
    // that of the highest value.
    EXPECT_EQ(en::number_to_words(std::numeric_limits<std::int64_t>::min()),
              "minus nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion thirty "
              "six billion eight hundred fifty four million seven hundred seventy five thousand eight hundred eight");
}

// Four plain digits are read as a number but 10000 digit by digit, as is a string with leading
// zeros. Commas or a minus sign make it a number again, so 10,000 is "ten thousand". Blanks at the
// ends, the no-break space included, are dropped, while one inside gives none.
TEST(TnCardinal, ReadsWrittenNumbers) {
    const Case cases[] = {
        {"0", "zero"},
        {"00", "zero zero"},
        {"007", "zero zero seven"},
        {"1234", "one thousand two hundred and thirty four"},
        {"1,234", "one thousand two hundred and thirty four"},
        {"10000", "one zero zero zero zero"},
        {"10,000", "ten thousand"},
        {"-10000", "minus ten thousand"},
        {"-0", "minus zero"},
        // Commas only between groups of three: read otherwise, a comma would say another number.
        {"0,5", none},
        {"1,2,34", none},
        {"123,000012", none},
        {"1,234,567", "one million two hundred thirty four thousand five hundred and sixty seven"},
        {"  42\u00A0", "forty two"},
        {"+5", none},
        {"1.5", none},
        {"1 000", none},
        {",", none},
        {"", none},
        {"--5", none},
    };
    expectReadings(en::cardinal::parse, cases);
}

TEST(TnCardinal, NumbersPastTheReadersGiveNoneOrDigits) {
    const std::string max128 = "340282366920938463463374607431768211455";  // 39 digits
    const std::string over128 = "340282366920938463463374607431768211456";
    const std::string digits40 = "1" + std::string(39, '0');
    auto grouped = [](const std::string& digits) {
        std::string out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // A comma goes in where the digits still to come are a multiple of three: "1234567"
            // gets one before index 1 (six left) and index 4 (three left). The test on i keeps a
            // 39-digit string from starting with one.
            if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
            out += digits[i];
        }
        return out;
    };
    // Read as a number they are past what the readers say: none, so that the next rule takes the text.
    for (const std::string& digits : {max128, over128, digits40}) {
        EXPECT_EQ(en::cardinal::parse(grouped(digits)), std::nullopt) << grouped(digits);
        EXPECT_EQ(en::cardinal::parse("-" + digits), std::nullopt) << digits;
    }
    // This is kWordsAndLimit itself, two thousand quintillion, and it is refused; the next check
    // shows that one less is still read.
    EXPECT_EQ(en::cardinal::parse("2,000,000,000,000,000,000,000"), std::nullopt);
    EXPECT_EQ(en::cardinal::parse("1,999,999,999,999,999,999,999"), en::number_to_words_and(en::kWordsAndLimit - 1));
    // Without commas and sign a long string is read digit by digit, whatever its length.
    EXPECT_EQ(en::cardinal::parse(digits40), en::spell_digits(digits40));
    EXPECT_EQ(en::cardinal::parse(max128), en::spell_digits(max128));
}

// A suffix that fits its number gives the ordinal word. One that does not is spoken after the
// number, "22th" as "twenty two th", and three digits are then read one by one, as in "one zero
// two th". The largest signed 64-bit value is still read, and one more gives none.
TEST(TnOrdinal, ReadsWrittenOrdinals) {
    const Case cases[] = {
        {"1st", "first"},
        {"11th", "eleventh"},
        {"13th", "thirteenth"},
        {"21st", "twenty first"},
        {"112th", "one hundred twelfth"},
        {"1,000,000th", "one millionth"},
        {"0th", "zeroth"},
        {"2st", "two st"},
        {"22th", "twenty two th"},
        {"102th", "one zero two th"},
        {"123th", "one two three th"},
        {"1ST", none},
        {"1 st", none},
        {"st", none},
        {"-1st", none},
        {"9223372036854775807th", "nine quintillion two hundred twenty three quadrillion three hundred seventy two "
                                  "trillion thirty six billion eight hundred fifty four million seven hundred "
                                  "seventy five thousand eight hundred seventh"},
        {"9223372036854775808th", none},
        {"99999999999999999999999999999999999999999th", none},
    };
    expectReadings(en::ordinal::parse, cases);
}

TEST(TnOrdinal, CardinalToOrdinalTakesTheLastWord) {
    EXPECT_EQ(en::ordinal::cardinal_to_ordinal("twenty one"), "twenty first");
    EXPECT_EQ(en::ordinal::cardinal_to_ordinal("one quadrillion"), "one quadrillionth");
    EXPECT_EQ(en::ordinal::cardinal_to_ordinal("zero"), "zeroth");
    EXPECT_EQ(en::ordinal::cardinal_to_ordinal(""), "");
    EXPECT_EQ(en::ordinal::number_to_ordinal_words(101), "one hundred first");
    EXPECT_EQ(en::ordinal::number_to_ordinal_words(-3), "minus third");
}

TEST(TnDigits, DigitWordsAndFilters) {
    EXPECT_EQ(en::spell_digits("1-800"), "one eight zero zero");
    EXPECT_EQ(en::spell_digits("A1-2"), "one two");
    EXPECT_EQ(en::spell_digits("abc"), "");
    EXPECT_EQ(en::remove_commas("1,000,000"), "1000000");
    EXPECT_EQ(en::remove_commas("12.5"), "12.5");
    // The euro sign takes several bytes in UTF-8, and none of them may pass for a digit; the dot
    // and the comma both go, whatever they stood for.
    EXPECT_EQ(en::extract_digits("1.234,56 €"), "123456");
    EXPECT_EQ(en::extract_digits("keine"), "");
    EXPECT_EQ(en::digit_word('7'), "seven");
    EXPECT_EQ(en::digit_word('.'), "");
}
