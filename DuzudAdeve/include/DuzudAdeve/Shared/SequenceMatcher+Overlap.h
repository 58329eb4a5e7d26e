#pragma once
// Overlap searches between the end of one token sequence and the start of the next.
#include <algorithm>
#include <optional>
#include <vector>

#include "DuzudAdeve/Shared/SequenceMatcher.h"

namespace DuzudAdeve::SequenceMatcher {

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

}  // namespace DuzudAdeve::SequenceMatcher
