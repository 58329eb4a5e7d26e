#pragma once
#include <string>
#include <string_view>

namespace LorvanCore {

// What the text rules of polishing ask of one user-perceived character, by the Unicode default
// properties and case mappings (no locale).
struct Letters {
    Letters() = delete;

    // The first user-perceived character of a text; empty for an empty text.
    static std::string_view firstCharacter(std::string_view text);
    // A single code point with the Uppercase property, or a longer character that equals its own
    // upper-case form and differs from its lower-case form. The same for lower case.
    static bool isUppercase(std::string_view character);
    static bool isLowercase(std::string_view character);
    // Its first code point has a numeric type (digits, but also numerals of other scripts).
    static bool isNumber(std::string_view character);
    // The first `count` characters of a text (all of it when it has fewer), found without reading
    // further than they reach.
    static std::string_view prefix(std::string_view text, std::size_t count);
    // The text with its first character in upper case, the rest unchanged.
    static std::string capitalisingFirst(std::string_view text);
    static std::string lowercasingFirst(std::string_view text);
};

}  // namespace LorvanCore
