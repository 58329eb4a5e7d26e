/*
 * Parses digit strings by accumulating them in 128 bits and narrowing the result afterwards, so
 * the smaller parsers need only a range check. Printing goes the other way, through the unsigned
 * form.
 */
#include "textnorm/src/int128.h"

#include <algorithm>
#include <limits>

namespace textnorm::int128 {

std::optional<u128> parse_u128(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    const u128 max = ~static_cast<u128>(0);
    u128 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned d = static_cast<unsigned>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With a maximum
        // of 255, value 25 and digit 5 pass (250 / 10 = 25), while digit 6 fails (249 / 10 = 24).
        if (value > (max - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    const auto v = parse_u128(digits);
    if (!v || *v > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

std::optional<std::uint32_t> parse_u32(std::string_view digits) {
    const auto v = parse_u128(digits);
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::int64_t> parse_i64(std::string_view text, bool allow_plus) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || (allow_plus && text.front() == '+'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto v = parse_u128(text);
    if (!v) return std::nullopt;
    // A negative number may be one larger in magnitude: 9223372036854775808 is accepted only after
    // "-". The negation below is done in 128 bits, where it cannot overflow.
    const u128 limit = static_cast<u128>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (*v > limit) return std::nullopt;
    if (negative) return static_cast<std::int64_t>(-static_cast<i128>(*v));
    return static_cast<std::int64_t>(*v);
}

std::string to_string(u128 value) {
    // The loop below writes nothing for zero.
    if (value == 0) return "0";
    std::string out;
    while (value > 0) {
        out += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string to_string(i128 value) {
    if (value >= 0) return to_string(static_cast<u128>(value));
    // Subtracting in unsigned arithmetic gives the magnitude even of the most negative value,
    // whose signed negation would overflow.
    return "-" + to_string(static_cast<u128>(0) - static_cast<u128>(value));
}

}  // namespace textnorm::int128
