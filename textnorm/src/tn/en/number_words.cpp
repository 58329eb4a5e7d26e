/*
 * Turns integers into English words and reads written cardinals and ordinals through the same
 * tables. append_scales takes the groups of a thousand and above off a number, wording each count
 * through chunk_to_words, and hands back the remainder below 1000. number_to_words and
 * number_to_words_and finish that remainder differently: 101 gives one hundred one from the first
 * and one hundred and one from the second. The cardinal rule reads values with the second, while
 * ordinal words start from the first and then have their last word changed.
 */
#include "textnorm/src/tn/en/number_words.h"

#include <array>

#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"

namespace textnorm::tn::en {

namespace {

constexpr std::array<std::string_view, 20> kUnits = {
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. The first two entries are fillers, since chunk_to_words looks here
// only from 20 up and takes 0 to 19 from kUnits.
constexpr std::array<std::string_view, 10> kTens = {"",      "",      "twenty",  "thirty", "forty",
                                                    "fifty", "sixty", "seventy", "eighty", "ninety"};

struct Scale {
    std::uint64_t value;
    std::string_view word;
};
// Must stay largest first: append_scales walks the rows once, and each remainder has to be smaller
// than the scale just handled.
constexpr std::array<Scale, 6> kScales = {{{1'000'000'000'000'000'000ULL, "quintillion"},
                                           {1'000'000'000'000'000ULL, "quadrillion"},
                                           {1'000'000'000'000ULL, "trillion"},
                                           {1'000'000'000ULL, "billion"},
                                           {1'000'000ULL, "million"},
                                           {1'000ULL, "thousand"}}};

// Reads the scale groups of n (largest first) and leaves the remainder below 1000.
template <typename T>
T append_scales(std::string& out, T n) {
    // 1234567 skips the rows down to million, appends one million, goes on with 234567, appends
    // two hundred thirty four thousand and returns 567.
    for (const Scale& scale : kScales) {
        const T value = static_cast<T>(scale.value);
        if (n < value) continue;
        const T quotient = n / value;
        // After the first row the quotient is below 1000, so larger counts occur only with
        // quintillions: 1999 of them still form one group and read nineteen hundred ninety nine
        // quintillion.
        if (quotient < 2000) {
            text::append_word(out, chunk_to_words(static_cast<std::uint32_t>(quotient)));
        } else {
            // Only the 128-bit reader gets here, past its stated range; read the count as a number so
            // that no group table is read out of bounds.
            text::append_word(out, number_to_words_and(static_cast<int128::u128>(quotient)));
        }
        text::append_word(out, scale.word);
        n %= value;
    }
    return n;
}

}  // namespace

std::string chunk_to_words(std::uint32_t n) {
    std::string out;
    if (n >= 100) {
        // The hundreds count may go up to 19, so 1942 gives nineteen hundred forty two. The modulo
        // keeps the index inside kUnits for any n, but from 2000 on the words no longer match the
        // value.
        text::append_word(out, kUnits[(n / 100) % 20]);
        text::append_word(out, "hundred");
    }
    const std::uint32_t r = n % 100;
    // A remainder of 0 matches neither branch, so 300 ends after hundred and 0 as a whole gives an
    // empty string. Callers therefore handle zero themselves.
    if (r >= 1 && r <= 19) {
        text::append_word(out, kUnits[r]);
    } else if (r >= 20) {
        text::append_word(out, kTens[r / 10]);
        if (r % 10 != 0) text::append_word(out, kUnits[r % 10]);
    }
    return out;
}

std::string number_to_words(std::int64_t n) {
    if (n == 0) return "zero";
    std::string out;
    std::uint64_t magnitude = static_cast<std::uint64_t>(n);
    if (n < 0) {
        out = "minus";
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has
        // no signed 64-bit counterpart.
        magnitude = 0 - magnitude;
    }
    const std::uint64_t rest = append_scales(out, magnitude);
    if (rest > 0) text::append_word(out, chunk_to_words(static_cast<std::uint32_t>(rest)));
    return out;
}

std::string number_to_words_and(int128::u128 n) {
    if (n == 0) return "zero";
    std::string out;
    const auto r = static_cast<std::uint32_t>(append_scales(out, n));
    // Only hundreds inside this last group bring in the "and": 1101 gives one thousand one hundred
    // and one, but 1050 gives one thousand fifty. r is below 1000 here, so the table index is at
    // most 9.
    if (r >= 100) {
        text::append_word(out, kUnits[r / 100]);
        text::append_word(out, "hundred");
        if (r % 100 != 0) {
            out += " and ";
            out += chunk_to_words(r % 100);
        }
    } else if (r > 0) {
        text::append_word(out, chunk_to_words(r));
    }
    return out;
}

namespace cardinal {

// Accepts an optional leading hyphen, digits and commas; anything else, a second hyphen included,
// gives nullopt. The written form then decides the reading: 12345 is spelled digit by digit, while
// 12,345 reads twelve thousand three hundred and forty five.
std::optional<std::string> parse(std::string_view input) {
    std::string_view t = text::trim(input);
    if (t.empty()) return std::nullopt;
    const bool negative = t.front() == '-';
    std::string_view body = negative ? t.substr(1) : t;
    bool digit = false, comma = false;
    for (char c : body) {
        if (text::is_digit(c)) {
            digit = true;
        } else if (c == ',') {
            comma = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    // Commas stand only between groups of three ("123,000012" is no number of this rule: read, it would say
    // another one).
    if (comma) {
        const auto groups = text::split(body, ',');
        // The first group holds one to three digits and the later ones exactly three, which also
        // turns away leading, trailing and doubled commas.
        if (groups.front().empty() || groups.front().size() > 3) return std::nullopt;
        for (std::size_t i = 1; i < groups.size(); ++i)
            if (groups[i].size() != 3) return std::nullopt;
    }
    const std::string digits = remove_commas(body);
    // Unsigned runs without commas are spelled when they start with a zero or have five digits or
    // more, so 007 keeps its zeros. The size test lets a lone 0 through to be read as zero.
    if (!negative && !comma && digits.size() >= 2 && (digits.front() == '0' || digits.size() >= 5))
        return spell_digits(digits);
    const auto value = int128::parse_u128(digits);
    if (!value || *value >= kWordsAndLimit) return std::nullopt;
    std::string words = number_to_words_and(*value);
    return negative ? "minus " + words : words;
}

}  // namespace cardinal

namespace ordinal {

namespace {

// Returns an empty view for words outside the table, such as zero or quadrillion, which tells
// cardinal_to_ordinal to add a plain "th".
std::string_view ordinal_of(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kTable = {{
        {"one", "first"},           {"two", "second"},         {"three", "third"},
        {"four", "fourth"},         {"five", "fifth"},         {"six", "sixth"},
        {"seven", "seventh"},       {"eight", "eighth"},       {"nine", "ninth"},
        {"ten", "tenth"},           {"eleven", "eleventh"},    {"twelve", "twelfth"},
        {"thirteen", "thirteenth"}, {"fourteen", "fourteenth"}, {"fifteen", "fifteenth"},
        {"sixteen", "sixteenth"},   {"seventeen", "seventeenth"}, {"eighteen", "eighteenth"},
        {"nineteen", "nineteenth"}, {"twenty", "twentieth"},   {"thirty", "thirtieth"},
        {"forty", "fortieth"},      {"fifty", "fiftieth"},     {"sixty", "sixtieth"},
        {"seventy", "seventieth"},  {"eighty", "eightieth"},   {"ninety", "ninetieth"},
        {"hundred", "hundredth"},   {"thousand", "thousandth"}, {"million", "millionth"},
        {"billion", "billionth"},   {"trillion", "trillionth"},
    }};
    for (const auto& [cardinal, ordinal] : kTable)
        if (cardinal == word) return ordinal;
    return {};
}

}  // namespace

std::string cardinal_to_ordinal(std::string_view words) {
    const auto list = text::split_white_space(words);
    if (list.empty()) return std::string(words);
    const std::string_view last = ordinal_of(list.back());
    if (last.empty()) return std::string(words) + "th";
    std::string out;
    // Copies all words but the last, which is replaced by its ordinal: one hundred twenty one
    // becomes one hundred twenty first.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) text::append_word(out, list[i]);
    text::append_word(out, last);
    return out;
}

std::string number_to_ordinal_words(std::int64_t n) { return cardinal_to_ordinal(number_to_words(n)); }

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    if (t.size() < 2) return std::nullopt;
    const std::string_view suffix = t.substr(t.size() - 2);
    if (suffix != "st" && suffix != "nd" && suffix != "rd" && suffix != "th") return std::nullopt;
    const std::string digits = remove_commas(t.substr(0, t.size() - 2));
    if (!text::all_digits(digits)) return std::nullopt;
    const auto value = int128::parse_i64(digits);
    if (!value) return std::nullopt;
    const std::int64_t v = *value;
    std::string_view expected = "th";
    // Numbers ending in 11, 12 or 13 keep "th", so 112th is the expected form although its last
    // digit is 2, while 122 expects "nd".
    if (v % 100 < 11 || v % 100 > 13) {
        if (v % 10 == 1) expected = "st";
        if (v % 10 == 2) expected = "nd";
        if (v % 10 == 3) expected = "rd";
    }
    if (suffix == expected) return number_to_ordinal_words(v);
    // A suffix that does not fit the number is kept as a separate word instead of being corrected:
    // 3th gives three th. From 100 up, the digits are spelled before it.
    const std::string number = v < 100 ? number_to_words(v) : spell_digits(digits);
    return number + " " + std::string(suffix);
}

}  // namespace ordinal

}  // namespace textnorm::tn::en
