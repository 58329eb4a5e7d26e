/*
 * Scans UTF-8 text byte by byte without decoding it, except that lower() hands non-ASCII text to
 * ICU. The blank handling rests on white_space_at, whose byte width tells the trimming and
 * splitting loops how far to step. Those functions return views into the caller's buffer, which
 * must outlive them, while the case and replacement functions return new strings. The ASCII tests
 * treat a byte of 0x80 or more as neither digit nor letter.
 */
#include "textnorm/src/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace textnorm::text {

// The lead byte fixes the length and the range allowed for the second byte, and that range alone
// rules out overlong forms, surrogates and values above the limit. ED A0 80 would be U+D800: the
// lead ED lowers hi to 9F, so A0 fails.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // This must come before the reads below, which index up to i + n - 1.
        if (i + n > s.size()) return false;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return false;
        for (std::size_t k = 2; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Needs i < s.size(). A position inside a character gives 0, because continuation bytes match none
// of the leads tested here.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c < 0x80) return 0;
    // Bytes past the end read as 0, which no test below accepts, so a character cut off by the end
    // of the view is no blank.
    auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (c == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    if (c == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;  // U+1680
    if (c == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;  // U+3000
    if (c == 0xE2) {
        const unsigned b1 = byte(1), b2 = byte(2);
        if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
        if (b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    }
    return 0;
}

bool contains_white_space(std::string_view s) {
    // Single-byte steps are enough, since the middle of a character is never taken for a blank.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (white_space_at(s, i) > 0) return true;
    return false;
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        // Step back to the first byte of the last character; a blank is at most three bytes long.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // The blank must fill the whole stretch from start to end. After "a" and U+3000, start
        // lands on E3, the width 3 equals end - start, and end drops to 1. For a four-byte
        // character start stops on a continuation byte, the width is 0 and the loop ends.
        if (white_space_at(s, start) != end - start) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t w = white_space_at(s, start);
        if (w == 0) break;
        start += w;
    }
    return trim_end(s.substr(start));
}

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> out;
    // npos means that no run is open, so neighbouring blanks produce no empty pieces.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t w = white_space_at(s, i);
        if (w > 0) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
            i += w;
        } else {
            if (start == std::string_view::npos) start = i;
            ++i;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop goes one step past the last byte to close the final piece, so empty text gives one
    // empty piece and "a." gives "a" and "".
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != separator) continue;
        parts.push_back(s.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

std::pair<std::size_t, std::size_t> last_white_space(std::string_view s) {
    std::pair<std::size_t, std::size_t> found{std::string_view::npos, 0};
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t w = white_space_at(s, i);
        if (w > 0) {
            found = {i, w};
            i += w;
        } else {
            ++i;
        }
    }
    return found;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = to_lower(c);
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = to_upper(c);
    return out;
}

// The result can differ in length from the input, as some characters lower to longer sequences, so
// byte offsets in one do not carry over to the other.
std::string lower(std::string_view s) {
    bool ascii = true;
    for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return ascii_lower(s);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

Lowered::Lowered(std::string_view s) {
    // Text over 64 bytes skips the loop. A non-ASCII byte stops it, and what was already written
    // to small_ is then ignored.
    bool ascii = s.size() <= sizeof(small_);
    for (std::size_t i = 0; ascii && i < s.size(); ++i) {
        ascii = static_cast<unsigned char>(s[i]) < 0x80;
        small_[i] = to_lower(s[i]);
    }
    if (ascii) {
        view_ = std::string_view(small_, s.size());
    } else {
        large_ = lower(s);
        // The view points into this object's own storage, which is why copying is deleted and why
        // view() must not outlive the object.
        view_ = large_;
    }
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

bool has_digit(std::string_view s) {
    for (char c : s)
        if (is_digit(c)) return true;
    return false;
}

bool all_alpha(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_alpha(c)) return false;
    return true;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (to_lower(s[i]) != to_lower(prefix[i])) return false;
    return true;
}

std::size_t count(std::string_view s, char c) {
    std::size_t n = 0;
    for (char x : s) n += x == c;
    return n;
}

// Needs a non-empty from, since its length is the step taken after a match.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // Near the end substr returns a shorter piece, which cannot equal from, so no separate
        // bounds test is needed.
        if (s.substr(i, from.size()) == from) {
            out += to;
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

void append_word(std::string& out, std::string_view word) {
    if (!out.empty()) out += ' ';
    out += word;
}

}  // namespace textnorm::text
