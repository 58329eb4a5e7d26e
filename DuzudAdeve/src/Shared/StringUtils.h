#pragma once
#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace DuzudAdeve::StringUtils {

// Edit distance of two lists: insertions, deletions and substitutions, each costing one.
template <class T>
std::size_t levenshteinDistance(std::span<const T> a, std::span<const T> b) {
    const std::size_t m = a.size();
    const std::size_t n = b.size();
    if (m == 0) return n;
    if (n == 0) return m;
    std::vector<std::vector<std::size_t>> d(m + 1, std::vector<std::size_t>(n + 1));
    for (std::size_t i = 0; i <= m; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= n; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= m; ++i) {
        for (std::size_t j = 1; j <= n; ++j) {
            const std::size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
        }
    }
    return d[m][n];
}

template <class T>
std::size_t levenshteinDistance(const std::vector<T>& a, const std::vector<T>& b) {
    return levenshteinDistance(std::span<const T>(a), std::span<const T>(b));
}

// Edit distance of two UTF-8 texts counted in user-perceived characters; canonically equivalent
// characters (a precomposed letter and its decomposed spelling) are equal.
std::size_t levenshteinDistance(std::string_view a, std::string_view b);

}  // namespace DuzudAdeve::StringUtils
