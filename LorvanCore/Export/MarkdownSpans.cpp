#include "LorvanCore/Export/MarkdownSpans.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Text.h"

namespace LorvanCore::MarkdownSpans {

namespace {

// The block's characters with their byte offsets; invalid UTF-8 reads as U+FFFD, as in the expressions.
struct Chars {
    std::string text;
    std::vector<UChar32> c;
    std::vector<std::size_t> at;  // byte offset of each character, then of the end

    explicit Chars(std::string_view input)
        : text(platform::text::isValidUTF8(input) ? std::string(input) : platform::text::withValidUTF8(input)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int64_t>(text.size());
        c.reserve(text.size());
        at.reserve(text.size() + 1);
        for (std::int64_t i = 0; i < length;) {
            at.push_back(static_cast<std::size_t>(i));
            UChar32 ch = 0;
            U8_NEXT(bytes, i, length, ch);
            c.push_back(ch < 0 ? 0xFFFD : ch);
        }
        at.push_back(text.size());
    }
    std::size_t size() const { return c.size(); }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return std::string_view(text).substr(at[from], at[to] - at[from]);
    }
    bool startsWith(std::size_t from, std::string_view ascii) const {
        if (from + ascii.size() > size()) return false;
        for (std::size_t k = 0; k < ascii.size(); ++k)
            if (c[from + k] != static_cast<unsigned char>(ascii[k])) return false;
        return true;
    }
};

// \s
bool isSpace(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// For each index, the first index at or after it where `holds` is true; size() when there is none.
// Indexes past the end also give size().
class NextWhere {
public:
    template <class Holds>
    NextWhere(std::size_t n, Holds holds) : next_(n + 1, n) {
        for (std::size_t i = n; i-- > 0;) next_[i] = holds(i) ? i : next_[i + 1];
    }
    std::size_t operator[](std::size_t i) const { return i < next_.size() ? next_[i] : next_.back(); }

private:
    std::vector<std::size_t> next_;
};

// [label](target) where `targetRun` gives the index after the target's required opening (or nothing),
// and the target's rest is at least `minimumRest` characters other than ")" and white space.
template <class TargetRun, class Emit>
std::string replaceLinks(std::string_view input, TargetRun targetRun, std::size_t minimumRest, Emit emit) {
    const Chars s(input);
    const std::size_t n = s.size();
    const NextWhere closing(n, [&](std::size_t i) { return s.c[i] == ']'; });
    const NextWhere runEnd(n, [&](std::size_t i) { return s.c[i] == ')' || isSpace(s.c[i]); });
    // Every "[" before the same "]" meets the same rest: it is read once.
    constexpr std::size_t unknown = SIZE_MAX, none = SIZE_MAX - 1;
    std::vector<std::size_t> linkEnd(n, unknown);
    const auto endAfter = [&](std::size_t k) {
        if (k + 1 >= n || s.c[k + 1] != '(') return none;
        const auto rest = targetRun(s, k + 2);
        if (!rest) return none;
        const std::size_t r = runEnd[*rest];
        return r < n && s.c[r] == ')' && r - *rest >= minimumRest ? r : none;
    };
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < n;) {
        if (s.c[i] == '[') {
            const std::size_t k = closing[i + 1];
            if (k < n && k > i + 1) {
                if (linkEnd[k] == unknown) linkEnd[k] = endAfter(k);
                if (linkEnd[k] != none) {
                    out.append(s.slice(copied, i));
                    emit(out, s.slice(i + 1, k), s.slice(k + 2, linkEnd[k]));
                    i = copied = linkEnd[k] + 1;
                    continue;
                }
            }
        }
        ++i;
    }
    return out.append(s.slice(copied, n));
}

}  // namespace

std::string withoutLinksOfSchemes(std::string_view text, std::string_view scheme, std::string_view otherScheme) {
    const std::string first = std::string(scheme) + ":", second = std::string(otherScheme) + ":";
    const auto afterScheme = [&](const Chars& s, std::size_t p) -> std::optional<std::size_t> {
        if (s.startsWith(p, first)) return p + first.size();
        if (s.startsWith(p, second)) return p + second.size();
        return std::nullopt;
    };
    return replaceLinks(text, afterScheme, 0,
                        [](std::string& out, std::string_view label, std::string_view) { out.append(label); });
}

}  // namespace LorvanCore::MarkdownSpans
