// The English spoken-to-written rules, each against its table of cases, and the number readers against
// the written-to-spoken readers as their oracle.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "Cases.h"
#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/date.h"
#include "textnorm/src/itn/en/decimal.h"
#include "textnorm/src/itn/en/electronic.h"
#include "textnorm/src/itn/en/fraction.h"
#include "textnorm/src/itn/en/measure.h"
#include "textnorm/src/itn/en/money.h"
#include "textnorm/src/itn/en/ordinal.h"
#include "textnorm/src/itn/en/punctuation.h"
#include "textnorm/src/itn/en/telephone.h"
#include "textnorm/src/itn/en/time.h"
#include "textnorm/src/itn/en/whitelist.h"
#include "textnorm/src/itn/en/word.h"
#include "textnorm/src/tn/en/number_words.h"

namespace itn = textnorm::itn::en;
namespace tn = textnorm::tn::en;
using textnorm::testing::Case;
using textnorm::testing::expectReadings;
using textnorm::testing::none;

namespace {

// Feeds spoken English phrases to one reader at a time and compares the returned text with a fixed
// expectation, where none stands for input the reader must decline. The three small functions here
// bring the number readers into the form the tables need: text in, optional string out. Each rule
// is called alone on the whole phrase, so a phrase declined in one test may be read in another:
// "one hundredth" is no fraction but is the ordinal "100th". Two further tests turn generated
// integers into words and demand the same integers back. The tests share no mutable state and can
// run in any order.
std::optional<std::string> plainCardinal(std::string_view text) {
    return itn::cardinal::parse_with_reading(text, itn::cardinal::words_to_number);
}
// Differs from plainCardinal only in the number reader handed to parse_with_reading, so differing
// results for one phrase come from how the words are combined, not from the handling of signs or
// surrounding text.
std::optional<std::string> aviationCardinal(std::string_view text) {
    return itn::cardinal::parse_with_reading(text, itn::cardinal::words_to_number_aviation);
}
// Calls the number reader without parse_with_reading, so the whole-text rules do not apply: "zero
// zero" gives "0" here, while the cardinal rule leaves "zero" as a word. The result is formatted
// as a 128-bit integer because some expected values, such as 8 followed by 21 zeros, do not fit in
// 64 bits.
std::optional<std::string> number(std::string_view text) {
    const auto v = itn::cardinal::words_to_number(text);
    if (!v) return std::nullopt;
    return textnorm::int128::to_string(*v);
}

}  // namespace

TEST(ItnCardinal, ReadsNumberWords) {
    // Single digits in a row are strung together ("one two three" is 123), but other neighbours
    // are added: "five twenty" is 5 + 20 = 25. A number before "hundred" multiplies it, so
    // "nineteen hundred eighty four" is 19 * 100 + 84 = 1984. A scale word can stand alone
    // ("hundred" is 100), whereas "a", "and" and "oh" need something beside them. One unknown
    // word, as in "five apples", leaves the whole phrase without a reading.
    const Case readings[] = {
        {"one hundred and five", "105"},
        {"two million three hundred thousand", "2300000"},
        {"one hundred twenty three thousand four hundred fifty six", "123456"},
        {"twelve hundred thousand", "2200"},
        {"nineteen hundred", "1900"},
        {"twenty hundred", "2000"},
        {"nineteen hundred eighty four", "1984"},
        {"nineteen hundred oh five", "1905"},
        {"one two three", "123"},
        {"oh seven", "7"},
        {"zero zero", "0"},
        {"one oh one", "101"},
        {"five twenty", "25"},
        {"thousand million", "1001000"},
        {"hundred", "100"},
        {"a thousand", "1000"},
        {"Two Lakh", "200000"},
        {"three crore", "30000000"},
        {"oh", none},
        {"and", none},
        {"a", none},
        {"", none},
        {"five apples", none},
        // Beyond the signed 128-bit range: no reading rather than a wrapped one.
        {"nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine "
         "nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine",
         none},
        {"sextillion sextillion sextillion sextillion sextillion sextillion sextillion sextillion", "8000000000000000000000"},
        {"hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred "
         "hundred hundred hundred hundred hundred hundred hundred",
         none},
    };
    expectReadings(number, readings);
}

