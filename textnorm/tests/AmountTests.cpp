// Money, measures, decimals and fractions.
#include <gtest/gtest.h>

#include "Cases.h"
#include "textnorm/src/tn/en/decimal.h"
#include "textnorm/src/tn/en/fraction.h"
#include "textnorm/src/tn/en/measure.h"
#include "textnorm/src/tn/en/money.h"

namespace en = textnorm::tn::en;
using textnorm::testing::Case;
using textnorm::testing::expectReadings;

using textnorm::testing::none;

// Up to two significant fraction digits are read as the minor unit, and a single digit means
// tenths: "$5.5" is fifty cents. Zeros after the second digit change nothing, as in "$5.500", but
// a further digit that counts turns the whole amount into a decimal, as in "$5.505". A zero whole
// part is left out when there are cents, so "$0.01" is just one cent, while "$0.00" still says
// zero dollars.
TEST(TnMoney, ReadsAmounts) {
    // The scale and the unit after a slash are matched by case: "$5 million" and "$5M" are read,
    // "$5 Million" and "$20/HR" are not. A whole amount says "hundred and", also before a long
    // fraction ("$105.125"), but not before a fraction with a scale ("$105.5m"). The pair ending
    // in 807 and 808 marks the largest signed 64-bit value and the first one refused.
    const Case cases[] = {
        {"$0", "zero dollars"},
        {"$1", "one dollar"},
        {"US$5", "five us dollars"},
        {"€1", "one euro"},
        {"$5.5", "five dollars fifty cents"},
        {"$5.50", "five dollars fifty cents"},
        {"$5.500", "five dollars fifty cents"},
        {"$5.505", "five point five zero five dollars"},
        {"$0.00", "zero dollars"},
        {"$0.01", "one cent"},
        {"$0.99", "ninety nine cents"},
        {"$1.01", "one dollar one cent"},
        {"£0.01", "one penny"},
        {"£0.50", "fifty pence"},
        {"£2.50", "two pounds fifty pence"},
        {"¥1.5", "one yen fifty sen"},
        {"₩5000", "five thousand won"},
        {"$1050", "one thousand and fifty dollars"},
        {"$1,250", "one thousand two hundred and fifty dollars"},
        {"$1234", "one thousand two hundred and thirty four dollars"},
        {"$2000000", "two million dollars"},
        {"$.125", "point one two five dollars"},
        {"$3.125", "three point one two five dollars"},
        {"$105.125", "one hundred and five point one two five dollars"},
        {"$105.5m", "one hundred five point five million dollars"},
        {"$2.5 billion", "two point five billion dollars"},
        {"£2.5m", "two point five million pounds"},
        {"$5 million", "five million dollars"},
        {"$5M", "five million dollars"},
        {"$1k", "one thousand dollars"},
        {"$5 Million", none},
        {"$1,000.5 million", none},
        {"$20/hr", "twenty dollars per hour"},
        {"$20/hour", none},
        {"$20/HR", none},
        {"$-5", none},
        {"$five", none},
        {"5$", none},
        {"$", none},
        {"5 dollars", none},
        {"$99999999999999999999", none},
        {"$9223372036854775807", "nine quintillion two hundred twenty three quadrillion three hundred seventy two "
                                 "trillion thirty six billion eight hundred fifty four million seven hundred seventy "
                                 "five thousand eight hundred and seven dollars"},
        {"$9223372036854775808", none},
        {"$99999999999999999999.50", none},
        {"$99999999999999999999m", none},
    };
    // Each row is checked with EXPECT, so one failing row does not hide the rows after it.
    expectReadings(en::money::parse, cases);
}

// A sentence-final amount is offered with its full stop first; it must leave the mark to the shorter span.
TEST(TnMoney, AnAmountEndingInAMarkIsLeftToTheShorterSpan) {
    // Rows with and without the mark stand together: refusing "$5.50." is only useful if "$5.50"
    // is read. "$5./hr" shows that a point without digits is refused before a unit too.
    const Case cases[] = {
        {"$5.50.", none},
        {"$5.", none},
        {"$5.50,", none},
        {"$5,", none},
        {"$2.5m.", none},
        {"$5.50", "five dollars fifty cents"},
        {"$5", "five dollars"},
        {"$5./hr", none},
    };
    expectReadings(en::money::parse, cases);
    // The whole-number wording by itself: "and" joins a remainder after the hundreds, a round
    // thousand has none, and zero gives a word, not an empty string.
    EXPECT_EQ(en::money::amount_words(105), "one hundred and five");
    EXPECT_EQ(en::money::amount_words(2000), "two thousand");
    EXPECT_EQ(en::money::amount_words(0), "zero");
}

