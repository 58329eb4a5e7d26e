#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/src/Shared/StringUtils.h"

// The text rules of custom vocabularies, in one place for the loaders and the rescorer: what counts as
// a line break, a control character, a digit or a letter, and how terms are cleaned.
namespace DuzudAdeve::VocabularyText {

using StringUtils::forEachScalar;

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
