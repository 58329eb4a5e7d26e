#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace platform::text {

// The tree's text trims. Unicode white space and newlines at both ends: `trimmed` (Text.h, over ICU).

// Removes spaces and tabs at both ends: every Unicode space separator and the horizontal tab. Line
// breaks stay, as the settings' rules want.
std::string trimmingSpacesAndTabs(std::string_view text);

// Removes the code points for which `drop` holds at both ends of UTF-8 text; an invalid sequence stops
// the trim.
std::string_view trimmingCodePoints(std::string_view text, const std::function<bool(char32_t)>& drop);
// The ASCII white space of C's isspace: space, tab, line feed, carriage return, vertical tab, form feed.
inline constexpr std::string_view asciiWhitespace = " \t\n\r\v\f";

// Removes the given ASCII characters at both ends, or at the end only.
constexpr std::string_view trimming(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}
constexpr std::string_view trimmingEnd(std::string_view text, std::string_view characters) {
    const auto last = text.find_last_not_of(characters);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace platform::text
