/*
 * Turns a whole span of spoken money into its written form by trying one shape after another until
 * one gives a result. parse lower-cases the trimmed span and passes it through amounts with a
 * scale word, decimals, dollars with cents, and last plain dollars or cents. The order matters,
 * because a later shape can also read text meant for an earlier one. None from a helper means only
 * that its shape did not fit, and parse goes on to the next.
 */
#include "textnorm/src/itn/en/money.h"

#include <array>
#include <cstdio>
#include <vector>

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::money {

namespace {

using words::split_on;
using words::strip_suffix_repeatedly;

// Each word is matched together with the space before it and the currency after it, so no entry
// can match in place of another.
constexpr std::array<std::string_view, 3> kScales = {"trillion", "billion", "million"};

// The width is a minimum: 5 gives 05 and 50 stays 50.
std::string two_digits(std::int64_t c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(c));
    return buffer;
}

// "N.D" of number words around one " point ", or none.
std::optional<std::string> point_amount(std::string_view words) {
    // A second point would make three parts and is refused. In two point zero five the fraction
    // stays text, 05, so its leading zero survives.
    const auto parts = split_on(words, " point ");
    if (parts.size() != 2) return std::nullopt;
    const auto n = cardinal::read_i64(parts[0]);
    const auto d = parse_decimal_digits(parts[1]);
    if (!n || !d) return std::nullopt;
    return std::to_string(*n) + "." + *d;
}

// Won and yen put their symbol in front, so five million won gives ₩5 million, while yuan stays a
// word at the end. The first ending that matches settles the result, even when the number before
// it cannot be read.
std::optional<std::string> scaled_asian(std::string_view l) {
    for (auto [currency, symbol] : {std::pair{std::string_view("won"), std::string_view("₩")}, {"yen", "¥"}})
        for (std::string_view scale : kScales) {
            const std::string ending = " " + std::string(scale) + " " + std::string(currency);
            if (!l.ends_with(ending)) continue;
            const auto n = cardinal::read_i64(strip_suffix_repeatedly(l, ending));
            if (!n) return std::nullopt;
            return std::string(symbol) + std::to_string(*n) + " " + std::string(scale);
        }
    for (std::string_view scale : kScales) {
        const std::string ending = " " + std::string(scale) + " yuan";
        if (!l.ends_with(ending)) continue;
        const std::string_view words = strip_suffix_repeatedly(l, ending);
        if (words.find(" point ") != std::string_view::npos && split_on(words, " point ").size() == 2) {
            if (const auto amount = point_amount(words)) return *amount + " " + std::string(scale) + " yuan";
            return std::nullopt;
        }
        if (const auto n = cardinal::read_i64(words)) return std::to_string(*n) + " " + std::string(scale) + " yuan";
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> scaled_dollars(std::string_view t, std::string_view l) {
    for (std::string_view scale : kScales) {
        const std::string ending = " " + std::string(scale) + " dollars";
        if (!l.ends_with(ending)) continue;
        const std::string_view words = l.substr(0, l.size() - ending.size());
        // Five Million dollars gives $5 Million: words is 4 bytes long, so the scale starts at
        // byte 5 of t. Lower-casing can change the byte length of some characters; offsets in l
        // then no longer fit t, and the lower-case scale is used.
        const std::string_view typed_scale =
            l.size() == t.size() ? t.substr(words.size() + 1, scale.size()) : scale;
        if (words.find(" point ") != std::string_view::npos) {
            if (const auto amount = point_amount(words)) return "$" + *amount + " " + std::string(typed_scale);
            return std::nullopt;
        }
        if (const auto n = cardinal::read_i64(words)) return "$" + std::to_string(*n) + " " + std::string(typed_scale);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> dollars_and_cents(std::string_view l) {
    // The long name comes first because the last separator is also found inside it, which would
    // leave five united states as the number.
    for (std::string_view separator : {" united states dollars and ", " dollar and ", " dollars and "}) {
        const std::size_t at = l.find(separator);
        if (at == std::string_view::npos) continue;
        const std::string_view rest = l.substr(at + separator.size());
        // A tail without cents rules out this separator only; the next one is still tried.
        if (!((rest.size() >= 6 && rest.ends_with(" cents")) || (rest.size() >= 5 && rest.ends_with(" cent")))) continue;
        const auto n = cardinal::read_i64(l.substr(0, at));
        const auto c = cardinal::read_i64(strip_suffix_repeatedly(strip_suffix_repeatedly(rest, " cents"), " cent"));
        if (!n || !c) return std::nullopt;
        return "$" + std::to_string(*n) + "." + two_digits(*c);
    }
    const std::size_t at = l.find(" dollars ");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = l.substr(at + 9);
    std::optional<std::int64_t> c;
    // In five dollars cents the space before cents belongs to the separator and rest has only 5
    // bytes, so the size test keeps that text out of this branch.
    if (rest.size() >= 6 && l.ends_with(" cents")) {
        c = cardinal::read_i64(strip_suffix_repeatedly(rest, " cents"));
    } else {
        c = cardinal::read_i64(rest);
        // With no cents said, as in five dollars fifty, the second number counts as cents only
        // from 1 to 99.
        if (c && (*c < 1 || *c > 99)) c.reset();
    }
    const auto n = cardinal::read_i64(l.substr(0, at));
    if (!n || !c) return std::nullopt;
    return "$" + std::to_string(*n) + "." + two_digits(*c);
}

}  // namespace

// One word that is not a digit rejects the whole text. Text without words gives an empty string,
// not none.
std::optional<std::string> parse_decimal_digits(std::string_view l) {
    std::string digits;
    for (std::string_view w : text::split_white_space(l)) {
        const auto d = cardinal::single_digit_char(w);
        if (!d) return std::nullopt;
        digits += *d;
    }
    return digits;
}

std::optional<std::int64_t> parse_money_number(std::string_view l) {
    const auto words = text::split_white_space(l);
    // fifteen hundred is 15 * 100 = 1500. A lone hundred has nothing to multiply and goes to the
    // plain reading at the end.
    if (words.size() >= 2 && words.back() == "hundred")
        if (const auto n = cardinal::read_i64(cardinal::join(std::span(words).first(words.size() - 1))))
            return *n * 100;
    // five fifty is 5 * 100 + 50 = 550. The rest must lie between 10 and 99, so five five is not
    // joined this way.
    if (words.size() >= 2)
        if (const auto h = cardinal::ones_value(words[0]); h && *h >= 1 && *h <= 9)
            if (const auto r = cardinal::read_i64(cardinal::join(std::span(words).subspan(1))); r && *r >= 10 && *r <= 99)
                return *h * 100 + *r;
    return cardinal::read_i64(l);
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    const words::Lowered lowered(t);
    const std::string_view l = lowered.view();
    // Every form ends in a currency word or names one; most spans do neither.
    if (!l.ends_with("s") && !l.ends_with("dollar") && !l.ends_with("cent") && !l.ends_with("won") &&
        !l.ends_with("yen") && !l.ends_with("yuan") && l.find(" dollars ") == std::string_view::npos)
        return std::nullopt;
    if (l == "one dollars") return std::nullopt;
    // Scaled amounts go first so that five million dollars keeps its scale word instead of
    // reaching the plain dollar form as one number.
    if (auto r = scaled_asian(l)) return r;
    if (auto r = scaled_dollars(t, l)) return r;

    // Set when one side of a decimal cannot be read. The leading-point form is then passed over,
    // but the later forms still get their turn.
    bool skip_point_dollars = false;
    if (l.ends_with(" dollars") && l.find(" point ") != std::string_view::npos) {
        const std::string_view words = strip_suffix_repeatedly(l, " dollars");
        const std::size_t at = words.find(" point ");
        if (at != std::string_view::npos) {
            const auto n = cardinal::read_i64(words.substr(0, at));
            if (!n) {
                skip_point_dollars = true;
            } else if (const auto d = parse_decimal_digits(words.substr(at + 7))) {
                return "$" + std::to_string(*n) + "." + *d;
            } else {
                skip_point_dollars = true;
            }
        }
    }
    // point five dollars gives $.5, with no zero added. The 14 is 6 bytes for the opening word and
    // its space plus 8 for the ending, so the length given to substr cannot wrap below zero.
    if (!skip_point_dollars && l.starts_with("point ") && l.size() >= 14 && l.ends_with(" dollars"))
        if (const auto d = parse_decimal_digits(l.substr(6, l.size() - 6 - 8))) return "$." + *d;
    if (auto r = dollars_and_cents(l)) return r;

    if (l == "one dollar") return std::string("$1");
    std::optional<std::string_view> dollar_words;
    if (l.ends_with(" dollar")) dollar_words = strip_suffix_repeatedly(l, " dollar");
    else if (l.ends_with(" dollars")) dollar_words = strip_suffix_repeatedly(l, " dollars");
    if (dollar_words)
        if (const auto n = parse_money_number(*dollar_words)) return "$" + std::to_string(*n);
    // The general form below needs the plural, so the singular is accepted for one alone.
    if (l == "one cent") return std::string("$0.01");
    if (l.ends_with(" cents"))
        if (const auto c = cardinal::read_i64(strip_suffix_repeatedly(l, " cents"))) return "$0." + two_digits(*c);
    return std::nullopt;
}

}  // namespace textnorm::itn::en::money
