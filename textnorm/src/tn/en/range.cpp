/*
 * Reads two-sided spans by cutting them at the first plus, x or hyphen and handing each side to
 * another rule; a "mid-" prefix before a date is the one-sided case. The joints are tried in that
 * order, and a hyphen goes through its cases from the most specific to plain numbers. A pair is
 * read only when both of its sides are.
 */
#include "textnorm/src/tn/en/range.h"

#include <array>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/date.h"
#include "textnorm/src/tn/en/measure.h"
#include "textnorm/src/tn/en/money.h"
#include "textnorm/src/tn/en/number_words.h"
#include "textnorm/src/tn/en/time.h"

namespace textnorm::tn::en::range {

namespace {

bool starts_with_currency(std::string_view s) {
    // Compared as whole prefixes because some of these signs take several bytes in UTF-8.
    for (std::string_view sign : {"$", "£", "¥", "₩", "€"})
        if (s.starts_with(sign)) return true;
    return false;
}

bool is_decade(std::string_view s) {
    if (!s.empty() && s.front() == '\'') s.remove_prefix(1);
    // Takes 1990s, 90s and '90s. The size test demands at least one character before the s.
    return s.size() >= 2 && s.back() == 's' && text::all_digits(s.substr(0, s.size() - 1));
}

std::optional<std::string> pair(std::optional<std::string> left, std::optional<std::string> right,
                                std::string_view joint) {
    if (!left || !right) return std::nullopt;
    return *left + std::string(joint) + *right;
}

}  // namespace

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    // Every reading of this rule holds a number: a span without a digit is none before any work.
    if (!text::has_digit(t)) return std::nullopt;
    if (t.size() > 3 && t.starts_with("mid-")) {
        const auto reading = date::parse(text::trim(t.substr(4)));
        if (!reading) return std::nullopt;
        return "mid " + *reading;
    }
    auto sides = [&](std::size_t at) {
        // Skips one byte after the cut, which fits because all three joints are single ASCII
        // characters.
        return std::pair{text::trim(t.substr(0, at)), text::trim(t.substr(at + 1))};
    };
    if (const std::size_t plus = t.find('+'); plus != std::string_view::npos) {
        const auto [left, right] = sides(plus);
        // With text on both sides the plus settles the span, even if a side is no cardinal. An x
        // that fails, by contrast, falls through to the hyphen cases.
        if (!left.empty() && !right.empty()) return pair(cardinal::parse(left), cardinal::parse(right), " plus ");
    }
    if (const std::size_t x = t.find('x'); x != std::string_view::npos) {
        const auto [left, right] = sides(x);
        if (!left.empty() && !right.empty())
            if (auto r = pair(cardinal::parse(left), cardinal::parse(right), " x ")) return r;
    }
    // Cuts at the first hyphen, so -5-10 has an empty left side and gives nullopt.
    const std::size_t hyphen = t.find('-');
    if (hyphen == std::string_view::npos) return std::nullopt;
    const auto [left, right] = sides(hyphen);
    if (left.empty() || right.empty()) return std::nullopt;
    if (starts_with_currency(left) && starts_with_currency(right))
        return pair(money::parse(left), money::parse(right), " to ");
    if (auto r = pair(time::parse(left), time::parse(right), " to ")) return r;
    if (auto measure = measure::parse(right)) return pair(cardinal::parse(left), std::move(measure), " to ");
    if (is_decade(left) && is_decade(right)) return pair(date::parse(left), date::parse(right), " to ");
    // Four digits on the left are taken as a year. A right side of another length is a cardinal,
    // so 1990-95 gives nineteen ninety to ninety five.
    if (left.size() == 4 && text::all_digits(left) && text::all_digits(right)) {
        const std::string first = date::verbalize_year(*int128::parse_u32(left));
        if (right.size() == 4) return first + " to " + date::verbalize_year(*int128::parse_u32(right));
        return pair(first, cardinal::parse(right), " to ");
    }
    return pair(cardinal::parse(left), cardinal::parse(right), " - ");
}

}  // namespace textnorm::tn::en::range
