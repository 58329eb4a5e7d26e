// Times, serial numbers, street addresses, dates and the whitelist.
#include <gtest/gtest.h>

#include "Cases.h"
#include "textnorm/src/tn/en/address.h"
#include "textnorm/src/tn/en/date.h"
#include "textnorm/src/tn/en/serial.h"
#include "textnorm/src/tn/en/time.h"
#include "textnorm/src/tn/en/whitelist.h"

namespace en = textnorm::tn::en;
using textnorm::testing::Case;
using textnorm::testing::expectReadings;

using textnorm::testing::none;

// An hour alone is not a time: "5" has no reading, "5pm" has one. A point between hour and minutes
// counts only with a.m. or p.m. behind it, so "12.45" stays free to be a decimal. Hour 24 and
// minute 60 lie just past the limits.
TEST(TnTime, ReadsClockTimes) {
    // Zero minutes are read in three ways: "10:00" ends in "o'clock", "10:00 pm" drops them, and
    // 10:05 turns the zero into "oh". With seconds the form changes to counted units, where
    // 1:01:01 needs the singular in all three places.
    const Case cases[] = {
        {"10:30", "ten thirty"},
        {"10:00", "ten o'clock"},
        {"10:00 pm", "ten PM"},
        {"10:05", "ten oh five"},
        {"10:05 pm", "ten oh five PM"},
        {"0:15", "zero fifteen"},
        {"24:00", none},
        {"10:60", none},
        {"10:30:00", "ten hours thirty minutes and zero seconds"},
        {"1:01:01", "one hour one minute and one second"},
        {"10:30:15", "ten hours thirty minutes and fifteen seconds"},
        {"5pm", "five PM"},
        {"5 PM", "five PM"},
        {"5", none},
        {"12.45 p.m.", "twelve forty five PM"},
        {"10.30 a.m.", "ten thirty AM"},
        {"12.45", none},
        {"10:30 pm est", "ten thirty PM EST"},
        {"10:30EST", "ten thirty EST"},
        {"14:45 UTC", "fourteen forty five UTC"},
        {"9:15 a.m. e.s.t", "nine fifteen AM EST"},
        {"10:", none},
        {"1:2:3:4", none},
        {"program", none},
        {"99999999999:00", none},
    };
    expectReadings(en::time::parse, cases);
    // Blanks around the digits are accepted, so a piece cut from a text need not be trimmed first.
    EXPECT_EQ(en::time::parse_u32(" 42 "), 42u);
    // One above the largest 32-bit value. The helper must give nothing here instead of wrapping
    // round to 0.
    EXPECT_EQ(en::time::parse_u32("4294967296"), std::nullopt);
}

// The reading of digits depends on their length, their zeros and what precedes them. Directly
// after letters, 100 and 2000 are whole numbers but 123 and 1234 are spelled out. After a hyphen
// 1234 is a whole number, as is the bare 2024, while 12345 is spelled out.
TEST(TnSerial, ReadsCodes) {
    // A1, CO2 and ABC0 have no reading, whereas A3 and A9 do. The slash is kept between two
    // numbers, as in "twenty four/seven", but becomes "per" before the letter in "5/w".
    const Case cases[] = {
        {"B-52", "B-fifty two"},
        {"AB-12", "AB-twelve"},
        {"A1B2", "A one B two"},
        {"X100", "X one hundred"},
        {"X2000", "X two thousand"},
        {"X123", "X one two three"},
        {"X07", "X zero seven"},
        {"2024", "two thousand twenty four"},
        {"12345", "one two three four five"},
        {"0123", "zero one two three"},
        {"#5", "hash five"},
        {"€20", "euro twenty"},
        {"A1", none},
        {"CO2", none},
        {"ABC0", none},
        {"A3", "A three"},
        {"A9", "A nine"},
        {"24/7", "twenty four/seven"},
        {"5/w", "five per W"},
        {"AB-1234", "AB-one thousand two hundred thirty four"},
        {"AB1234", "AB one two three four"},
        {"A B1", none},
        {"A,1", none},
        {"A.1", none},
        {"ABC", none},
        {"A99999999999999999999", none},
    };
    expectReadings(en::serial::parse, cases);
}

