/*
 * Decodes UTF-8 into Unicode scalars and tests them against ICU's character properties. The
 * letter, number and white-space tests on a character go through firstScalar to the matching
 * scalar test, whereas isEmojiCharacter looks at its other scalars too and containsNumber first
 * cuts the text into graphemes. Malformed bytes decode to U+FFFD rather than raising an error.
 * Normalization and number spelling are handed to ICU, and the spelling formatter, shared by all
 * callers, is used under a lock.
 */
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace platform::text {

std::vector<char32_t> scalars(std::string_view utf8) {
    std::vector<char32_t> out;
    // Every pass of the loop uses up at least one byte, so the byte count bounds the number of
    // scalars and push_back never reallocates.
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int64_t>(utf8.size());
    std::int64_t i = 0;
    // The decoding macro takes any integer index, so a 64-bit one walks texts of any length.
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence it reads and leaves c negative for a malformed one, so
        // the loop goes forward on bad input too.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8(char32_t scalar) {
    std::string out;
    // Surrogates and values above 0x10FFFF have no UTF-8 form; they must be replaced before the
    // branches below, which would encode them as they are.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = U'\uFFFD';
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes 0xE2 0x82 0xAC.
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
    return out;
}

char32_t firstScalar(std::string_view character) {
    if (character.empty()) return U'\uFFFD';
    UChar32 c = 0;
    std::int32_t at = 0;
    // A scalar takes at most four bytes, so a window of four is enough and its size fits 32 bits
    // however long the input is.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(character.size(), 4));
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), at, window, c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool isAlphabetic(char32_t s) { return u_hasBinaryProperty(static_cast<UChar32>(s), UCHAR_ALPHABETIC); }
// Wider than decimalDigitValue: U+00BD (one half) is numeric here but has no decimal digit value.
bool isNumeric(char32_t s) {
    return u_getIntPropertyValue(static_cast<UChar32>(s), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isWhiteSpace(char32_t s) { return u_hasBinaryProperty(static_cast<UChar32>(s), UCHAR_WHITE_SPACE); }
bool isDiacritic(char32_t s) { return u_hasBinaryProperty(static_cast<UChar32>(s), UCHAR_DIACRITIC); }
// Unicode gives this property to '0' to '9', '#' and '*' as well, so '7' passes here but not in
// isEmojiPresentation.
bool isEmoji(char32_t s) { return u_hasBinaryProperty(static_cast<UChar32>(s), UCHAR_EMOJI); }
bool isEmojiPresentation(char32_t s) {
    return u_hasBinaryProperty(static_cast<UChar32>(s), UCHAR_EMOJI_PRESENTATION);
}
bool isUppercase(char32_t s) { return u_hasBinaryProperty(static_cast<UChar32>(s), UCHAR_UPPERCASE); }
bool isLowercase(char32_t s) { return u_hasBinaryProperty(static_cast<UChar32>(s), UCHAR_LOWERCASE); }

std::optional<int> decimalDigitValue(char32_t s) {
    // U+0663 (Arabic-Indic three) is in this category and gives 3; U+00B2 (superscript two) is not
    // and gives none.
    if (u_charType(static_cast<UChar32>(s)) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;
    const int value = u_charDigitValue(static_cast<UChar32>(s));
    if (value < 0 || value > 9) return std::nullopt;
    return value;
}

bool isLetterCharacter(std::string_view c) { return !c.empty() && isAlphabetic(firstScalar(c)); }
bool isNumberCharacter(std::string_view c) { return !c.empty() && isNumeric(firstScalar(c)); }
bool isWhiteSpaceCharacter(std::string_view c) { return !c.empty() && isWhiteSpace(firstScalar(c)); }

bool isEmojiCharacter(std::string_view c) {
    for (char32_t s : scalars(c)) {
        if (isEmojiPresentation(s) || isEmoji(s)) return true;
    }
    return false;
}

bool containsNumber(std::string_view text) {
    // Only the first scalar of each grapheme counts, so the split decides which scalars are
    // tested; the search ends at the first hit.
    for (const auto& character : graphemes(text)) {
        if (isNumberCharacter(character)) return true;
    }
    return false;
}

namespace {
// Gives the text back unchanged when ICU has no normalizer or fails. `instance` yields a singleton
// that ICU owns, so it must not be deleted. The length check has to stay ahead of the cast to the
// 32-bit length ICU takes.
std::string normalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    requireUnicodeLibraryLength(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status) || normalizer == nullptr) return std::string(text);
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}
}  // namespace

// The K forms also replace compatibility characters: U+FB01 (the fi ligature) becomes "fi" in nfkc
// and nfkd but stays in nfd. The D forms split accents off: U+00E9 becomes "e" and U+0301.
std::string nfkc(std::string_view text) { return normalized(text, &icu::Normalizer2::getNFKCInstance); }
std::string nfd(std::string_view text) { return normalized(text, &icu::Normalizer2::getNFDInstance); }
std::string nfkd(std::string_view text) { return normalized(text, &icu::Normalizer2::getNFKDInstance); }

std::string spellOut(std::int64_t value) {
    // A rule-based formatter is not safe to share between threads while formatting.
    static std::mutex lock;
    // Built once, on the first call; if that fails the pointer stays null and every later call
    // returns an empty string. It is not reassigned afterwards, so the null test can run before
    // the lock is taken.
    static std::unique_ptr<icu::RuleBasedNumberFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("en_US_POSIX"),
                                                                  status);
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    if (!formatter) return {};
    std::lock_guard guard(lock);
    icu::UnicodeString out;
    formatter->format(static_cast<int64_t>(value), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace platform::text
