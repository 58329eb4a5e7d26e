/*
 * Tries a span against one date form after another and returns the first reading that fits:
 * decade, date with a month name, numeric date, quarter, era year, then bare year. Each form
 * returns nullopt when the span is not its own, so parse can simply go on to the next. The forms
 * share the helpers for months, days and years, and verbalize_year supplies the wording of full
 * years. Readings come out in lower case, apart from the era marker.
 */
#include "textnorm/src/tn/en/date.h"

#include <array>
#include <vector>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::date {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                      "may",     "june",     "july",      "august",
                                                      "september", "october", "november", "december"};

std::string_view strip_trailing_dots(std::string_view s) {
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return s;
}

// A full stop after a number or a month's whole name is no abbreviation's: it ends the sentence, and a
// span holding it would take it away from the text. The shorter span reads the date and the stop stays.
bool ends_in_sentence_stop(std::string_view t) {
    if (!t.ends_with('.')) return false;
    const std::string_view s = strip_trailing_dots(t);
    // A digit before the dots settles it: "12/25/2024." is turned away whole, while the same span
    // without the stop is read.
    if (s.empty() || text::is_digit(s.back())) return true;
    // Walks back over the letters to isolate the last word, so "5 january" yields "january".
    std::size_t start = s.size();
    while (start > 0 && text::is_alpha(s[start - 1])) --start;
    const std::string_view word = s.substr(start);
    const auto month = parse_month(word);
    // parse_month returns the full name, so equal lengths mean the month was written out. "jan"
    // has 3 letters against 7 and its dot belongs to the abbreviation; "may" has 3 against 3, so
    // its dot ends the sentence.
    return month && word.size() == month->size();
}

