#pragma once
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text rules of custom vocabularies, in one place for the loaders and the rescorer: what counts as
// a line break, a control character, a digit or a letter, and how terms are cleaned.
namespace DuzudAdeve::VocabularyText {

// Each scalar of UTF-8 text with its byte range [start, end); invalid sequences read as U+FFFD.
template <class Visit>
void forEachScalar(std::string_view utf8, const Visit& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) c = 0xFFFD;
        visit(static_cast<char32_t>(c), start, at);
    }
}

// Whether removing diacritics, without a locale, changes the text.
bool hasDiacritics(std::string_view utf8);

struct Sanitized {
    std::string text;
    std::vector<std::string> warnings;
};
// A term cleaned for loading: control characters (Cc, Cf) make every whitespace character but the plain
// space go; diacritics, digits (Nd) and characters other than letters, marks, spaces, tab, "-" and "'"
// are reported, not changed.
Sanitized sanitizeVocabularyTerm(std::string_view term);

}  // namespace DuzudAdeve::VocabularyText
