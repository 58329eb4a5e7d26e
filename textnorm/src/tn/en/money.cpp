/*
 * Reads a currency amount as major and minor units in words. `parse` strips a period such as "/hr"
 * and reads the rest by calling itself; otherwise it finds the currency at the front and a scale
 * at the end. `scaled` reads amounts with a scale and `plain` those without, both on text that has
 * passed `amount_chars`. Text that fits no reading gives an empty result.
 */
#include "textnorm/src/tn/en/money.h"

#include <array>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::money {

namespace {

struct Currency {
    std::string_view symbol, singular, plural, minor_singular, minor_plural;
};

constexpr std::array<Currency, 6> kCurrencies = {{
    {"US$", "us dollar", "us dollars", "cent", "cents"},
    {"$", "dollar", "dollars", "cent", "cents"},
    {"€", "euro", "euros", "cent", "cents"},
    {"£", "pound", "pounds", "penny", "pence"},
    {"¥", "yen", "yen", "sen", "sen"},
    {"₩", "won", "won", "jeon", "jeon"},
}};

// Matched exactly against the text after the first slash; another spelling leaves the slash in the
// amount, and the span is refused.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPeriods = {{
    {"d", "day"}, {"mo", "month"}, {"yr", "year"}, {"wk", "week"}, {"hr", "hour"}, {"sec", "second"},
    {"min", "minute"},
}};

constexpr std::array<std::string_view, 4> kScaleWords = {"trillion", "billion", "million", "thousand"};

std::string_view scale_of_letter(char c) {
    switch (text::to_lower(c)) {
        case 'b': return "billion";
        case 'm': return "million";
        case 'k': return "thousand";
        case 't': return "trillion";
        default: return {};
    }
}

// Points and commas may stand anywhere; a minus, a blank or an empty text fails.
bool amount_chars(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!text::is_digit(c) && c != ',' && c != '.') return false;
    return true;
}

// An amount ending in a mark is the amount of a longer span that took the sentence's punctuation with
// it ("$5.50." at the end of a sentence): the shorter span reads it and the mark stays in the text.
bool ends_in_mark(std::string_view amount) {
    return !amount.empty() && (amount.back() == '.' || amount.back() == ',');
}

std::optional<std::string> plain(std::string_view amount, const Currency& currency) {
    if (ends_in_mark(amount)) return std::nullopt;
    const std::size_t dot = amount.find('.');
    if (dot == std::string_view::npos) {
        const std::string digits = remove_commas(amount);
        const auto value = int128::parse_i64(digits);
        if (digits.empty() || digits.front() == '-' || !value) return std::nullopt;
        return amount_words(*value) + " " + std::string(*value == 1 ? currency.singular : currency.plural);
    }
    const std::string whole = remove_commas(amount.substr(0, dot));
    const std::string_view fraction = amount.substr(dot + 1);
    // Trailing zeros are dropped before the length is judged: "5.500" leaves g as "5", minor
    // becomes 50, and the reading is "five dollars fifty cents". More than two digits left are
    // spelled after "point" instead.
    std::string_view g = fraction;
    while (!g.empty() && g.back() == '0') g.remove_suffix(1);
    if (g.size() <= 2) {
        std::int64_t major = 0;
        if (!whole.empty()) {
            const auto v = int128::parse_i64(whole);
            if (!v || whole.front() == '-') return std::nullopt;
            major = *v;
        }
        std::int64_t minor = 0;
        if (g.size() == 1) {
            if (!text::is_digit(g[0])) return std::nullopt;
            minor = 10 * (g[0] - '0');
        } else if (g.size() == 2) {
            if (!text::all_digits(g)) return std::nullopt;
            // "5.05" leaves g as "05", so minor is 0 * 10 + 5 = 5.
            minor = (g[0] - '0') * 10 + (g[1] - '0');
        }
        // A part that is zero is left out below, so "$.50" gives "fifty cents" and "$5.00" gives
        // "five dollars"; only when both are zero is a zero spoken.
        if (major == 0 && minor == 0) return "zero " + std::string(currency.plural);
        std::string out;
        if (major != 0)
            out = major == 1 ? "one " + std::string(currency.singular)
                             : amount_words(major) + " " + std::string(currency.plural);
        if (minor != 0)
            text::append_word(out, minor == 1 ? "one " + std::string(currency.minor_singular)
                                              : amount_words(minor) + " " + std::string(currency.minor_plural));
        return out;
    }
    // The untrimmed fraction is spelled, so "$1.2550" gives "one point two five five zero
    // dollars".
    const std::string digits = spell_digits(fraction);
    if (whole.empty()) return "point " + digits + " " + std::string(currency.plural);
    const auto v = int128::parse_i64(whole);
    if (!v || whole.front() == '-') return std::nullopt;
    return amount_words(*v) + " point " + digits + " " + std::string(currency.plural);
}