std::optional<std::string> decade(std::string_view t) {
    // Declared outside the if because t is pointed at it and read until the function returns. It
    // turns "1980 s" into "1980s".
    std::string joined;
    if (t.size() >= 2 && t.ends_with(" s")) {
        joined = std::string(t.substr(0, t.size() - 2)) + "s";
        t = joined;
    }
    if (t.size() <= 1 || t.back() != 's') return std::nullopt;
    t.remove_suffix(1);
    // Accepts a leading apostrophe, as in '80s.
    if (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    if (!text::all_digits(t)) return std::nullopt;
    if (t.size() == 4) {
        const auto v = int128::parse_u32(t);
        // Only multiples of ten are decades, and a leading zero is excluded by the lower limit of
        // 1000.
        if (!v || *v < 1000 || *v % 10 != 0) return std::nullopt;
        const std::string reading = verbalize_year(*v);
        // Only the last word takes the plural: 1980 reads "nineteen eighty", "eighty" becomes
        // "eighties", and the part up to the blank is put back in front. In the same way 1900s
        // ends in "hundreds" and 2000s in "thousands".
        const std::size_t blank = reading.rfind(' ');
        const std::string_view last = blank == std::string::npos ? reading : std::string_view(reading).substr(blank + 1);
        const auto plural = pluralize_decade_word(last);
        if (!plural) return std::nullopt;
        return reading.substr(0, blank == std::string::npos ? 0 : blank + 1) + std::string(*plural);
    }
    if (t.size() == 2) {
        // A short decade has no century part, so its single word is made plural directly: 80s
        // gives "eighties".
        const auto v = int128::parse_u32(t);
        if (!v || *v % 10 != 0) return std::nullopt;
        const auto plural = pluralize_decade_word(number_to_words(*v));
        if (!plural) return std::nullopt;
        return std::string(*plural);
    }
    return std::nullopt;
}

std::optional<std::string> numeric(std::string_view t) {
    char separator = 0;
    for (char c : {'/', '-', '.'}) {
        // The separator must occur exactly twice to cut the span into three fields. The first of
        // the three characters that does so is used.
        if (text::count(t, c) == 2) {
            separator = c;
            break;
        }
    }
    if (separator == 0) return std::nullopt;
    const std::size_t first = t.find(separator);
    const std::size_t second = t.find(separator, first + 1);
    const std::string_view a_text = text::trim(t.substr(0, first));
    const std::string_view b_text = text::trim(t.substr(first + 1, second - first - 1));
    const std::string_view c_text = text::trim(t.substr(second + 1));
    // Handles a month name in the first field, as in jan/5/24, which gives "january fifth twenty
    // four". Here the year may have two digits, which parse_word_date does not accept.
    if (const auto month = parse_month(a_text)) {
        const auto day = parse_day(b_text);
        const auto year = parse_year_field(c_text);
        if (!day || !year) return std::nullopt;
        return std::string(*month) + " " + std::string(ordinal_word(*day)) + " " + *year;
    }
    // Four characters in front mean year, month, day: 2024-12-25 gives "december twenty fifth
    // twenty twenty four".
    if (a_text.size() == 4) {
        const auto year = int128::parse_u32(a_text);
        const auto month_number = int128::parse_u32(b_text);
        const auto day = parse_day(c_text);
        if (!year || !month_number || !day) return std::nullopt;
        const auto month = month_num_name(*month_number);
        if (!month) return std::nullopt;
        return std::string(*month) + " " + std::string(ordinal_word(*day)) + " " + verbalize_year(*year);
    }
    const auto year = parse_year_field(c_text);
    const auto a = int128::parse_u32(a_text);
    const auto b = int128::parse_u32(b_text);
    if (!year || !a || !b) return std::nullopt;
    // A first number of 13 or more cannot be a month, so the day comes first: in 25/12/2024, 25 is
    // the day and 12 the month. With b at least 1 here and at most 12 below, month_num_name has a
    // value to dereference.
    if (*a >= 13 && *b >= 1) {
        if (*a > 31 || *b > 12) return std::nullopt;
        return "the " + std::string(ordinal_word(*a)) + " of " + std::string(*month_num_name(*b)) + " " + *year;
    }
    // When both orders are possible the month comes first: 5/6/2024 gives "may sixth twenty twenty
    // four".
    if (*a >= 1 && *a <= 12 && *b >= 1 && *b <= 31)
        return std::string(*month_num_name(*a)) + " " + std::string(ordinal_word(*b)) + " " + *year;
    return std::nullopt;
}

// The quarter number stands before the letter and the year after it: 3Q2024 gives "the third
// quarter of twenty twenty four". Blanks around either part are allowed.
std::optional<std::string> quarter(std::string_view t) {
    const std::size_t q = t.find_first_of("Qq");
    if (q == std::string_view::npos) return std::nullopt;
    const auto n = int128::parse_u32(text::trim(t.substr(0, q)));
    const std::string_view year = text::trim(t.substr(q + 1));
    if (!n || *n < 1 || *n > 4 || !text::all_digits(year) || (year.size() != 4 && year.size() != 2))
        return std::nullopt;
    // The year was checked to be two or four digits, so it fits in 32 bits and is dereferenced
    // without another test.
    return "the " + std::string(ordinal_word(*n)) + " quarter of " + verbalize_year(*int128::parse_u32(year));
}

// The last blank parts the year from the marker. Dots are dropped and letters raised, so "44 b.c."
// gives "forty four BC".
std::optional<std::string> era(std::string_view t) {
    const std::size_t blank = t.rfind(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string marker;
    for (char c : text::ascii_upper(text::trim(t.substr(blank + 1))))
        if (c != '.') marker += c;
    if (marker != "AD" && marker != "BC") return std::nullopt;
    const auto year = int128::parse_u32(text::trim(t.substr(0, blank)));
    if (!year) return std::nullopt;
    return verbalize_year(*year) + " " + marker;
}

}  // namespace

// Splits the number into the last two digits and all that stands above them: 1905 is 19 and 5, and
// 12345 is 123 and 45. House numbers come through here too, so the value is not limited to four
// digits.
std::string verbalize_year(std::uint32_t y) {
    if (y == 0) return "zero";
    if (y < 100) return number_to_words(y);
    const std::uint32_t r = y % 100;
    const std::string head = number_to_words(y / 100);
    // A remainder below ten needs "oh" to keep its place: 305 is "three oh five", where "three
    // five" would lose the zero. For a remainder of 0 the tail is built but not used.
    const std::string tail = r >= 10 ? number_to_words(r) : "oh " + number_to_words(r);
    if (y < 1000) return r == 0 ? head + " hundred" : head + " " + tail;
    if (r != 0) {
        // These nine years leave the split reading: 2005 is "two thousand five", while 2010 is
        // again "twenty ten".
        if (y >= 2001 && y <= 2009) return "two thousand " + number_to_words(r);
        return head + " " + tail;
    }
    // 1900 is no multiple of 1000 and ends in "hundred"; 2000 is one and ends in "thousand".
    if (y % 1000 != 0) return head + " hundred";
    return number_to_words(y / 1000) + " thousand";
}

std::optional<std::string_view> parse_month(std::string_view token) {
    // Kept as a named object because t is a view into it. The returned name comes from kMonths
    // instead, so it stays valid after the call.
    const text::Lowered lowered(strip_trailing_dots(text::trim(token)));
    const std::string_view t = lowered.view();
    static constexpr std::array<std::pair<std::string_view, int>, 25> kTokens = {{
        {"jan", 1}, {"january", 1}, {"feb", 2}, {"february", 2}, {"mar", 3}, {"march", 3}, {"apr", 4},
        {"april", 4}, {"may", 5}, {"jun", 6}, {"june", 6}, {"jul", 7}, {"july", 7}, {"aug", 8},
        {"august", 8}, {"sep", 9}, {"sept", 9}, {"september", 9}, {"oct", 10}, {"october", 10},
        {"nov", 11}, {"november", 11}, {"dec", 12}, {"december", 12}, {"", 0},
    }};
    // The whole token must match, so "janu" is no month.
    for (const auto& [written, month] : kTokens)
        if (month != 0 && t == written) return kMonths[static_cast<std::size_t>(month - 1)];
    return std::nullopt;
}

std::optional<std::string_view> month_num_name(std::uint32_t n) {
    if (n < 1 || n > 12) return std::nullopt;
    return kMonths[n - 1];
}

std::optional<std::uint32_t> parse_day(std::string_view token) {
    std::string_view t = text::trim(token);
    // Strips lower-case endings only, and whatever is left must parse as a number from 1 to 31:
    // "25th" gives 25.
    for (std::string_view suffix : {"st", "nd", "rd", "th"})
        while (t.ends_with(suffix)) t.remove_suffix(suffix.size());
    const auto v = int128::parse_u32(t);
    if (!v || *v < 1 || *v > 31) return std::nullopt;
    return *v;
}

std::string_view ordinal_word(std::uint32_t n) {
    static constexpr std::array<std::string_view, 31> kWords = {
        "first",        "second",        "third",        "fourth",       "fifth",        "sixth",
        "seventh",      "eighth",        "ninth",        "tenth",        "eleventh",     "twelfth",
        "thirteenth",   "fourteenth",    "fifteenth",    "sixteenth",    "seventeenth",  "eighteenth",
        "nineteenth",   "twentieth",     "twenty first", "twenty second", "twenty third", "twenty fourth",
        "twenty fifth", "twenty sixth",  "twenty seventh", "twenty eighth", "twenty ninth", "thirtieth",
        "thirty first"};
    // Outside 1 to 31 the result is an empty view, so callers check the range first, mostly
    // through parse_day.
    return n >= 1 && n <= 31 ? kWords[n - 1] : std::string_view{};
}

// Does no trimming, so numeric passes trimmed fields. Lengths other than two and four give
// nullopt.
std::optional<std::string> parse_year_field(std::string_view field) {
    if (!text::all_digits(field)) return std::nullopt;
    if (field.size() == 2) {
        // A leading zero is spoken digit by digit; read as a number, 05 would lose it.
        if (field[0] == '0') return spell_digits(field);
        return number_to_words((field[0] - '0') * 10 + (field[1] - '0'));
    }
    if (field.size() == 4) return verbalize_year(*int128::parse_u32(field));
    return std::nullopt;
}

// Covers the words a multiple of ten can end in, including "hundred" and "thousand" for round
// centuries and millennia.
std::optional<std::string_view> pluralize_decade_word(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kPlurals = {{
        {"ten", "tens"}, {"twenty", "twenties"}, {"thirty", "thirties"}, {"forty", "forties"},
        {"fifty", "fifties"}, {"sixty", "sixties"}, {"seventy", "seventies"}, {"eighty", "eighties"},
        {"ninety", "nineties"}, {"hundred", "hundreds"}, {"thousand", "thousands"},
    }};
    for (const auto& [singular, plural] : kPlurals)
        if (singular == word) return plural;
    return std::nullopt;
}

std::string with_year(const std::string& month_and_day, const std::optional<std::string>& year, bool had_comma) {
    if (!year) return month_and_day;
    return month_and_day + (had_comma ? ", " : " ") + *year;
}

std::optional<std::string> parse_word_date(std::string_view input) {
    // Commas and hyphens part tokens like blanks; the tokens stay views of the input.
    std::array<std::string_view, 3> tokens;
    std::size_t count = 0, start = 0;
    // The end of the input counts as a separator one byte wide, which closes the last token and
    // then ends the loop.
    for (std::size_t i = 0; i <= input.size();) {
        const std::size_t blank = i < input.size() ? text::white_space_at(input, i) : 1;
        const std::size_t width = blank > 0 ? blank : input[i] == ',' || input[i] == '-' ? 1 : 0;
        if (width == 0) {
            ++i;
            continue;
        }
        // Skips empty stretches, so the comma and blank in "25, 2024" make a single break.
        if (i > start) {
            // A fourth token rules the form out before it could be written past the array.
            if (count == tokens.size()) return std::nullopt;
            tokens[count++] = input.substr(start, i - start);
        }
        i += width;
        start = i;
    }
    if (count != 2 && count != 3) return std::nullopt;
    std::optional<std::string> year;
    bool had_comma = false;
    if (count == 3) {
        const std::string_view y = strip_trailing_dots(text::trim(tokens[2]));
        // With three tokens the last must be a four-digit year, so 2024-12-25 fails here and is
        // left to numeric.
        if (y.size() != 4 || !text::all_digits(y)) return std::nullopt;
        year = verbalize_year(*int128::parse_u32(y));
        // A comma anywhere in the input is carried over before the year: "Dec 25, 2024" gives
        // "december twenty fifth, twenty twenty four".
        had_comma = input.find(',') != std::string_view::npos;
    }
    // The written order picks the wording: "May 5" gives "may fifth", and "5 May" gives "the fifth
    // of may".
    if (const auto month = parse_month(tokens[0])) {
        const auto day = parse_day(tokens[1]);
        if (!day) return std::nullopt;
        return with_year(std::string(*month) + " " + std::string(ordinal_word(*day)), year, had_comma);
    }
    const auto day = parse_day(tokens[0]);
    const auto month = parse_month(tokens[1]);
    if (!day || !month) return std::nullopt;
    return with_year("the " + std::string(ordinal_word(*day)) + " of " + std::string(*month), year, had_comma);
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    // Every reading of this rule holds a number: a span without a digit is none before any work.
    if (!text::has_digit(t)) return std::nullopt;
    if (ends_in_sentence_stop(t)) return std::nullopt;
    if (auto r = decade(t)) return r;
    // The article is cut off because it would take up one of the three tokens in "the 5 May 2024".
    // The reading counts only if it starts with "the " again, which holds for day-first dates
    // alone.
    if (t.size() >= 4 && t.starts_with("the ")) {
        if (auto r = parse_word_date(t.substr(4)); r && r->starts_with("the ")) return r;
    }
    // Also reads hyphenated dates with a month name, such as 5-May-2024; all-digit ones find no
    // month here and go on to numeric.
    if (auto r = parse_word_date(t)) return r;
    if (auto r = numeric(t)) return r;
    if (auto r = quarter(t)) return r;
    if (auto r = era(t)) return r;
    if (t.size() == 4 && text::all_digits(t)) {
        const std::uint32_t v = *int128::parse_u32(t);
        // A bare four-digit number is read as a year only from 1000 to 2099, and round hundreds
        // are left out: 1905 is read, while 1900 and 2000 give nullopt.
        if (v >= 1000 && v <= 2099 && v % 100 != 0) return verbalize_year(v);
    }
    return std::nullopt;
}

}  // namespace textnorm::tn::en::date
