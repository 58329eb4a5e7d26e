/*
 * Wraps ICU regular expressions for callers that hold UTF-8. The constructor compiles the pattern
 * once, and each call makes its own matcher, so no match position is kept between calls. Searches
 * run on a `Subject`, whose offset table lets `makeMatch` cut results out of the caller's own
 * bytes; `matches` and `replaceAll` need no offsets and convert directly. A bad pattern throws,
 * while an ICU error during matching ends as no match, the matches found so far or the unchanged
 * text.
 */
#include "platform/foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "platform/foundation/Text.h"

namespace platform {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {
icu::UnicodeString fromUTF8(std::string_view s) {
    text::requireUnicodeLibraryLength(s.size());
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}
// The input as ICU matches it, with the byte offset in the input of every UTF-16 index. An invalid
// UTF-8 sequence reads as one U+FFFD but keeps its own length, so offsets always fall in the caller's
// text, on the boundaries of its characters.
struct Subject {
    icu::UnicodeString text;
    // One entry per UTF-16 unit plus one for the end. "é😀" takes 2 + 4 bytes and 1 + 2 units,
    // which gives 0, 2, 2, 6.
    std::vector<std::uint32_t> offsets;

    explicit Subject(std::string_view s) {
        text::requireUnicodeLibraryLength(s.size());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
        const auto length = static_cast<std::int32_t>(s.size());
        offsets.reserve(s.size() + 1);
        // Written into the string's own buffer: appending scalar by scalar costs more than the match.
        // No UTF-8 sequence is shorter than the UTF-16 it becomes.
        UChar* units = text.getBuffer(std::max<std::int32_t>(length, 1));
        if (!units) throw std::bad_alloc();
        std::int32_t written = 0;
        for (std::int32_t i = 0; i < length;) {
            const std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(bytes, i, length, c);
            if (c < 0) c = 0xFFFD;
            // This macro checks no bounds. The buffer suffices because each step consumes at least
            // as many bytes as it writes units: one unit for up to three bytes, two for four.
            U16_APPEND_UNSAFE(units, written, c);
            offsets.push_back(static_cast<std::uint32_t>(start));
            if (U_IS_SUPPLEMENTARY(c)) offsets.push_back(static_cast<std::uint32_t>(start));
        }
        // Until this call the string is locked for writing and has no valid length, so it must
        // come before any matching.
        text.releaseBuffer(written);
        // A match may end at the end of the text, one past the last unit, and `makeMatch` looks
        // that index up as well.
        offsets.push_back(static_cast<std::uint32_t>(length));
    }
};

Regex::Match makeMatch(icu::RegexMatcher& m, std::string_view input, const Subject& subject, UErrorCode& status) {
    const auto piece = [&](std::int32_t from, std::int32_t to) {
        return std::string(input.substr(subject.offsets[from], subject.offsets[to] - subject.offsets[from]));
    };
    Regex::Match match;
    const std::int32_t s = m.start(status), e = m.end(status);
    match.text = piece(s, e);
    match.begin = subject.offsets[s];
    match.end = subject.offsets[e];
    for (int32_t g = 0; g <= m.groupCount(); ++g) {
        const std::int32_t from = m.start(g, status);
        // ICU reports -1 for a group that took no part in the match. It stays distinct from a
        // group that matched nothing, which gives an empty string. Group 0 is the whole match, so
        // the list is never empty.
        if (from < 0) match.groups.emplace_back(std::nullopt);
        else match.groups.emplace_back(piece(from, m.end(g, status)));
    }
    return match;
}
}  // namespace

Regex::Regex(std::string_view pattern, Options options) : impl_(std::make_unique<Impl>()) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.multiline) flags |= UREGEX_MULTILINE;
    if (options.dotAll) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    impl_->pattern.reset(icu::RegexPattern::compile(fromUTF8(pattern), flags, parseError, status));
    if (U_FAILURE(status)) {
        throw std::invalid_argument("invalid regular expression \"" + std::string(pattern) +
                                    "\": " + u_errorName(status));
    }
}

// Defined here because destroying `impl_` needs the complete `Impl`. A moved-from Regex holds no
// pattern and must be assigned again before it is used.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::matches(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    auto u = fromUTF8(text);
    // The matcher refers to `u` without copying it, so `u` has to outlive it. The same holds for
    // `subject` in the searches below.
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

bool Regex::contains(std::string_view text) const {
    return firstMatch(text).has_value();
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    const Subject subject(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(subject.text, status));
    if (U_FAILURE(status)) return out;
    while (m->find(status) && U_SUCCESS(status)) out.push_back(makeMatch(*m, text, subject, status));
    return out;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const Subject subject(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(subject.text, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    return makeMatch(*m, text, subject, status);
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    auto u = fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return std::string(text);
    // `replacement` is a template in which "$1" stands for group 1; literal text goes through
    // `escapedTemplate` first. The whole result is converted back from UTF-16, so invalid bytes in
    // the input come out as U+FFFD.
    auto out = m->replaceAll(fromUTF8(replacement), status);
    return U_FAILURE(status) ? std::string(text) : toUTF8(out);
}

std::string Regex::escapedPattern(std::string_view text) {
    // A backslash before any ASCII character other than a letter or digit makes it literal.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // "a.b" becomes "a\.b". Letters and digits are left out because a backslash gives many of
        // them a meaning, as in "\d"; bytes from 0x80 up belong to longer UTF-8 characters and
        // must stay together.
        if (u < 0x80 && !std::isalnum(u)) out += '\\';
        out += c;
    }
    return out;
}

std::string Regex::escapedTemplate(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Only these two characters are special in a replacement: "$5" becomes "\$5" and is
        // inserted as written instead of naming group 5.
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace platform
