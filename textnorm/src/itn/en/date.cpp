/*
 * Turns a whole span of spoken date words into its written form, or gives none when the span is no
 * date. parse trims and lower-cases the span, turns it away early on its edge words, then asks one
 * rule after another; the first answer wins, and a rule's none only means that the next one is
 * asked. The rules share parse_year_number for years and parse_day_of_month for ordinal days. They
 * match on the lower-cased words but take the month from the typed text, so its capitals survive.
 */
#include "textnorm/src/itn/en/date.h"

#include <array>
#include <vector>

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/ordinal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::date {

namespace {

using Words = std::vector<std::string_view>;

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                      "may",     "june",     "july",      "august",
                                                      "september", "october", "november", "december"};

struct Label {
    std::string_view spoken;
    std::string_view written;
};
// The blank at the end is part of the match: quarter cuts the label off by its length, and
// parse_year_number compares the first letters of what is left without trimming them.
constexpr std::array<Label, 4> kQuarters = {{{"first quarter of ", "Q1"},
                                             {"second quarter of ", "Q2"},
                                             {"third quarter of ", "Q3"},
                                             {"fourth quarter of ", "Q4"}}};
// The blank in front keeps a word that merely ends in the same letters, such as road, from
// counting as an era.
constexpr std::array<Label, 4> kEras = {{{" b c", "BC"}, {" bc", "BC"}, {" a d", "AD"}, {" ad", "AD"}}};
struct Decade {
    std::string_view word;
    int value;
};
constexpr std::array<Decade, 8> kDecades = {{{"twenties", 20},
                                             {"thirties", 30},
                                             {"forties", 40},
                                             {"fifties", 50},
                                             {"sixties", 60},
                                             {"seventies", 70},
                                             {"eighties", 80},
                                             {"nineties", 90}}};
// decade compares the whole text before the decade word with these, so the two-word prefix needs
// its own entry: twenty one twenties gives 2120s.
constexpr std::array<Decade, 12> kCenturyPrefixes = {{{"ten", 10},
                                                      {"eleven", 11},
                                                      {"twelve", 12},
                                                      {"thirteen", 13},
                                                      {"fourteen", 14},
                                                      {"fifteen", 15},
                                                      {"sixteen", 16},
                                                      {"seventeen", 17},
                                                      {"eighteen", 18},
                                                      {"nineteen", 19},
                                                      {"twenty", 20},
                                                      {"twenty one", 21}}};

// Nineteen gives 1900 and twenty 2000. Ten gives none, which leaves a text opening with it to the
// reading of the whole text in parse_year_number.
std::optional<int> century_word(std::string_view w) {
    const auto v = cardinal::ones_value(w);
    if (v && *v >= 11) return *v * 100;
    if (w == "twenty") return 2000;
    return std::nullopt;
}

// Ten counts here because it can be the second half of a year: twenty ten is 2010.
bool is_teen(std::string_view w) {
    const auto v = cardinal::ones_value(w);
    return v && *v >= 10;
}
// Leaves out ten, in step with century_word. Twenty does not come from this test, so both callers
// compare it separately.
bool is_century_opener(std::string_view w) {
    const auto v = cardinal::ones_value(w);
    return v && *v >= 11;
}

// The range is half open and must satisfy from <= to <= words.size(), since subspan does not check
// it.
std::string joined(const Words& words, std::size_t from, std::size_t to) {
    return cardinal::join(std::span(words).subspan(from, to - from));
}

// The first word of the typed text whose lower-cased form is the month, or the month itself.
std::string month_as_typed(std::string_view typed, std::string_view month) {
    for (std::string_view w : text::split_white_space(typed))
        if (text::lower(w) == month) return std::string(w);
    return std::string(month);
}

std::optional<std::string> quarter(std::string_view l) {
    for (const Label& q : kQuarters) {
        if (!l.starts_with(q.spoken)) continue;
        if (const auto y = parse_year_number(l.substr(q.spoken.size())))
            return std::string(q.written) + " " + std::to_string(*y);
        // No two labels share a beginning, so once one has matched, an unreadable year ends the
        // rule.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> era(std::string_view l) {
    for (const Label& e : kEras) {
        if (!l.ends_with(e.spoken)) continue;
        const std::string_view b = l.substr(0, l.size() - e.spoken.size());
        const Words words = text::split_white_space(b);
        std::optional<cardinal::i128> n;
        // The first word counts the hundreds and the rest gives the last two digits: ten sixty six
        // a d is 10 * 100 + 66, written 1066AD. Both parts must lie below 100, or the words are
        // read as one number instead.
        if (words.size() >= 2) {
            const auto first = cardinal::words_to_number(words[0]);
            const auto rest = cardinal::words_to_number(joined(words, 1, words.size()));
            if (first && *first >= 1 && *first <= 99 && rest && *rest >= 0 && *rest <= 99) n = *first * 100 + *rest;
        }
        if (!n) n = cardinal::words_to_number(b);
        if (!n) return std::nullopt;
        return int128::to_string(*n) + std::string(e.written);
    }
    return std::nullopt;
}

std::optional<std::string> decade(std::string_view l) {
    for (const Decade& d : kDecades) {
        if (!l.ends_with(d.word)) continue;
        const std::string_view p = text::trim(l.substr(0, l.size() - d.word.size()));
        // A decade without a century stays short: nineties gives 90s.
        if (p.empty()) return std::to_string(d.value) + "s";
        // The two numbers are set side by side as text, not added: 19 and 90 give 1990s. Other
        // words in front, as in the nineties, give none.
        for (const Decade& c : kCenturyPrefixes)
            if (c.word == p) return std::to_string(c.value) + std::to_string(d.value) + "s";
        return std::nullopt;
    }
    return std::nullopt;
}

// Reads "the", an ordinal day, "of", a month and, if words remain, a year. The year takes all the
// remaining words, so one that cannot be read turns the whole span away instead of being dropped.
std::optional<std::string> day_of_month_after_the(std::string_view typed, std::string_view l) {
    if (!l.starts_with("the ")) return std::nullopt;
    const std::string_view rest = l.substr(4);
    const std::size_t of = rest.find(" of ");
    if (of == std::string_view::npos) return std::nullopt;
    const auto day = parse_day_of_month(rest.substr(0, of));
    if (!day) return std::nullopt;
    const Words after = text::split_white_space(rest.substr(of + 4));
    if (after.empty() || !find_month(after[0])) return std::nullopt;
    const std::string month = month_as_typed(typed, after[0]);
    if (after.size() == 1) return *day + " " + month;
    const auto year = parse_year_number(joined(after, 1, after.size()));
    if (!year) return std::nullopt;
    return *day + " " + month + " " + std::to_string(*year);
}

std::optional<std::string> month_and_year(std::string_view typed, const Words& words) {
    if (words.size() < 2 || !find_month(words[0])) return std::nullopt;
    const auto year = parse_year_number(joined(words, 1, words.size()));
    if (!year) return std::nullopt;
    // Splitting the typed text gives the same words in the same order as splitting its lower-cased
    // form, so word 0 is the month with its capitals.
    return std::string(text::split_white_space(typed)[0]) + " " + std::to_string(*year);
}

std::optional<std::string> month_day_year(std::string_view typed, const Words& words) {
    const std::size_t n = words.size();
    if (n < 2 || !find_month(words[0])) return std::nullopt;
    const std::string month(text::split_white_space(typed)[0]);
    // The day may take one to three words, shortest first: in july twenty first nineteen ninety,
    // "twenty first" ends at i = 3 and the words from there on are the year. A day whose remaining
    // words are no year does not end the search; a longer day is tried next.
    for (std::size_t i = 2; i <= std::min<std::size_t>(n, 4); ++i) {
        const auto day = parse_day_of_month(joined(words, 1, i));
        if (!day) continue;
        if (i == n) return month + " " + *day;
        if (const auto year = parse_year_number(joined(words, i, n)))
            return month + " " + *day + " " + std::to_string(*year);
    }
    // No ordinal day fitted, so the day may be a plain number, but of one word only and from 1 to
    // 31: july four nineteen ninety gives july 4 1990.
    const auto day = cardinal::words_to_number(words[1]);
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    const std::string day_text = int128::to_string(*day);
    if (n == 2) return month + " " + day_text;
    const auto year = parse_year_number(joined(words, 2, n));
    if (!year) return std::nullopt;
    return month + " " + day_text + " " + std::to_string(*year);
}

// A year without a month has little to prove it is one, so the shape of the words is checked
// before parse_year_number is asked, which by itself accepts more.
std::optional<std::string> bare_year(std::string_view l, const Words& words) {
    auto year_text = [&]() -> std::optional<std::string> {
        const auto y = parse_year_number(l);
        if (!y) return std::nullopt;
        return std::to_string(*y);
    };
    if (l.starts_with("two thousand") || l.starts_with("one thousand")) return year_text();
    if (words.size() == 2) {
        // Twenty needs a teen after it: twenty five is an ordinary number, yet parse_year_number
        // would make it 2005. Eleven to nineteen may also stand before a tens word, as in nineteen
        // ninety.
        const bool accepted = (words[0] == "twenty" && is_teen(words[1])) ||
                              (is_century_opener(words[0]) && (is_teen(words[1]) || cardinal::tens_value(words[1])));
        return accepted ? year_text() : std::nullopt;
    }
    if (words.size() >= 3 && (is_century_opener(words[0]) || words[0] == "twenty")) return year_text();
    return std::nullopt;
}

}  // namespace

// Takes only the full lower-case name. The view returned points into kMonths, so it outlives the
// argument.
std::optional<std::string_view> find_month(std::string_view w) {
    for (std::string_view m : kMonths)
        if (m == w) return m;
    return std::nullopt;
}

// Keeps only the digits of the written ordinal, so its ending does not reach the date.
std::optional<std::string> parse_day_of_month(std::string_view text) {
    const auto ordinal = ordinal::parse(text);
    if (!ordinal) return std::nullopt;
    std::string digits;
    for (char c : *ordinal)
        if (text::is_digit(c)) digits += c;
    return digits;
}

// Tries the thousands, then a century word with two digits, then the whole text as one number.
// Expects lower-case text without leading blanks, as the prefixes are compared at position 0.
std::optional<std::int64_t> parse_year_number(std::string_view l) {
    const Words words = text::split_white_space(l);
    if (words.empty()) return std::nullopt;
    if (l.starts_with("two thousand")) {
        std::string_view rest = text::trim(l.substr(12));
        while (rest.starts_with("and ")) rest.remove_prefix(4);
        rest = text::trim(rest);
        if (rest.empty()) return 2000;
        const auto n = cardinal::read_i64(rest);
        if (!n) return std::nullopt;
        return 2000 + *n;
    }
    if (l.starts_with("one thousand")) {
        const std::string_view rest = text::trim(l.substr(12));
        if (rest.empty()) return 1000;
        const auto n = cardinal::read_i64(rest);
        if (!n) return std::nullopt;
        return 1000 + *n;
    }
    if (words.size() > 1)
        if (const auto c = century_word(words[0])) {
            const std::string r = joined(words, 1, words.size());
            const std::string_view rv = r;
            // A spoken zero stands for the tens digit: nineteen oh five is 1900 + 5.
            if (rv.starts_with("oh ") || rv.starts_with("o ")) {
                const auto n = cardinal::read_i64(rv.substr(rv.starts_with("oh ") ? 3 : 2));
                if (!n) return std::nullopt;
                return *c + *n;
            }
            // A rest of 100 or more cannot be the last two digits, so such a text goes on to the
            // reading as a whole.
            if (const auto n = cardinal::read_i64(r); n && *n < 100) return *c + *n;
        }
    const auto whole = cardinal::read_i64(l);
    // The lower bound keeps small numbers from passing as years; month_and_year thus leaves may
    // five to month_day_year.
    if (whole && *whole >= 100 && *whole <= 9999) return *whole;
    return std::nullopt;
}

namespace {

// Every form opens with a month, "the", a quarter, a year's first word, or ends in a decade or an era.
bool may_be_date(std::string_view l) {
    // A rule in parse sees only what passes here, so a new opening or ending has to be added in
    // both places.
    const std::string_view first = cardinal::first_word(l);
    if (find_month(first) || first == "the" || first == "first" || first == "second" || first == "third" ||
        first == "fourth" || first == "one" || first == "two" || first == "twenty" || is_century_opener(first))
        return true;
    return l.ends_with("ties") || l.ends_with(" b c") || l.ends_with(" bc") || l.ends_with(" a d") ||
           l.ends_with(" ad");
}

}  // namespace

std::optional<std::string> parse(std::string_view input) {
    const std::string_view typed = text::trim(input);
    // Owns the lower-cased text that l and the words split from it point into, so it must live
    // until the last rule has run.
    const words::Lowered lowered(typed);
    const std::string_view l = lowered.view();
    if (!may_be_date(l)) return std::nullopt;
    if (auto r = quarter(l)) return r;
    if (auto r = era(l)) return r;
    if (auto r = decade(l)) return r;
    if (auto r = day_of_month_after_the(typed, l)) return r;
    const Words words = text::split_white_space(l);
    // Has to come before month_day_year: may twenty twenty four is may 2024 here, while that rule
    // would take twenty as the day and read the rest as 2004.
    if (auto r = month_and_year(typed, words)) return r;
    if (auto r = month_day_year(typed, words)) return r;
    return bare_year(l, words);
}

}  // namespace textnorm::itn::en::date