// The blank can decide the reading: "5 m" is meters and "25 C" is Celsius, while "5m" and "25C"
// are left alone. The singular needs a whole one, with or without a minus: "-1 km" is one
// kilometer, but "1.0 km" takes the plural. A product such as "10x20" is read only with a square
// unit, and a hyphenated decimal such as "2.5-inch" keeps its unit singular.
TEST(TnMeasure, ReadsQuantities) {
    // The long rows sit on either side of a limit: the digits before the quintillions may reach
    // 1999, read as nineteen hundred ninety nine, and 2000 there is refused. The refusal holds as
    // well with a scale word, in a product and before a fraction.
    const Case cases[] = {
        {"5 km", "five kilometers"},
        {"5km", "five kilometers"},
        {"1 kg", "one kilogram"},
        {"-5 °C", "minus five degrees Celsius"},
        {"25°C", "twenty five degrees Celsius"},
        {"25 °C", "twenty five degrees Celsius"},
        {"25 C", "twenty five degrees Celsius"},
        {"25C", none},
        {"5m", none},
        {"5 m", "five meters"},
        {"10x20 m2", "ten by twenty square meters"},
        {"3X4 km²", "three by four square kilometers"},
        {"10x20 m", none},
        {"5 kg/m", "five kilograms per meter"},
        {"100/s", "one hundred per second"},
        {"5 kph", "five kilometers per hour"},
        {"5 kmh", "five kilometers per hour"},
        {"5 km/h", "five kilometers per hour"},
        {"60 mph", "sixty miles per hour"},
        {"3 min", "three minutes"},
        {"5 in", "five inches"},
        {"2 hrs", "two hours"},
        {"1 lb", "one pound"},
        {"2 lbs", "two pounds"},
        {"1 L", "one liter"},
        {"1990 s", none},
        {"1995 s", "one thousand nine hundred and ninety five seconds"},
        {"10 psi", "ten p s i"},
        {"50%", "fifty percent"},
        {"1 %", "one percent"},
        {"10 sq ft", "ten square feet"},
        {"5 million km", "five million kilometers"},
        {"5 Million km", "five million kilometers"},
        {"1.5 million km", none},
        {"3.14 m", "three point one four meters"},
        {"1.0 km", "one point zero kilometers"},
        {".5 kg", "zero point five kilograms"},
        {"-1 km", "minus one kilometer"},
        {"0 km", "zero kilometers"},
        {"1,000 km", "one thousand kilometers"},
        {"5-inch", none},
        {"2.5-inch", "two point five inch"},
        {"1.5x", "one point five x"},
        {"km", none},
        {"", none},
        // Digit runs past what the readers say are left to the next rule.
        {"2000000000000000000000 km", none},
        {"1999999999999999999999 km", "nineteen hundred ninety nine quintillion nine hundred ninety nine "
                                      "quadrillion nine hundred ninety nine trillion nine hundred ninety nine "
                                      "billion nine hundred ninety nine million nine hundred ninety nine thousand "
                                      "nine hundred and ninety nine kilometers"},
        {"99999999999999999999999999999999999999999 km", none},
        {"2000000000000000000000 million km", none},
        {"2000000000000000000000x3 m2", none},
        {"2000000000000000000000.5-inch", none},
        {"99999999999999999999.5 km", none},
    };
    expectReadings(en::measure::parse, cases);
    // Pins the size of the unit table, so adding or removing a unit has to change this number too.
    EXPECT_EQ(en::measure::units().size(), 56u);
}

// A whole number is read here only with a scale word: "5 million" is, "5" is not. Without a whole
// part nothing is said before the point, so ".5" is "point five", where the measure rule says
// "zero point five" for ".5 kg".
TEST(TnDecimal, ReadsDecimalsAndScales) {
    // Letter case and blanks matter again: "2.5 K" is read and keeps its letter, "1.5M" is
    // refused, but "1.5million" needs no blank. A minus is spoken, a plus refuses the span.
    const Case cases[] = {
        {"3.14", "three point one four"},
        {"101.05", "one hundred one point zero five"},
        {".5", "point five"},
        {"-.5", "minus point five"},
        {"-1.5", "minus one point five"},
        {"0.0", "zero point zero"},
        {"5 million", "five million"},
        {"-2 billion", "minus two billion"},
        {"3 K", "three K"},
        {"1.5 million", "one point five million"},
        {"1.5million", "one point five million"},
        {"2.5 K", "two point five K"},
        {"5", none},
        {"5.", none},
        {".", none},
        {"1.2.3", none},
        {"1,000.5", none},
        {"1.5M", none},
        {"million", none},
        {"+1.5", none},
        {"99999999999999999999.5", none},
    };
    expectReadings(en::decimal::parse, cases);
    // The fraction is read digit by digit whatever its length; only the whole part must fit 64 bits.
    const std::string longFraction = "1." + std::string(40, '0') + "1";
    // The expected words grow in step with the 40 zeros of the input, and the closing "one" shows
    // that the last digit is not dropped.
    std::string spoken = "one point";
    for (int i = 0; i < 40; ++i) spoken += " zero";
    EXPECT_EQ(en::decimal::parse(longFraction), spoken + " one");
}

// Halves and quarters have words of their own, other denominators use ordinals, and a denominator
// of 1 is read with "over". A numerator of 1 keeps the singular, as in "one eighth" against "five
// eighths". After a whole number one half becomes "a half", and an ordinal ending such as the one
// in "1/4th" is accepted only after digits.
TEST(TnFraction, ReadsSimpleAndMixedFractions) {
    const Case cases[] = {
        {"1/2", "one half"},
        {"3/4", "three quarters"},
        {"2/3", "two thirds"},
        {"1/8", "one eighth"},
        {"5/8", "five eighths"},
        {"3/10", "three tenths"},
        {"1/0", "one zeroth"},
        {"7/1", "seven over one"},
        {"1 1/2", "one and a half"},
        {"2 1/2", "two and a half"},
        {"2 3/4", "two and three quarters"},
        {"3 / 4", "three quarters"},
        {"1/4th", "one quarter"},
        {"1/10th", "one tenth"},
        {"1/th", none},
        {"-1/2", "minus one halves"},
        {"1/-4", "one minus fourth"},
        {"1/2 cup", none},
        {"a/b", none},
        {"1//2", none},
        {"12", none},
    };
    expectReadings(en::fraction::parse, cases);
    // The flag chooses between "a half" and "one half" for the same input; the mixed "1 1/2" above
    // shows the first wording in use.
    EXPECT_EQ(en::fraction::parse_simple("1/2", true), "a half");
    EXPECT_EQ(en::fraction::parse_simple("1/2", false), "one half");
}
