/*
 * Wraps ICU for callers that hold UTF-8, while ICU mostly works in UTF-16: text is converted on
 * entry, handled, and converted back. Several functions answer plain ASCII directly, and nfc and
 * trimmed also spare valid UTF-8 the round trip where they can. ICU takes 32-bit signed lengths,
 * so fromUTF8 and asciiText check the size before anything narrows it. Both sorting functions go
 * through localizedOrder, which sorts indices and leaves the strings where they are. Nothing here
 * keeps state between calls.
 */
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace platform::text {

namespace {
// The check must come before the cast, which would otherwise give ICU a wrong length. Ill-formed
// bytes become U+FFFD here, so whatever passes through this function and toUTF8 comes out as valid
// UTF-8.
icu::UnicodeString fromUTF8(std::string_view s) {
    requireUnicodeLibraryLength(s.size());
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}
// ASCII text needs no Unicode library: its case maps are A-Z and a-z, it is already composed, and every
// byte is a character of its own but for CR LF, which is one.
bool asciiText(std::string_view s) {
    // Checked even though ASCII needs no ICU, so an oversized text throws whatever it contains.
    requireUnicodeLibraryLength(s.size());
    return isASCII(s);
}
std::vector<std::string> asciiCharacters(std::string_view s) {
    std::vector<std::string> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // CR LF is taken as one piece: "a\r\nb" gives three characters, while "\n\r" gives two.
        const std::size_t length = s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
        out.emplace_back(s.substr(i, length));
        i += length - 1;
    }
    return out;
}
std::string asciiMapped(std::string_view s, char from, char to) {
    std::string out(s);
    for (char& c : out) {
        // The range is `from` to `from` + 25, the 26 letters; other characters stay. With 'A' and
        // 'a', 'C' becomes 67 - 65 + 97 = 99, which is 'c'. Only for ASCII input.
        if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
    }
    return out;
}
std::unique_ptr<icu::BreakIterator> characterIterator(const icu::UnicodeString& u) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    // The iterator keeps a reference to `u` instead of a copy, so the caller's string must outlive
    // it and stay unchanged. Null means ICU could not create the iterator; each caller has its own
    // fallback.
    it->setText(u);
    return it;
}
}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
    if (asciiText(utf8)) return asciiCharacters(utf8).size();
    auto u = fromUTF8(utf8);
    auto it = characterIterator(u);
    // Without an iterator the count falls back to code points, which is higher wherever a
    // character is built from several.
    if (!it) return static_cast<std::size_t>(u.countChar32());
    std::size_t n = 0;
    // Each boundary after the start closes one character, so counting boundaries counts
    // characters.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
    return n;
}

std::vector<std::string> graphemes(std::string_view utf8) {
    if (asciiText(utf8)) return asciiCharacters(utf8);
    auto u = fromUTF8(utf8);
    std::vector<std::string> out;
    auto it = characterIterator(u);
    if (!it) return out;
    int32_t start = it->first();
    // `start` and `end` are UTF-16 indices of neighbouring boundaries; each end is the next start,
    // so the pieces cover the text without gaps.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        out.push_back(toUTF8(icu::UnicodeString(u, start, end - start)));
    }
    return out;
}

std::string lowercased(std::string_view utf8) {
    if (asciiText(utf8)) return asciiMapped(utf8, 'A', 'a');
    // The root locale keeps the result independent of the user's language: "I" gives "i" under a
    // Turkish locale too.
    return toUTF8(fromUTF8(utf8).toLower(icu::Locale::getRoot()));
}
std::string uppercased(std::string_view utf8) {
    if (asciiText(utf8)) return asciiMapped(utf8, 'a', 'A');
    return toUTF8(fromUTF8(utf8).toUpper(icu::Locale::getRoot()));
}
// Folding is for comparing, not for display, and can change the length: "Straße" and "STRASSE"
// both become "strasse".
std::string foldCase(std::string_view utf8) {
    return toUTF8(fromUTF8(utf8).foldCase());
}

std::string foldCaseAndDiacritics(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return foldCase(utf8);
    // Decomposition splits a letter from its marks, so that the loop can drop the marks alone:
    // "Mü" folds to "mü", becomes m, u, U+0308, and ends as "mu". If ICU fails, the result is
    // folded by case only.
    const icu::UnicodeString decomposed = nfd->normalize(fromUTF8(utf8).foldCase(), status);
    if (U_FAILURE(status)) return foldCase(utf8);
    icu::UnicodeString bare;
    // Steps by code point, since one outside the BMP takes two UTF-16 units.
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        // Only non-spacing marks go; spacing and enclosing marks stay. Hangul syllables, split
        // into jamo above, are kept and put together again by the composition below.
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    }
    // Composed again, so a letter whose mark stays (none here) or a folded pair compares as one.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    return toUTF8(U_SUCCESS(status) ? nfc->normalize(bare, status) : bare);
}

namespace {

// The user's locale; the C locale's collation would put every capital before every small letter.
std::unique_ptr<icu::Collator> userCollator(bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()).starts_with("en_US_POSIX")) locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    // Secondary strength compares letters and accents but not case: "a" equals "A", and "a"
    // differs from "á".
    collator->setStrength(icu::Collator::SECONDARY);
    // Digit runs then compare as numbers, so "file2" comes before "file10".
    if (numeric) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

