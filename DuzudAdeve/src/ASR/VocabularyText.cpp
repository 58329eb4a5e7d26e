/*
 * Cleans vocabulary terms and collects warnings about them, one Unicode scalar at a time, using
 * ICU's character classes. Cleaning comes first, and the later checks read the cleaned text, so
 * whitespace that was removed raises no further warning.
 */
#include "DuzudAdeve/src/ASR/VocabularyText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>


#include "platform/foundation/Text.h"

namespace DuzudAdeve::VocabularyText {

namespace {

// Tab and line feed are in the first class, the zero-width joiner U+200D in the second.
bool isControl(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isLetterOrMark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

}  // namespace

bool hasDiacritics(std::string_view utf8) {
    // Both sides fold case alike, so only what diacritic folding removes can differ.
    return platform::text::foldCaseAndDiacritics(utf8) != platform::text::foldCase(utf8);
}

Sanitized sanitizeVocabularyTerm(std::string_view term) {
    Sanitized result{std::string(term), {}};
    bool hasControl = false;
    forEachScalar(term, [&](char32_t c, std::int32_t, std::int32_t) { hasControl = hasControl || isControl(c); });
    if (hasControl) {
        result.warnings.emplace_back("contains control characters");
        // The text is rebuilt from the original bytes of the scalars that stay, cut out by their
        // offsets, so nothing is re-encoded. "a\tb" becomes "ab", while a term with no control
        // character skips this step and keeps, for instance, a no-break space.
        result.text.clear();
        forEachScalar(term, [&](char32_t c, std::int32_t start, std::int32_t end) {
            if (c == U' ' || !u_isUWhiteSpace(static_cast<UChar32>(c)))
                result.text.append(term.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        });
    }
    if (hasDiacritics(result.text)) result.warnings.emplace_back("contains diacritics - consider adding ASCII alias");
    bool digit = false;
    bool unusual = false;
    forEachScalar(result.text, [&](char32_t c, std::int32_t, std::int32_t) {
        if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) digit = true;
        // Digits are not in this set, so "B12" gets both the number warning and the
        // unusual-character warning.
        const bool allowed = isLetterOrMark(c) || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR ||
                             c == U'\t' || c == U'-' || c == U'\'';
        if (!allowed) unusual = true;
    });
    if (digit) result.warnings.emplace_back("contains numbers");
    if (unusual) result.warnings.emplace_back("contains unusual characters");
    return result;
}

}  // namespace DuzudAdeve::VocabularyText