TEST(ItnCardinal, WritesAWholeTextInDigits) {
    // Returning the text unchanged is not the same as none: "zero", "Twelve" and "TWELVE" come
    // back as typed, while "hello" has no reading. Letter case decides here, since only the
    // lower-case "twelve" becomes "12". A sign word needs a number after it, and a signed zero is
    // written as "-0" although a bare zero stays a word.
    const Case cases[] = {
        {"  twenty five ", "25"},
        {"Zero", "Zero"},
        {"zero", "zero"},
        {"Twelve", "Twelve"},
        {"twelve", "12"},
        {"TWELVE", "TWELVE"},
        {"Twelve Angry", none},
        {"minus five", "-5"},
        {"minus zero", "-0"},
        {"negative two hundred", "-200"},
        {"negative", none},
        {"minus", none},
        {"hello", none},
    };
    expectReadings(plainCardinal, cases);
    // This reader sets number groups side by side instead of adding them: "three forty five" is 3
    // then 45, giving 345, and "eleven thirty" is 11 then 30, giving 1130. A tens word still
    // absorbs the digit after it, so "twenty five" is 25, but "twenty zero" is 20 then 0, giving
    // 200.
    const Case aviation[] = {
        {"three forty five", "345"},
        {"eleven thirty", "1130"},
        {"twenty twenty", "2020"},
        {"twenty zero", "200"},
        {"twenty five", "25"},
        {"one two three", "123"},
        {"one hundred", "100"},
        {"three forty five apples", none},
    };
    expectReadings(aviationCardinal, aviation);
    // The same phrase as in the table above, read by addition: 3 + 45 = 48. The pair shows that
    // the two readers must not be swapped.
    EXPECT_EQ(plainCardinal("three forty five"), "48");
}

TEST(ItnCardinal, ReadsBackWhatTheForwardReaderSays) {
    // The fixed seed makes a run repeatable with the same standard library. How the distributions
    // map the generator's output is left to the implementation, so another library may test other
    // numbers.
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<std::int64_t> any(std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max());
    // Eighteen is the largest usable exponent: 10^18 fits in a signed 64-bit integer, while 10^19
    // would overflow the limit built up in the loop.
    std::uniform_int_distribution<int> digits(1, 18);
    for (int i = 0; i < 100000; ++i) {
        // Half the values are short, so that small groups and teens are read as often as long numbers.
        std::int64_t n = any(random);
        if (i % 2 == 0) {
            std::int64_t limit = 1;
            for (int d = digits(random); d > 0; --d) limit *= 10;
            // The remainder takes the sign of n, so short negative numbers are covered too:
            // -1234567 % 1000 is -567. It can also be 0, which is why the check on the cardinal
            // rule has a case for zero.
            n %= limit;
        }
        // The words double as the failure message below. A failed ASSERT ends the test at once, so
        // one broken rule does not print thousands of failures.
        const std::string words = tn::number_to_words(n);
        // The cardinal rule keeps the word zero as it stands.
        ASSERT_EQ(plainCardinal(words), n == 0 ? words : std::to_string(n)) << words;
        // The sign is checked only through plainCardinal above; the bare readers are asked for
        // zero and up. For 0 they must return the number itself, even though the cardinal rule
        // keeps the word. Both readers must agree here, because the written-out form names its
        // scales and leaves no groups to be set side by side.
        if (n >= 0) {
            ASSERT_EQ(itn::cardinal::words_to_number(words), n) << words;
            ASSERT_EQ(itn::cardinal::words_to_number_aviation(words), n) << words;
        }
    }
}

TEST(ItnOrdinal, WritesOrdinalsWithTheirSuffix) {
    // The suffix depends on more than the last digit: 101 and 121 take "st", but 11 and 111 take
    // "th". Only the last word may be an ordinal, so "first twenty" has no reading, and neither
    // has "one second", which the fraction rule declines as well. A scale ordinal multiplies what
    // stands before it: "five millionth" is 5 * 1000000.
    const Case cases[] = {
        {"first", "1st"},         {"second", "2nd"},        {"third", "3rd"},          {"fourth", "4th"},
        {"zeroth", "0th"},        {"eleventh", "11th"},     {"twelfth", "12th"},       {"thirteenth", "13th"},
        {"twenty first", "21st"}, {"twenty second", "22nd"}, {"thirty third", "33rd"}, {"forty fourth", "44th"},
        {"ninetieth", "90th"},    {"one hundred first", "101st"}, {"one hundred eleventh", "111th"},
        {"one hundred twenty first", "121st"}, {"one hundred twentieth", "120th"}, {"hundredth", "100th"},
        {"one hundredth", "100th"}, {"two thousandth", "2000th"}, {"five millionth", "5000000th"},
        {"one thousand and first", "1001st"}, {"Twenty First", "21st"},
        // A smaller scale after a larger one adds to what came before.
        {"one thousand one hundredth", "1100th"}, {"two million three thousandth", "2003000th"},
        {"twenty twelfth", none}, {"one second", none}, {"first twenty", none}, {"the first", none},
        {"twenty-first", none}, {"", none},
    };
    expectReadings(itn::ordinal::parse, cases);
}

