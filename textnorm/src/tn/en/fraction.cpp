/*
 * Reads a fraction as a numerator in words followed by a denominator name, after an optional whole
 * number. `parse` closes the blanks around the slash, so that a blank still left marks the end of
 * the whole part, and hands the rest to `parse_simple`.
 */
#include "textnorm/src/tn/en/fraction.h"

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::fraction {

std::optional<std::string> parse_simple(std::string_view input, bool mixed) {
    const std::size_t slash = input.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto n = int128::parse_i64(text::trim(input.substr(0, slash)), true);
    std::string_view d_text = text::trim(input.substr(slash + 1));
    // An ordinal ending is dropped only behind digits: "3/4th" is read as 3/4.
    if (d_text.size() > 2) {
        const std::string suffix = text::ascii_lower(d_text.substr(d_text.size() - 2));
        const std::string_view before = d_text.substr(0, d_text.size() - 2);
        if ((suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") && text::all_digits(before))
            d_text = before;
    }
    const auto d = int128::parse_i64(d_text, true);
    if (!n || !d) return std::nullopt;
    if (*d == 1) return number_to_words(*n) + " over one";
    if (*n == 1 && *d == 2 && mixed) return std::string("a half");
    // Denominators 2 to 4 index the tables with d - 2: 3/4 picks entry 2, "quarters". Only a
    // numerator of 1 takes the singular, so 0 is plural.
    if (*d >= 2 && *d <= 4) {
        static constexpr std::string_view kSingular[] = {"half", "third", "quarter"};
        static constexpr std::string_view kPlural[] = {"halves", "thirds", "quarters"};
        const auto i = static_cast<std::size_t>(*d - 2);
        return number_to_words(*n) + " " + std::string(*n == 1 ? kSingular[i] : kPlural[i]);
    }
    std::string denominator = ordinal::number_to_ordinal_words(*d);
    if (*n != 1) denominator += "s";
    return number_to_words(*n) + " " + denominator;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    if (t.find('/') == std::string_view::npos) return std::nullopt;
    // "2 1 / 2" becomes "2 1/2", and the blank at index 1 splits it into 2 and 1/2, giving "two
    // and a half".
    const std::string closed = text::replace_all(text::replace_all(t, " /", "/"), "/ ", "/");
    const std::size_t blank = closed.find(' ');
    if (blank == std::string::npos) return parse_simple(closed, false);
    const auto whole = int128::parse_i64(text::trim(std::string_view(closed).substr(0, blank)), true);
    if (!whole) return std::nullopt;
    const auto part = parse_simple(text::trim(std::string_view(closed).substr(blank + 1)), true);
    if (!part) return std::nullopt;
    return number_to_words(*whole) + " and " + *part;
}

}  // namespace textnorm::tn::en::fraction
