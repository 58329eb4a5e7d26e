#pragma once
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DuzudAdeve::StringUtils {

// The edit distance of two lists (insertions, deletions and substitutions, each costing one) when it is
// at most `bound`, else any value above `bound`: the rows stop as soon as every entry of one exceeds it.
// Two rows, not the whole matrix: callers compare many short texts. Only the cells within `bound` of the
// diagonal can stay within it, so each row is computed over that band alone (a search with a small bound
// reads a few cells a row); the cells outside read as beyond the bound.
template <class T>
std::size_t boundedLevenshteinDistance(std::span<const T> a, std::span<const T> b, std::size_t bound) {
    const std::size_t m = a.size();
    const std::size_t n = b.size();
    if ((m > n ? m - n : n - m) > bound) return bound + 1;
    if (m == 0) return n;
    if (n == 0) return m;
    const std::size_t beyond = bound + 1;
    std::vector<std::size_t> previous(n + 1, beyond);
    std::vector<std::size_t> current(n + 1, beyond);
    for (std::size_t j = 0; j <= std::min(n, bound); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= m; ++i) {
        const std::size_t from = i > bound ? i - bound : 1;
        const std::size_t to = std::min(n, i + bound);
        current[from - 1] = i <= bound ? i : beyond;
        std::size_t smallest = current[from - 1];
        for (std::size_t j = from; j <= to; ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            smallest = std::min(smallest, current[j]);
        }
        // The next row reads one cell past this band.
        if (to < n) current[to + 1] = beyond;
        if (smallest > bound) return beyond;
        std::swap(previous, current);
    }
    return previous[n];
}

template <class T>
std::size_t boundedLevenshteinDistance(const std::vector<T>& a, const std::vector<T>& b, std::size_t bound) {
    return boundedLevenshteinDistance(std::span<const T>(a), std::span<const T>(b), bound);
}

// The exact edit distance (it never exceeds the longer length).
template <class T>
std::size_t levenshteinDistance(std::span<const T> a, std::span<const T> b) {
    return boundedLevenshteinDistance(a, b, std::max(a.size(), b.size()));
}

template <class T>
std::size_t levenshteinDistance(const std::vector<T>& a, const std::vector<T>& b) {
    return levenshteinDistance(std::span<const T>(a), std::span<const T>(b));
}

// Each scalar of UTF-8 text with its byte range [start, end); invalid sequences read as U+FFFD.
template <class Visit>
void forEachScalar(std::string_view utf8, const Visit& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) c = 0xFFFD;
        visit(static_cast<char32_t>(c), start, at);
    }
}

// Lines split at LF, VT, FF, CR, CRLF (one break), NEL, LS and PS; empty lines left out. Expects valid
// UTF-8 (the breaks are found by their bytes).
std::vector<std::string> splitLines(std::string_view utf8);

// A UTF-8 text as the characters the edit distance counts: its composed form's grapheme clusters.
std::vector<std::string> characters(std::string_view utf8);

// Edit distance of two UTF-8 texts counted in user-perceived characters; canonically equivalent
// characters (a precomposed letter and its decomposed spelling) are equal.
std::size_t levenshteinDistance(std::string_view a, std::string_view b);

}  // namespace DuzudAdeve::StringUtils
