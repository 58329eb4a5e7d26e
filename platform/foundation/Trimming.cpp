/*
 * Cuts blanks or caller-chosen code points off both ends of UTF-8 text. One trim matches the byte
 * patterns of a fixed set of blanks and returns a new string; the other decodes with ICU's macros,
 * asks a predicate about each code point and returns a view into the caller's text, which must
 * outlive it. Both trim the front first, so the backward pass has a bound to stop at.
 */
#include "platform/foundation/Trimming.h"

#include <unicode/utf8.h>

namespace platform::text {

namespace {

// The length of a space separator or tab starting at `i`, or 0.
std::size_t blankAt(std::string_view s, std::size_t i) {
    // Reads past the end yield 0, which no pattern byte equals, so a sequence cut short matches
    // nothing.
    auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned b0 = byte(i);
    if (b0 == ' ' || b0 == '\t') return 1;
    if (b0 == 0xC2 && byte(i + 1) == 0xA0) return 2;                         // U+00A0
    if (b0 == 0xE1 && byte(i + 1) == 0x9A && byte(i + 2) == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && byte(i + 1) == 0x80) {
        unsigned b2 = byte(i + 2);
        if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xAF) return 3;  // U+2000..U+200A, U+202F
    }
    if (b0 == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

// The length of a space separator or tab ending just before `end`, or 0.
std::size_t blankBefore(std::string_view s, std::size_t end) {
    // The length must match exactly: in 61 C2 A0, length 1 sees A0 and fails, length 2 sees C2 A0
    // and succeeds.
    for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (end >= len && blankAt(s, end - len) == len) return len;
    }
    return 0;
}

}  // namespace

std::string trimmingSpacesAndTabs(std::string_view text) {
    std::size_t begin = 0;
    while (std::size_t n = blankAt(text, begin)) begin += n;
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t n = blankBefore(text, end);
        if (n == 0) break;
        end -= n;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string_view trimmingCodePoints(std::string_view text, const std::function<bool(char32_t)>& drop) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // The sign test comes first, so `drop` never receives ICU's negative error value as a
        // character.
        if (c < 0 || !drop(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !drop(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace platform::text