// Rearranges only `order`; the texts are read through it. The comparison must be false for equal
// texts, which is why it tests for UCOL_LESS alone; stable_sort then keeps their earlier order.
// `fallback` is used when there is no collator.
template <class Less>
void stableSortBy(std::vector<std::size_t>& order, const std::vector<std::string>& texts, bool numeric, Less fallback) {
    auto collator = userCollator(numeric);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (!collator) return fallback(texts[a], texts[b]);
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(texts[a], texts[b], s) == UCOL_LESS;
    });
}

std::vector<std::size_t> localizedOrder(const std::vector<std::string>& texts, bool numeric) {
    std::vector<std::size_t> order(texts.size());
    // Starts from the identity, so ties resolve to input order. The result lists source indices:
    // {"b", "A"} gives {1, 0}, meaning texts[1] goes first.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    stableSortBy(order, texts, numeric,
                 [](const std::string& a, const std::string& b) { return foldCase(a) < foldCase(b); });
    return order;
}

}  // namespace

void sortLocalizedCaseInsensitive(std::vector<std::string>& texts) {
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    // The order is complete before the first move, and each index occurs in it once, so no string
    // is read after it was moved from.
    for (std::size_t i : localizedOrder(texts, false)) sorted.push_back(std::move(texts[i]));
    texts = std::move(sorted);
}

std::vector<std::size_t> localizedStandardOrder(const std::vector<std::string>& texts) {
    return localizedOrder(texts, true);
}

std::string nfc(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    if (asciiText(utf8)) return std::string(utf8);
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    // Most text arrives composed: checked in place, without a copy in UTF-16.
    if (isValidUTF8(utf8) && n->isNormalizedUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), status) &&
        U_SUCCESS(status)) {
        // Valid and already composed, so the bytes go back as they are. Invalid text skips this
        // branch and is rebuilt below with U+FFFD.
        return std::string(utf8);
    }
    // A failed quick check would leave its error in `status`, and ICU functions do nothing when
    // handed a failing one.
    status = U_ZERO_ERROR;
    auto out = n->normalize(fromUTF8(utf8), status);
    return U_FAILURE(status) ? std::string(utf8) : toUTF8(out);
}

std::string trimmed(std::string_view utf8) {
    // Valid text is trimmed where it lies, without a round trip through UTF-16: transcripts trim
    // every line they merge.
    requireUnicodeLibraryLength(utf8.size());
    // `utf8` is only viewed here; the result is the one copy made. Invalid text takes the UTF-16
    // path below, where bad sequences turn into U+FFFD, which is not white space and so stops the
    // trimming.
    if (isValidUTF8(utf8))
        return std::string(
            trimmingCodePoints(utf8, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }));
    auto u = fromUTF8(utf8);
    int32_t begin = 0, end = u.length();
    while (begin < end && u_isUWhiteSpace(u.char32At(begin))) begin = u.moveIndex32(begin, 1);
    // `end` is exclusive, so the code point before it is examined. For text that is all white
    // space `begin` has already reached `end`, and the result is empty.
    while (end > begin) {
        int32_t prev = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(prev))) break;
        end = prev;
    }
    return toUTF8(icu::UnicodeString(u, begin, end - begin));
}

// Counts UTF-16 code units, not characters: "é" as U+00E9 counts 1, U+1F600 counts 2.
std::size_t utf16Length(std::string_view utf8) {
    return static_cast<std::size_t>(fromUTF8(utf8).length());
}

void requireUnicodeLibraryLength(std::size_t bytes) {
    // 2147483647 bytes still pass; one more throws.
    if (bytes > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("A text of " + std::to_string(bytes) +
                                " bytes is longer than the Unicode library can handle (2^31 - 1 bytes).");
}

bool isValidUTF8(std::string_view bytes) {
    // The decoding macro takes any integer index, so this check has no 2^31 limit.
    int64_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT yields a negative value for an ill-formed sequence, overlong forms and encoded
        // surrogates included.
        if (c < 0) return false;
    }
    return true;
}

std::string withValidUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // These three bytes are U+FFFD in UTF-8. They can be longer than what they replace:
        // "a\xFFb" grows from 3 bytes to 5.
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

std::string choosingScalars(std::string_view utf8, ScalarChoice (*choose)(char32_t)) {
    requireUnicodeLibraryLength(utf8.size());
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // `choose` sees U+FFFD for a bad sequence and cannot tell it from a real one; it may drop
        // it or turn it into a space like any other scalar.
        switch (choose(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c))) {
            case ScalarChoice::keep:
                if (c < 0) out += "\xEF\xBF\xBD";
                else out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
                break;
            case ScalarChoice::space:
                out += ' ';
                break;
            case ScalarChoice::drop:
                break;
        }
    }
    return out;
}

bool isASCII(std::string_view bytes) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and pass
    // the test.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::size_t size = 0;
    // Counts one separator more than is written, which only makes the reservation slightly large:
    // "a" and "b" with ", " reserve 6 bytes and use 4.
    for (const auto& piece : pieces) size += piece.size() + separator.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

std::string prefixFittingBytes(std::string_view utf8, std::size_t bytes) {
    // Text that fits is returned byte for byte, invalid sequences included.
    if (utf8.size() <= bytes) return std::string(utf8);
    std::string out;
    for (const auto& character : graphemes(utf8)) {
        // Stops at the first character that does not fit, even if a later one would: "aéb" with a
        // limit of 2 gives "a", since 1 + 2 exceeds 2.
        if (out.size() + character.size() > bytes) break;
        out += character;
    }
    return out;
}

}  // namespace platform::text