TEST(ItnOrdinal, ReadsBackWhatTheForwardReaderSays) {
    std::mt19937_64 random(1215);
    std::uniform_int_distribution<std::int64_t> any(1, 999'999'999'999);
    std::uniform_int_distribution<int> digits(1, 12);
    for (int i = 0; i < 40000; ++i) {
        // The first 2000 rounds walk through 1 to 2000 in order, so every small ordinal and
        // irregular ending in that range is certain to be tested rather than left to chance.
        std::int64_t n = i < 2000 ? i + 1 : any(random);
        if (i >= 2000 && i % 2 == 0) {
            std::int64_t limit = 1;
            for (int d = digits(random); d > 0; --d) limit *= 10;
            // Adding 1 after the remainder keeps zero out and gives a value from 1 to limit. With
            // the largest limit, 10^12, a draw of 999999999999 becomes 10^12 itself, one above the
            // distribution's upper bound.
            n = n % limit + 1;
        }
        const std::string words = tn::ordinal::number_to_ordinal_words(n);
        // The expected suffix comes from the ordinal module itself, so this loop checks the number
        // and that parse uses the same suffix. The literal suffixes in the table above are what
        // pin suffix().
        ASSERT_EQ(itn::ordinal::parse(words), std::to_string(n) + std::string(itn::ordinal::suffix(n))) << words;
    }
}

TEST(ItnDate, ReadsDatesYearsDecadesAndQuarters) {
    // An ordinal after a month is a day, so "january twenty first" is day 21. Years are read in
    // two halves: "nineteen oh five" is 19 and 05, and "nineteen nineties" is 19 and 90s. A day
    // placed before its month needs "of", and a quarter needs a real year after it. The month
    // keeps the case it was typed in.
    const Case cases[] = {
        {"january twenty one", "january 2001"},
        {"january twenty first", "january 21"},
        {"january twenty", "january 20"},
        {"january five", "january 5"},
        {"january thirty two", none},
        {"january fortieth", "january 40"},
        {"january twenty five", "january 2005"},
        {"january thirty one", none},
        {"january thirty first", "january 31"},
        {"May fifth twenty twenty", "May 5 2020"},
        {"twenty twenty", none},
        {"twenty twenty one", "2021"},
        {"twenty ten", "2010"},
        {"nineteen eighty", "1980"},
        {"eleven hundred", none},
        {"two thousand and five", "2005"},
        {"two thousand", "2000"},
        {"one thousand", "1000"},
        {"nineteen", none},
        {"nineteen oh five", "1905"},
        {"nineteen o five", "1905"},
        {"the fifth of may", "5 may"},
        {"The fifth of May nineteen ninety", "5 May 1990"},
        {"the fifth may", none},
        {"nineties", "90s"},
        {"nineteen nineties", "1990s"},
        {"twenty one twenties", "2120s"},
        {"the nineties", none},
        {"first quarter of twenty twenty four", "Q1 2024"},
        {"first quarter of the year", none},
        {"five hundred b c", "500BC"},
        {"nineteen fifty a d", "1950AD"},
        {"hello", none},
    };
    expectReadings(itn::date::parse, cases);
}

TEST(ItnTime, ReadsClockTimes) {
    // A lone hour is not enough; "five" needs "o'clock", a day half or a zone. Phrases with "to"
    // count back from the hour: "twenty to five" is hour 5 - 1 = 4 and minute 60 - 20 = 40, and
    // "quarter to one" wraps from 1 back to 12. Day halves are appended without changing the hour,
    // so three in the afternoon stays 03:00. Capitals carry over only when the whole marker has
    // them: "PM" gives "P.M.", but "Pm" gives "p.m.".
    const Case cases[] = {
        {"five o'clock", "05:00"},
        {"five", none},
        {"five pm", "05:00 p.m."},
        {"FIVE PM", "05:00 P.M."},
        {"five Pm", "05:00 p.m."},
        {"five thirty p m", "05:30 p.m."},
        {"three fifteen", "03:15"},
        {"ten thirty", none},
        {"ten thirty a m", "10:30 a.m."},
        {"ten oh five", "10:05"},
        {"half past twelve", "12:30"},
        {"quarter past five p m", "05:15 p.m."},
        {"quarter to one", "12:45"},
        {"ten past five", none},
        {"seven in the morning", "07:00 a.m."},
        {"three in the afternoon", "03:00 p.m."},
        {"seven in the evening", "07:00 p.m."},
        {"three p m e s t", "03:00 p.m. est"},
        {"three P M E S T", "03:00 P.M. EST"},
        {"five gmt", "05:00 gmt"},
        {"thirteen p m", "13:00 p.m."},
        {"three forty five", "03:45"},
        {"three forty", "03:40"},
        {"three oh fifteen", none},
        {"twenty to five", "04:40"},
        {"ten minutes to six", "05:50"},
        {"five to one", "12:55"},
        {"meet at ten to five p m", "meet at 04:50 p.m."},
        {"best", none},
        {"", none},
    };
    expectReadings(itn::time::parse, cases);
    // Called directly to show that an hour above 12 is kept as given and that minute 5 is padded
    // to two digits.
    EXPECT_EQ(itn::time::format_time(14, 5, "", ""), "14:05");
}

TEST(ItnTelephone, ReadsDigitStringsAndCodes) {
    // The digit count picks the layout: seven digits split 3-4, and nine digits after "ssn" split
    // 3-2-4. "double" and "triple" repeat the next digit, so "double oh seven" is 00 then 7. Four
    // groups joined by "dot" form a network address. Spelled letters need a number beside them,
    // which is why "g p u" alone is declined while "c p u one" is read.
    const Case cases[] = {
        {"five five five one two three four", "555-1234"},
        {"one eight hundred five five five one two one two", none},
        {"one eight oh oh five five five one two one two", "1 800-555-1212"},
        {"double oh seven", "007"},
        {"triple five", "555"},
        {"one two", none},
        {"plus four four two oh seven nine four six oh nine five eight", "+44 207-946-0958"},
        {"plus one", none},
        {"plus one five five five one two three four five six seven", "+15 551-234567"},
        {"twelve point five", none},
        {"one, two, three", none},
        {"r t x thirty eighty", "RTX 3080"},
        {"g p u", none},
        {"one a b two", "1ab2"},
        {"call one r t x", "call1RTX"},
        {"c p u one", "CPU 1"},
        {"c p u s one", "cpus 1"},
        {"harmlessness one two three", none},
        {"my ssn is one two three four five six seven eight nine", "my ssn is 123-45-6789"},
        {"SSN one two three four five six seven eight nine", "SSN is 123-45-6789"},
        {"one nine two dot one six eight dot one dot one", "192.168.1.1"},
        {"two five five dot two five five dot two five five dot zero", "255.255.255.0"},
        {"four four four four four four four four four four four four", "444 4444 4 4444"},
        {"hello world", none},
    };
    expectReadings(itn::telephone::parse, cases);
}

TEST(ItnWhitelist, RewritesFixedExpressions) {
    // Some entries are replaced inside a longer text, as in "mister and misses smith", while "cat
    // five e" must be the whole text. A capital at the start of the phrase carries over to its
    // replacement, so "Doctor" gives "Dr." and "doctor" gives "dr.".
    const Case cases[] = {
        {"Doctor Appointment", "Dr. Appointment"},
        {"doctor appointment", "dr. appointment"},
        {"the doctorate", "the dr.ate"},
        {"cat five e", "CAT5e"},
        {"a cat five e cable", none},
        {"mister and misses smith", "mr. and mrs. smith"},
        {"For example", "E.g."},
        {"s and p five hundred", "S&P 500"},
        {"r t x", "RTX"},
        {"hello", none},
    };
    expectReadings(itn::whitelist::parse, cases);
}

TEST(ItnPunctuation, NamesAMarkOnlyAsTheWholeText) {
    // Case and surrounding spaces are ignored, as " Period " shows, but one extra word such as
    // "the" is enough for no reading.
    const Case cases[] = {
        {"question mark", "?"}, {" Period ", "."}, {"dot", "."}, {"the dot", none}, {"ellipsis", "..."},
        {"back slash", "\\"},   {"double quote", "\""}, {"slash", "/"}, {"exclamation point", "!"}, {"", none},
    };
    expectReadings(itn::punctuation::parse, cases);
}

TEST(ItnWord, JoinsSpelledLettersAndNumbersBeforeMarks) {
    // Spelled letters join only a single digit: "b two" is read, "b twenty two" is not. Before a
    // mark the word must be a number, and zero again stays a word, so "zero." is returned as typed
    // instead of being declined.
    const Case cases[] = {
        {"b two", "b2"}, {"A B three", "AB3"}, {"b twenty two", none}, {"five!", "5!"},
        {"zero.", "zero."}, {"minus three?", "-3?"}, {"five~", none}, {"!", none}, {"hello.", none},
    };
    expectReadings(itn::word::parse, cases);
}

TEST(ItnFraction, ReadsNumeratorAndDenominator) {
    // The denominator is an ordinal, and a numerator above one needs its plural: "two thirds" is
    // read, "two third" is not. A missing or zero numerator gives no reading.
    const Case cases[] = {
        {"one half", "1/2"},       {"three quarters", "3/4"}, {"five hundredths", "5/100"}, {"one hundredth", none},
        {"a half", none},          {"one and a half", "1/2"}, {"one third", "1/3"},         {"two third", none},
        {"two thirds", "2/3"},     {"one thirds", "1/3"},     {"one second", none},         {"zero thirds", none},
        {"two millionths", "2/1000000"}, {"thirds", none},
    };
    expectReadings(itn::fraction::parse, cases);
}

TEST(ItnDecimal, ReadsPointsAndScales) {
    // A missing whole part stays missing, so "point five" is ".5" with no zero put in front, and
    // digits are needed after the point. A closing scale word is kept as typed instead of being
    // multiplied out: "five thousand" is "5 thousand", not 5000.
    const Case cases[] = {
        {"three point one four", "3.14"},     {"point five", ".5"},
        {"minus point five", "-.5"},          {"negative three point two", "-3.2"},
        {"zero point oh five", "0.05"},       {"point twenty five", ".205"},
        {"five point", none},                 {"point", none},
        {"five thousand", "5 thousand"},      {"twenty five million", "25 million"},
        {"one point five Billion", "1.5 Billion"}, {"two billion", "2 billion"},
        {"hello", none},
    };
    expectReadings(itn::decimal::parse, cases);
}

TEST(ItnMoney, ReadsAmounts) {
    // Number and currency must agree, so "one dollars" is declined. A single scale word is kept
    // ("$2.5 million"), but an amount with several is multiplied out: 1000000 + 200 * 1000 gives
    // "$1200000". Cents below ten are padded, so ten dollars and five cents is "$10.05". "five
    // fifty dollars" sets 5 and 50 side by side for 550, where the plain cardinal reader would add
    // them. Yuan keeps its name instead of taking a sign.
    const Case cases[] = {
        {"one dollars", none},
        {"one dollar", "$1"},
        {"two dollars", "$2"},
        {"point dollars", none},
        {"five million won", "₩5 million"},
        {"three billion yen", "¥3 billion"},
        {"five million yuan", "5 million yuan"},
        {"one point five million yuan", "1.5 million yuan"},
        {"five hundred won", none},
        {"ten united states dollars and five cents", "$10.05"},
        {"five dollars and one cent", "$5.01"},
        {"five dollars and one hundred cents", "$5.100"},
        {"five dollars fifty", "$5.50"},
        {"five dollars one hundred", none},
        {"fifteen hundred dollars", "$1500"},
        {"five fifty dollars", "$550"},
        {"one twenty dollars", "$120"},
        {"one cent", "$0.01"},
        {"five cents", "$0.05"},
        {"fifty cents", "$0.50"},
        {"one hundred twenty cents", "$0.120"},
        {"one million two hundred thousand dollars", "$1200000"},
        {"two point five million dollars", "$2.5 million"},
        {"Five Million Dollars", "$5 Million"},
        {"five point two five dollars", "$5.25"},
        {"point five dollars", "$.5"},
        {"twenty five dollars and fifty cents", "$25.50"},
        {"cats", none},
    };
    expectReadings(itn::money::parse, cases);
}

TEST(ItnMeasure, ReadsQuantitiesWithUnits) {
    // The number is read first, with its sign, decimals and scale word, and the unit's short form
    // follows after a space. "per" puts a slash before the second unit, even when there is no
    // first one: "five per square meter" is "5 /m²". Some pairs have a short form of their own,
    // such as "mph" and "gbps". A unit without a number has no reading.
    const Case cases[] = {
        {"fifty percent", "50 %"},
        {"minus forty degrees fahrenheit", "-40 °F"},
        {"minus ten degrees celsius", "-10 °C"},
        {"ten square feet", "10 sq ft"},
        {"two square miles", "2 sq mi"},
        {"five square kilometers", "5 km²"},
        {"three cubic meters", "3 m³"},
        {"five per square meter", "5 /m²"},
        {"two per cubic meter", "2 /m³"},
        {"ten kilograms force per square centimeter", "10 kgf/cm²"},
        {"two gigabits per second", "2 gbps"},
        {"five kilo watt hours", "5 kWh"},
        {"five watt hours", "5 Wh"},
        {"one point five kilometers", "1.5 km"},
        {"point five liters", ".5 l"},
        {"two point five million kilometers", "2.5 million km"},
        {"one gigawatt", none},
        {"five kilometers per gigawatt", "5 km/gW"},
        {"five kilometer", "5 km"},
        {"kilometers", none},
        {"sixty miles per hour", "60 mph"},
        {"ten kilometers per hour", "10 km/h"},
        {"five meters per second", "5 m/s"},
        {"hello", none},
    };
    expectReadings(itn::measure::parse, cases);
    // Pins the size of the unit table, so adding or removing a mapping means changing this number
    // as well.
    EXPECT_EQ(itn::measure::get_unit_mappings().size(), 90u);
}

TEST(ItnElectronic, WritesAddresses) {
    // "at" makes an address only when a dotted domain follows, so "john at home" is declined.
    // Words after a domain are kept ("example.com is great"), but a number after a path word is
    // joined to it ("docs2"). A spelled-out scheme is lowered to "https", while "Example dot COM"
    // keeps its capitals.
    const Case cases[] = {
        {"john dot smith at example dot com", "john.smith@example.com"},
        {"john at home", none},
        {"support at example dot com", "support@example.com"},
        {"H T T P S colon slash slash example dot com", "https://example.com"},
        {"http colon slash slash example", "http://example"},
        {"www dot example dot com", "www.example.com"},
        {"w w w dot example dot com", "www.example.com"},
        {"dot com", none},
        {"example dot com slash docs", "example.com/docs"},
        {"example dot com slash docs two", "example.com/docs2"},
        {"Example dot COM", "Example.COM"},
        {"example dot com is great", "example.com is great"},
        {"J smith at example dot co dot uk", "Jsmith@example.co.uk"},
        {"j o h n at example dot com", "j0hn@example.com"},
        {"john underscore smith two at example dot com", "john_smith2@example.com"},
        {"mail J smith at example dot com", "mailJsmith@example.com"},
        // The address splits at the last " at " with a domain after it, and the words before its local
        // part are kept as typed.
        {"send it to john dot smith at example dot com", "send it to john.smith@example.com"},
        {"email me at john dot smith at example dot com", "email me at john.smith@example.com"},
        {"send it to at example dot com", none},
        {"hello", none},
    };
    expectReadings(itn::electronic::parse, cases);
    // Called directly, the domain reader lowers the spelled J, whereas the part before "@" in the
    // table keeps it in "Jsmith@".
    EXPECT_EQ(itn::electronic::parse_domain_part_with_case("J smith dot com"), "jsmith.com");
    // The result of read is used without a check, so both phrases must be ones that yield an
    // address. The flag is false when the address takes up the whole text and true when words such
    // as "send it to" stand before it.
    EXPECT_FALSE(itn::electronic::read("john dot smith at example dot com")->keeps_leading_words);
    EXPECT_TRUE(itn::electronic::read("send it to john dot smith at example dot com")->keeps_leading_words);
}
