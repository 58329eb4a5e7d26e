#pragma once
#include <algorithm>
#include <cstddef>
#include <optional>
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

// The pairs of the cheapest one-to-one, in-order alignment of the two sequences, in increasing order
// of both positions, each as its own one-element entry: the least sum of pairCost(left, right) over
// the pairs plus unpairedCost for every element left unpaired. pairCost returns a cost of at least 0,
// or a negative value for elements that may not pair. The walk back prefers the right sequence on
// ties. The whole table is kept, so callers use it on short stretches only.
template <typename T, typename PairCost>
std::vector<SequenceMatch> findCheapestAlignment(const std::vector<T>& left, const std::vector<T>& right,
                                                 PairCost&& pairCost, int unpairedCost) {
    const std::size_t n = left.size();
    const std::size_t m = right.size();
    const std::size_t width = m + 1;
    std::vector<int> table((n + 1) * width);
    auto at = [&](std::size_t i, std::size_t j) -> int& { return table[i * width + j]; };
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; j <= m; ++j) {
            if (i == 0 || j == 0) {
                at(i, j) = static_cast<int>(i + j) * unpairedCost;
                continue;
            }
            int best = std::min(at(i - 1, j), at(i, j - 1)) + unpairedCost;
            if (const int cost = pairCost(left[i - 1], right[j - 1]); cost >= 0)
                best = std::min(best, at(i - 1, j - 1) + cost);
            at(i, j) = best;
        }
    }
    std::vector<SequenceMatch> result;
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0 && j > 0) {
        if (const int cost = pairCost(left[i - 1], right[j - 1]); cost >= 0 && at(i, j) == at(i - 1, j - 1) + cost) {
            result.push_back({static_cast<int>(i - 1), static_cast<int>(j - 1), 1});
            --i;
            --j;
        } else if (at(i, j) == at(i, j - 1) + unpairedCost) {
            --j;
        } else {
            --i;
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

// The pairs of one longest common subsequence under `matcher` (called as matcher(left, right)): the
// cheapest alignment where a pair costs nothing and an unpaired element one.
template <typename T, typename Matcher>
std::vector<SequenceMatch> findLongestCommonSubsequence(const std::vector<T>& left, const std::vector<T>& right,
                                                        Matcher&& matcher) {
    return findCheapestAlignment(
        left, right, [&](const T& l, const T& r) { return matcher(l, r) ? 0 : -1; }, 1);
}

// The longest run of at least 2 (and at most maxOverlap) elements that ends `previous` and starts
// `current`, compared pairwise with matcher(previous element, current element).
template <typename T, typename Matcher>
std::optional<SequenceMatch> findSuffixPrefixMatch(const std::vector<T>& previous, const std::vector<T>& current,
                                                   int maxOverlap, Matcher&& matcher) {
    const int p = static_cast<int>(previous.size());
    const int c = static_cast<int>(current.size());
    if (p < 2 || c < 2 || maxOverlap < 2) return std::nullopt;
    for (int length = std::min({p, c, maxOverlap}); length >= 2; --length) {
        bool all = true;
        for (int i = 0; all && i < length; ++i) all = matcher(previous[p - length + i], current[i]);
        if (all) return SequenceMatch{p - length, 0, length};
    }
    return std::nullopt;
}

// A run of at least 2 elements from the last maxSearchLength elements of `previous` that reappears
// in `current` starting at one of its first boundarySearchFrames positions. The longest run wins,
// then the earliest previous start, then the earliest current start.
template <typename T, typename Matcher>
std::optional<SequenceMatch> findBoundedSubstringMatch(const std::vector<T>& previous, const std::vector<T>& current,
                                                       int maxSearchLength, int boundarySearchFrames,
                                                       Matcher&& matcher) {
    const int p = static_cast<int>(previous.size());
    const int c = static_cast<int>(current.size());
    if (p < 2 || c < 2) return std::nullopt;
    const int lowestStart = std::max(0, p - maxSearchLength);
    for (int length = std::min(c, maxSearchLength); length >= 2; --length) {
        for (int left = lowestStart; left <= p - length; ++left) {
            for (int right = 0; right < std::min(c - length + 1, boundarySearchFrames); ++right) {
                bool all = true;
                for (int i = 0; all && i < length; ++i) all = matcher(previous[left + i], current[right + i]);
                if (all) return SequenceMatch{left, right, length};
            }
        }
    }
    return std::nullopt;
}

}  // namespace SequenceMatcher
}  // namespace DuzudAdeve
