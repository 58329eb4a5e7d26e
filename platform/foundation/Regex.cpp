#include "platform/foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cctype>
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
// Byte offset in UTF-8 of a UTF-16 index.
std::size_t utf8Offset(const icu::UnicodeString& u, int32_t index) {
    std::string prefix;
    icu::UnicodeString(u, 0, index).toUTF8String(prefix);
    return prefix.size();
}
Regex::Match makeMatch(icu::RegexMatcher& m, const icu::UnicodeString& u, UErrorCode& status) {
    Regex::Match match;
    int32_t s = m.start(status), e = m.end(status);
    match.text = toUTF8(icu::UnicodeString(u, s, e - s));
    match.begin = utf8Offset(u, s);
    match.end = utf8Offset(u, e);
    for (int32_t g = 0; g <= m.groupCount(); ++g) {
        if (m.start(g, status) < 0) match.groups.emplace_back(std::nullopt);
        else match.groups.emplace_back(toUTF8(m.group(g, status)));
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

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::matches(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    auto u = fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

bool Regex::contains(std::string_view text) const {
    return firstMatch(text).has_value();
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    auto u = fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return out;
    while (m->find(status) && U_SUCCESS(status)) out.push_back(makeMatch(*m, u, status));
    return out;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    auto u = fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    return makeMatch(*m, u, status);
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    auto u = fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return std::string(text);
    auto out = m->replaceAll(fromUTF8(replacement), status);
    return U_FAILURE(status) ? std::string(text) : toUTF8(out);
}

std::string Regex::escapedPattern(std::string_view text) {
    // A backslash before any ASCII character other than a letter or digit makes it literal.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !std::isalnum(u)) out += '\\';
        out += c;
    }
    return out;
}

std::string Regex::escapedTemplate(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace platform