// An address needs a house number, a street name and an abbreviated suffix; with "Street" written
// out there is no reading. More text after the suffix must follow a comma: "123 Main St, Apt 4" is
// read and its tail copied, "123 Main St Apt 4" is refused.
TEST(TnAddress, ReadsStreetAddresses) {
    // The suffix is matched in either case while the name keeps its own, so "main ST" gives "main
    // Street". Five-digit codes after the state are spelled out, but 62704-1234 is copied as it
    // stands.
    const Case cases[] = {
        {"123 N 5th Ave", "one twenty three North fifth Avenue"},
        {"123 N 5th Ave, Springfield, IL 62704",
         "one twenty three North fifth Avenue, Springfield, Illinois six two seven zero four"},
        {"123 Main St", "one twenty three Main Street"},
        {"123 main ST", "one twenty three main Street"},
        {"42 Elm Street", none},
        {"12 N", none},
        {"1600 Pennsylvania Ave, Washington, DC 20500",
         "sixteen hundred Pennsylvania Avenue, Washington, DC two zero five zero zero"},
        {"123 Main St Apt 4", none},
        {"123 Main St, Apt 4", "one twenty three Main Street, Apt 4"},
        {"10 Main St, Springfield, IL 62704-1234", "ten Main Street, Springfield, Illinois 62704-1234"},
        {"5000000000 Main St", none},
        {"123 Main, St", none},
        {"Main St", none},
        {"123 Main St.", none},
    };
    expectReadings(en::address::parse, cases);
    // The number splits into 3 and 05, with the zero spoken as "zero". The year reading of 305,
    // tested further down, says "three oh five", so one function cannot serve both.
    EXPECT_EQ(en::address::read_house_number(305), "three zero five");
    EXPECT_EQ(en::address::read_house_number(1905), "nineteen zero five");
    EXPECT_EQ(en::address::read_house_number(42), "forty two");
    // Unlike 1905, this number is not split into pairs.
    EXPECT_EQ(en::address::read_house_number(2005), "two thousand five");
    // The sizes pin the tables: an entry added or lost has to be answered for here.
    EXPECT_EQ(en::address::state().size(), 50u);
    EXPECT_EQ(en::address::suffix().size(), 16u);
    EXPECT_EQ(en::address::directional().size(), 8u);
}

