/*
 * Splits a trimmed span into a number and an optional scale, then reads the two in order, with the
 * scale appended as `tail`. A whole number is readable only with a scale; without one, a point is
 * required. Malformed input at any step gives an empty result, never a partial reading.
 */
#include "textnorm/src/tn/en/decimal.h"

#include <array>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::decimal {

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    if (t.empty()) return std::nullopt;
    // No word here is the ending of another, so at most one can match and their order is free.
    static constexpr std::array<std::string_view, 6> kWords = {"billion",     "million",     "trillion",
                                                               "quadrillion", "quintillion", "thousand"};
    std::string_view number = t, scale;
    for (std::string_view word : kWords) {
        if (!t.ends_with(word)) continue;
        const std::string_view rest = text::trim_end(t.substr(0, t.size() - word.size()));
        if (rest.empty()) continue;
        number = rest;
        scale = word;
        break;
    }
    // The letter counts only as a capital after a blank, and it stays a letter: "3 K" gives "three
    // K", while "3K" gives nothing.
    if (scale.empty() && t.size() > 1 && std::string_view("KMBGT").find(t.back()) != std::string_view::npos &&
        t[t.size() - 2] == ' ') {
        const std::string_view rest = text::trim_end(t.substr(0, t.size() - 1));
        if (!rest.empty()) {
            number = rest;
            scale = t.substr(t.size() - 1);
        }
    }
    const std::string tail = scale.empty() ? std::string() : " " + std::string(scale);
    const std::size_t dot = number.find('.');
    if (dot == std::string_view::npos) {
        if (scale.empty()) return std::nullopt;
        const bool negative = number.front() == '-';
        const std::string_view digits = negative ? number.substr(1) : number;
        const auto v = int128::parse_i64(digits);
        if (!text::all_digits(digits) || !v) return std::nullopt;
        return (negative ? "minus " : "") + number_to_words(*v) + tail;
    }
    std::string_view whole = number.substr(0, dot);
    bool negative = false;
    // `dot > 0` keeps front() off an empty view, as in ".5".
    if (dot > 0 && whole.front() == '-') {
        negative = true;
        whole.remove_prefix(1);
    }
    for (char c : whole)
        if (!text::is_digit(c)) return std::nullopt;
    const std::string_view fraction = number.substr(dot + 1);
    if (!text::all_digits(fraction)) return std::nullopt;
    const std::string sign = negative ? "minus " : "";
    // No zero is spoken for a missing whole part: "-.5" gives "minus point five".
    if (whole.empty()) return sign + "point " + spell_digits(fraction) + tail;
    const auto v = int128::parse_i64(whole);
    if (!v) return std::nullopt;
    return sign + number_to_words(*v) + " point " + spell_digits(fraction) + tail;
}

}  // namespace textnorm::tn::en::decimal
