/*
 * Formats numbers as the shortest text that reads back to the same value, with an exponent for
 * very small or large magnitudes.
 */
#include "DuzudAdeve/Shared/NumberText.h"

#include <charconv>
#include <cmath>

namespace DuzudAdeve {

namespace {

template <class T>
std::string shortest(T value, T exponentFrom) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const T magnitude = std::fabs(value);
    // Zero is kept out of the exponent form: 0 gives "0.0", 5 gives "5.0" and 0.00005 gives
    // "5e-05".
    const bool exponent = magnitude != 0 && (magnitude < T(1e-4) || magnitude > exponentFrom);
    const auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    std::string text(buffer, result.ptr);
    if (!exponent && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string shortestText(double value) {
    return shortest(value, 9007199254740992.0);
}

std::string shortestText(float value) {
    return shortest(value, 16777216.0f);
}

}  // namespace DuzudAdeve
