/*
 * Reads numbers from environment variables strictly: an unset variable and a malformed one both
 * give nullopt, so the caller applies its default in one place. The value methods fetch the raw
 * text and hand it to the matching parser. Floating-point text goes through parseWhole with a
 * fixed locale; integers use from_chars, which ignores locales.
 */
#include "audio/Voice/TuningEnvironment.h"

#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <string>

namespace LorvanAudio {

namespace {

// Made once, on first use, and kept for the life of the process. Under a process locale with a
// decimal comma, plain strtof would stop at the point in "0.5".
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// strtof and strtod skip leading white space themselves, so " 1.5" has to be refused before they
// see it.
bool startsBlank(std::string_view text) {
    if (text.empty()) return true;
    switch (text.front()) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '\0':
            return true;
        default:
            return false;
    }
}

template <class T, class Parse>
std::optional<T> parseWhole(std::string_view text, Parse parse) {
    if (startsBlank(text)) return std::nullopt;
    // A string_view need not end in a NUL, which the C parsers rely on to stop.
    const std::string copy(text);
    char* end = nullptr;
    const T value = parse(copy.c_str(), &end, cLocale());
    // The first test catches text with no number, the second a trailing rest such as the "x" of
    // "1.5x".
    if (end == copy.c_str() || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<float> TuningEnvironment::parseFloat(std::string_view text) {
    return parseWhole<float>(text, strtof_l);
}

std::optional<double> TuningEnvironment::parseDouble(std::string_view text) {
    return parseWhole<double>(text, strtod_l);
}

std::optional<int64_t> TuningEnvironment::parseInteger(std::string_view text) {
    // from_chars takes a leading "-" but not "+".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this, "+-5" would lose its plus and parse as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string_view> TuningEnvironment::text(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // The view points into the environment's own storage, so it must be used before the variable
    // is changed.
    return std::string_view(value);
}

std::optional<float> TuningEnvironment::floatValue(const char* name) {
    const auto raw = text(name);
    return raw ? parseFloat(*raw) : std::nullopt;
}

std::optional<double> TuningEnvironment::doubleValue(const char* name) {
    const auto raw = text(name);
    return raw ? parseDouble(*raw) : std::nullopt;
}

std::optional<int64_t> TuningEnvironment::integerValue(const char* name) {
    const auto raw = text(name);
    return raw ? parseInteger(*raw) : std::nullopt;
}

}  // namespace LorvanAudio