std::optional<std::string> scaled(std::string_view head, std::string_view scale, const Currency& currency) {
    if (ends_in_mark(head)) return std::nullopt;
    if (head.find('.') != std::string_view::npos) {
        if (text::count(head, '.') != 1) return plain(head, currency);
        const std::size_t dot = head.find('.');
        const std::string_view first = head.substr(0, dot);
        const auto v = int128::parse_i64(first);
        // With a point, the whole part must be present and free of commas; without one, commas are
        // removed first.
        if (first.empty() || !text::all_digits(first) || !v) return std::nullopt;
        return number_to_words(*v) + " point " + spell_digits(head.substr(dot + 1)) + " " + std::string(scale) +
               " " + std::string(currency.plural);
    }
    const std::string digits = remove_commas(head);
    const auto v = int128::parse_i64(digits);
    if (!text::all_digits(digits) || !v) return std::nullopt;
    // A scaled amount takes the plural even for 1: "$1 million" gives "one million dollars".
    return number_to_words(*v) + " " + std::string(scale) + " " + std::string(currency.plural);
}

}  // namespace

// Reads the last three digits with "and" and the thousands above them without: 2105 splits into
// 2000 and 105 and gives "two thousand one hundred and five".
std::string amount_words(std::int64_t n) {
    // Zero and below return first, so the casts to unsigned see positive values only.
    if (n <= 0) return number_to_words(n);
    if (n < 1000) return number_to_words_and(static_cast<int128::u128>(n));
    const std::int64_t r = n % 1000;
    std::string out = number_to_words(n - r);
    if (r >= 100) {
        out += " " + number_to_words_and(static_cast<int128::u128>(r));
    } else if (r > 0) {
        // A remainder under 100 needs its own "and": 1005 gives "one thousand and five".
        out += " and " + number_to_words(r);
    }
    return out;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    if (t.empty()) return std::nullopt;
    if (const std::size_t slash = t.find('/'); slash != std::string_view::npos) {
        const std::string_view left = text::trim(t.substr(0, slash));
        const std::string_view right = text::trim(t.substr(slash + 1));
        for (const auto& [written, spoken] : kPeriods) {
            if (right != written) continue;
            // `left` ends before the first slash, so this goes one level deep: "$5/hr" gives "five
            // dollars per hour".
            if (auto m = parse(left)) return *m + " per " + std::string(spoken);
            break;
        }
    }
    const Currency* currency = nullptr;
    for (const Currency& c : kCurrencies) {
        if (t.starts_with(c.symbol)) {
            currency = &c;
            break;
        }
    }
    if (currency == nullptr) return std::nullopt;
    const std::string_view amount = text::trim(t.substr(currency->symbol.size()));
    if (amount.empty()) return std::nullopt;
    for (std::string_view word : kScaleWords) {
        if (!amount.ends_with(word)) continue;
        const std::string_view head = text::trim_end(amount.substr(0, amount.size() - word.size()));
        if (amount_chars(head)) return scaled(head, word, *currency);
    }
    // The letter may be in either case and needs no blank: "$3M" and "$3 m" both give "three
    // million dollars". `amount` is known not to be empty, so back() is valid.
    if (const std::string_view word = scale_of_letter(amount.back()); !word.empty()) {
        const std::string_view head = text::trim_end(amount.substr(0, amount.size() - 1));
        if (amount_chars(head)) return scaled(head, word, *currency);
    }
    if (!amount_chars(amount)) return std::nullopt;
    return plain(amount, *currency);
}

}  // namespace textnorm::tn::en::money
