/*
 * Turns text into integers, floating-point numbers and on/off switches, answering an empty
 * optional whenever the whole text is not one value. The number parsers strip a single sign
 * themselves and then insist that every remaining character is consumed, so blanks and trailing
 * units are refused. The environment readers fetch a variable with getenv and hand its text to the
 * matching parser; an unset variable and a malformed one therefore look the same to the caller.
 */
#include "DuzudAdeve/Shared/TextValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace DuzudAdeve::TextValue {

namespace {

// Folds A to Z by hand, so the result does not depend on the process locale; bytes outside that
// range pass through unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // After the one optional sign only digits may follow: "+-5", " 5" and "5k" all end here.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: "-9223372036854775808" passes, while the same digits
    // without the minus are refused.
    if (magnitude > maxPositive + (negative ? 1 : 0)) return std::nullopt;
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // A magnitude of 2^63 does not fit the signed type, so the minimum is returned directly
    // instead of being cast and negated.
    return magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
}

namespace {

// One reader for both widths: a value out of the type's range reads as the platform's reader rounds it.
template <typename Real>
std::optional<Real> parseReal(std::string_view text) {
    Real sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? Real(-1) : Real(1);
        text.remove_prefix(1);
    }
    // from_chars takes a minus of its own, so without this check "--1" would read as 1.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    const std::string word = lowered(text);
    if (word == "inf" || word == "infinity") return sign * std::numeric_limits<Real>::infinity();
    // Multiplying by the sign is not a dependable way to set a NaN's sign bit; copysign is.
    if (word == "nan") return std::copysign(std::numeric_limits<Real>::quiet_NaN(), sign);
    auto format = std::chars_format::general;
    // from_chars expects hex digits without the "0x". A bare "0x" stays in the general format,
    // where reading stops at the x and the text is refused.
    if (word.size() > 2 && word[0] == '0' && word[1] == 'x') {
        format = std::chars_format::hex;
        text.remove_prefix(2);
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    }
    Real value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone out of range: overflow reads as infinity and underflow as
        // zero, the way the platform's reader rounds them.
        long double wide = 0;
        // Reading again in the widest type tells the two directions apart for a narrower one: as a
        // float, "1e39" becomes infinity and "1e-50" becomes zero.
        const auto [wideEnd, wideError] = std::from_chars(text.data(), text.data() + text.size(), wide, format);
        if (wideEnd != text.data() + text.size()) return std::nullopt;
        if (wideError != std::errc()) {
            // When even long double cannot hold it, the exponent's sign decides: "1e-5000" gives
            // 0, "1e5000" infinity. In hex an e is a digit, so only p marks the exponent.
            const auto mark = text.find_last_of(format == std::chars_format::hex ? "pP" : "eE");
            const bool tiny = mark != std::string_view::npos && mark + 1 < text.size() && text[mark + 1] == '-';
            wide = tiny ? 0.0L : std::numeric_limits<long double>::infinity();
        }
        value = std::fabs(wide) > std::numeric_limits<Real>::max() ? std::numeric_limits<Real>::infinity()
                                                                  : static_cast<Real>(wide);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return sign * value;
}

}  // namespace

std::optional<float> parseFloat(std::string_view text) { return parseReal<float>(text); }

std::optional<double> parseDouble(std::string_view text) { return parseReal<double>(text); }

std::optional<bool> parseSwitch(std::string_view text) {
    const std::string word = lowered(text);
    if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
    if (word == "0" || word == "false" || word == "no" || word == "off") return false;
    return std::nullopt;
}

std::optional<std::int64_t> integer(const char* name) {
    const char* value = std::getenv(name);
    return value ? parseInteger(value) : std::nullopt;
}

std::optional<float> floatingPoint(const char* name) {
    const char* value = std::getenv(name);
    return value ? parseFloat(value) : std::nullopt;
}

std::optional<bool> switchValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? parseSwitch(value) : std::nullopt;
}

}  // namespace DuzudAdeve::TextValue
