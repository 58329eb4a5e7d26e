#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace DuzudAdeve {

// One aligned pair of two sequences.
struct SequenceMatch {
    int leftStartIndex = 0;
    int rightStartIndex = 0;
    int length = 0;

    bool operator==(const SequenceMatch&) const = default;
};

namespace SequenceMatcher {

// The pairs of one longest common subsequence under `matcher` (called as matcher(left, right)), in
// increasing order of both positions, each as its own one-element entry. The walk back prefers the
// right sequence on ties. The whole table is kept, so callers use it on short stretches only.
template <typename T, typename Matcher>
std::vector<SequenceMatch> findLongestCommonSubsequence(const std::vector<T>& left, const std::vector<T>& right,
                                                        Matcher&& matcher) {
    const std::size_t n = left.size();
    const std::size_t m = right.size();
    std::vector<SequenceMatch> result;
    if (n == 0 || m == 0) return result;
    const std::size_t width = m + 1;
    std::vector<int> table((n + 1) * width, 0);
    auto at = [&](std::size_t i, std::size_t j) -> int& { return table[i * width + j]; };
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            at(i, j) = matcher(left[i - 1], right[j - 1]) ? at(i - 1, j - 1) + 1
                                                          : std::max(at(i - 1, j), at(i, j - 1));
        }
    }
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0 && j > 0) {
        if (matcher(left[i - 1], right[j - 1])) {
            result.push_back({static_cast<int>(i - 1), static_cast<int>(j - 1), 1});
            --i;
            --j;
        } else if (at(i - 1, j) > at(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

}  // namespace SequenceMatcher
}  // namespace DuzudAdeve
