/*
 * Finds where user-perceived characters end in UTF-8 text and tests or changes the case of one.
 * The boundary lookups share one ICU iterator per thread, which keeps the position and text of its
 * last use, so each lookup sets its own text before asking for a boundary. The case changers cut
 * off the first character, map it and append the untouched rest.
 */
#include "LorvanCore/Polishing/Letters.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

// One character iterator per thread: creating one costs far more than asking it for a boundary.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation leaves null for the rest of the thread, so callers test the pointer.
        return U_FAILURE(status) ? nullptr : std::move(it);
    }();
    return iterator.get();
}

// The text must not be empty, because U8_NEXT reads a byte before it looks at the length.
UChar32 firstCodePoint(std::string_view s, std::size_t* length = nullptr) {
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
    if (length) *length = static_cast<std::size_t>(i);
    return c;
}

bool isSingleCodePoint(std::string_view s) {
    std::size_t length = 0;
    firstCodePoint(s, &length);
    return length == s.size();
}

}  // namespace

std::string_view Letters::firstCharacter(std::string_view text) {
    if (text.empty()) return {};
    // Most characters are one ASCII byte not followed by a combining mark: no iterator needed.
    if (static_cast<unsigned char>(text[0]) < 0x80 &&
        (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80) &&
        !(text.size() > 1 && text[0] == '\r' && text[1] == '\n'))
        return text.substr(0, 1);
    auto* iterator = characterIterator();
    // A character is rarely longer than a few code points; a short window keeps the lookup cheap.
    const auto window = text.substr(0, std::min<std::size_t>(text.size(), 64));
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, window.data(), static_cast<int64_t>(window.size()), &status);
    // Without a usable iterator the first code point stands in for the character, so a non-empty
    // text still yields at least one byte.
    if (!iterator || U_FAILURE(status)) {
        utext_close(utext);
        std::size_t length = 0;
        firstCodePoint(text, &length);
        return text.substr(0, length);
    }
    iterator->setText(utext, status);
    const int32_t end = iterator->next();
    utext_close(utext);
    // DONE is negative and would turn into a huge length in the cast below.
    if (U_FAILURE(status) || end <= 0) {
        std::size_t length = 0;
        firstCodePoint(text, &length);
        return text.substr(0, length);
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

// Boundaries are byte offsets, so the last one reached is the length to keep. For "e" with a
// two-byte combining accent followed by "ab" and a count of 2, they are 3 and 4, and four bytes
// are returned.
std::string_view Letters::prefix(std::string_view text, std::size_t count) {
    // A character takes at least one byte: a text of `count` bytes or fewer is whole.
    if (text.size() <= count) return text;
    platform::text::requireUnicodeLibraryLength(text.size());
    auto* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // Here a failure returns the whole text, not a shortened one.
    if (!iterator || U_FAILURE(status)) {
        utext_close(utext);
        return text;
    }
    iterator->setText(utext, status);
    int32_t end = 0;
    for (std::size_t n = 0; n < count && U_SUCCESS(status); ++n) {
        const int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    utext_close(utext);
    return U_FAILURE(status) ? text : text.substr(0, static_cast<std::size_t>(end));
}

bool Letters::isUppercase(std::string_view character) {
    if (character.empty()) return false;
    if (isSingleCodePoint(character)) return u_hasBinaryProperty(firstCodePoint(character), UCHAR_UPPERCASE);
    // The second comparison excludes characters without case: a digit with a combining mark equals
    // both of its forms.
    return platform::text::uppercased(character) == character && platform::text::lowercased(character) != character;
}

bool Letters::isLowercase(std::string_view character) {
    if (character.empty()) return false;
    if (isSingleCodePoint(character)) return u_hasBinaryProperty(firstCodePoint(character), UCHAR_LOWERCASE);
    return platform::text::lowercased(character) == character && platform::text::uppercased(character) != character;
}

bool Letters::isNumber(std::string_view character) {
    if (character.empty()) return false;
    // Later code points are ignored, and a fraction such as ½ counts too.
    return u_getIntPropertyValue(firstCodePoint(character), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string Letters::capitalisingFirst(std::string_view text) {
    const auto first = firstCharacter(text);
    // The rest is cut by the original character's size, since the mapped form may have another
    // length.
    return platform::text::uppercased(first) + std::string(text.substr(first.size()));
}

std::string Letters::lowercasingFirst(std::string_view text) {
    const auto first = firstCharacter(text);
    return platform::text::lowercased(first) + std::string(text.substr(first.size()));
}

}  // namespace LorvanCore