// Month first gives "january fifth", day first "the fifth of january". Between slashes the first
// number is the month if it can be: 05/01/2024 is in May. 25/12/2024 turns to day first because 25
// is no month, and 13/13/2024 fits neither order.
TEST(TnDate, ReadsDates) {
    // A decade must end in 0, so 1985s is refused. The bare years 2000 and 1900 have no reading
    // either, although 2000s and 1900s do. A comma before the year is carried into the spoken
    // form.
    const Case cases[] = {
        {"January 5", "january fifth"},
        {"Jan. 5th", "january fifth"},
        {"5 January", "the fifth of january"},
        {"January 5, 2024", "january fifth, twenty twenty four"},
        {"January 5 2024", "january fifth twenty twenty four"},
        {"5-Jan-2024", "the fifth of january twenty twenty four"},
        {"January 32", none},
        {"January 2024", none},
        {"5th of January", none},
        {"12/25/2024", "december twenty fifth twenty twenty four"},
        {"25/12/2024", "the twenty fifth of december twenty twenty four"},
        {"13/13/2024", none},
        {"1/5/2024/1", none},
        {"2024-01-05", "january fifth twenty twenty four"},
        {"Jan/05/2024", "january fifth twenty twenty four"},
        {"1/5/24", "january fifth twenty four"},
        {"1/5/05", "january fifth zero five"},
        {"05/01/2024", "may first twenty twenty four"},
        {"1980s", "nineteen eighties"},
        {"1980 s", "nineteen eighties"},
        {"'1980s", "nineteen eighties"},
        {"2000s", "two thousands"},
        {"1900s", "nineteen hundreds"},
        {"2010s", "twenty tens"},
        {"80s", "eighties"},
        {"'80s", "eighties"},
        {"10s", "tens"},
        {"00s", none},
        {"1985s", none},
        {"1980's", none},
        {"'s", none},
        {"44 B.C.", "forty four BC"},
        {"500 BC", "five hundred BC"},
        {"1066 a.d.", "ten sixty six AD"},
        {"the January 5", none},
        {"the 5th January", "the fifth of january"},
        {"1Q24", "the first quarter of twenty four"},
        {"3Q 2019", "the third quarter of twenty nineteen"},
        {"Q1 2024", none},
        {"1984", "nineteen eighty four"},
        {"2005", "two thousand five"},
        {"2000", none},
        {"1900", none},
        {"0999", none},
        {"99999999999 BC", none},
    };
    expectReadings(en::date::parse, cases);
    // A year splits before its last two digits: 1905 is 19 and 05, 12345 is 123 and 45. The rows
    // 2009 and 2010 mark where whole reading ends and splitting resumes. When the last two digits
    // are zero, "hundred" follows, but 10000 is "ten thousand".
    const std::pair<std::uint32_t, const char*> years[] = {
        {1905, "nineteen oh five"}, {2009, "two thousand nine"}, {2010, "twenty ten"},
        {2100, "twenty one hundred"}, {476, "four seventy six"}, {0, "zero"},
        {305, "three oh five"}, {500, "five hundred"}, {12345, "one hundred twenty three forty five"},
        {10000, "ten thousand"},
    };
    for (const auto& [year, spoken] : years) EXPECT_EQ(en::date::verbalize_year(year), spoken) << year;
    // Case and one closing stop are ignored, and a short form returns the full name. Text after
    // the stop spoils the match, as "sept.x" shows.
    EXPECT_EQ(en::date::parse_month("SEPT."), "september");
    EXPECT_EQ(en::date::parse_month("febr"), std::nullopt);
    EXPECT_EQ(en::date::parse_month("sept.x"), std::nullopt);
    // The ending need not agree with the number, but the number must be a possible day.
    EXPECT_EQ(en::date::parse_day("1th"), 1u);
    EXPECT_EQ(en::date::parse_day("32"), std::nullopt);
}

// Lookup respects case: "Dr." is known and "dr." is not, and "tv" becomes "TV" while "TV" has no
// reading. Blanks around the text do not matter.
TEST(TnWhitelist, ReadsAbbreviationsAndInitials) {
    // Initials are joined from single capitals with stops between them, with or without blanks,
    // and the last stop may be absent, as in "I.B.M". One letter is too few, and "Ph.D." fails on
    // its piece of two letters.
    const Case cases[] = {
        {"Dr.", "doctor"},
        {"Dr", "doctor"},
        {"dr.", none},
        {"e.g.", "for example"},
        {"U.S.", "US"},
        {"U.S.A.", "USA"},
        {"U. S. A.", "USA"},
        {"I.B.M", "IBM"},
        // A stop before the initials or a second one after them is a sentence's own.
        {". U.S.", none},
        {"U.S.A..", none},
        {". A.B.", none},
        {"U S.", none},
        {"u.s.", none},
        {"Ph.D.", none},
        {"A.", none},
        {"US", none},
        {"tv", "TV"},
        {"TV", none},
        {" Mr. ", "mister"},
        {"401(k)", "four oh one k"},
        {"approx.", "approximately"},
        {"approximately.", none},
    };
    expectReadings(en::whitelist::parse, cases);
    EXPECT_EQ(en::whitelist::table().size(), 41u);
}
