#pragma once
// Joining the token streams of two overlapping windows, for the encoder-decoder recognisers.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace DuzudAdeve {

// The prefix up to the end of the longest run it shares with the suffix (searched in the prefix's
// last `windowTokens` ids and the suffix's first `windowTokens`), then the suffix after that run. The
// prefix's ids after the run are dropped: the suffix heard that audio with context on both sides, so
// keeping both would say it twice. A run shorter than `minMatch` joins the streams whole. Among runs
// of equal length the first found (earliest in the tail, then in the head) wins.
inline std::vector<int> mergeTokenStreams(const std::vector<int>& prefix, const std::vector<int>& suffix,
                                          std::size_t windowTokens, std::size_t minMatch) {
    if (prefix.empty()) return suffix;
    if (suffix.empty()) return prefix;
    const std::size_t tailStart = prefix.size() - std::min(windowTokens, prefix.size());
    const std::size_t tailLength = prefix.size() - tailStart;
    const std::size_t headLength = std::min(windowTokens, suffix.size());
    std::vector<int> joined = prefix;
    if (tailLength == 0 || headLength == 0) {
        joined.insert(joined.end(), suffix.begin(), suffix.end());
        return joined;
    }
    // runs[i][j]: length of the common run ending at tail i - 1 and head j - 1.
    std::vector<std::size_t> previous(headLength + 1, 0), current(headLength + 1, 0);
    std::size_t best = 0, bestTailEnd = 0, bestHeadEnd = 0;
    for (std::size_t i = 1; i <= tailLength; ++i) {
        for (std::size_t j = 1; j <= headLength; ++j) {
            current[j] = prefix[tailStart + i - 1] == suffix[j - 1] ? previous[j - 1] + 1 : 0;
            if (current[j] > best) {
                best = current[j];
                bestTailEnd = tailStart + i;
                bestHeadEnd = j;
            }
        }
        std::swap(previous, current);
    }
    if (best < minMatch) {
        joined.insert(joined.end(), suffix.begin(), suffix.end());
        return joined;
    }
    joined.resize(bestTailEnd);
    joined.insert(joined.end(), suffix.begin() + static_cast<std::ptrdiff_t>(bestHeadEnd), suffix.end());
    return joined;
}

}  // namespace DuzudAdeve
