/*
 * Writes numbers as short text, independent of any stored state: byte counts scaled to a decimal
 * unit, and doubles in their shortest round-trip form.
 */
#include "platform/foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace platform::text {

namespace {

// The number with `digits` decimals, trailing zeros and a bare point dropped.
std::string trimmedDecimal(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text = buffer;
    // Without a point the zeros are significant: "630" must not become "63".
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}
}  // namespace

std::string fileSizeText(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // Converted before taking the absolute value, because the lowest 64-bit integer has no
    // positive counterpart.
    const double magnitude = std::abs(static_cast<double>(bytes));
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000)
        return sign + std::to_string(static_cast<long long>(magnitude)) + (magnitude == 1 ? " byte" : " bytes");
    struct Unit {
        const char* name;
        double size;
        int digits;
    };
    static constexpr Unit units[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
    for (std::size_t i = 0; i < std::size(units); ++i) {
        const Unit& unit = units[i];
        const double scaled = magnitude / unit.size;
        const double step = std::pow(10.0, unit.digits);
        // Rounds halves away from zero before printing: 1,250,000 bytes scale to 1.25, then
        // round(12.5) / 10 gives "1.3 MB", where printf alone would give 1.2.
        const double rounded = std::round(scaled * step) / step;
        // 999,999 bytes rounds to 1000 KB: write it in the next unit instead.
        if (rounded >= 1000 && i + 1 < std::size(units)) continue;
        return sign + trimmedDecimal(rounded, unit.digits) + " " + unit.name;
    }
    return sign + trimmedDecimal(magnitude / 1e15, 2) + " PB";
}

std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // The "n" catches both "nan" and "inf", and the "e" an exponent, so only plain whole numbers
    // gain the suffix.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace platform::text
