// Removing the start of a window's tokens that repeats the end of what the stream already accepted.
#include <cstdlib>

#include "AsrManagerSeams.h"
#include "DuzudAdeve/src/ASR/SequenceMatcher.h"

namespace DuzudAdeve::parakeet {

namespace {

// Cuts from the front of a new token run whatever repeats the end of the accepted run. Tokens are
// paired with their global frames, so that a word really spoken twice can be told from one decoded
// twice. The checks run in a fixed order: a shared punctuation mark at the seam, an exact
// suffix-prefix overlap, then a bounded search near the seam if no overlap was found.
struct TimedToken {
    int id = 0;
    int timestamp = -1;  // global encoder frame; −1 when unknown
};

// A timestamp list of another length cannot be lined up with the ids, so it is ignored as a whole
// and comparison falls back to ids alone.
std::vector<TimedToken> timed(const std::vector<int>& tokens, const std::optional<std::vector<int>>& timestamps) {
    const bool known = timestamps && timestamps->size() == tokens.size();
    std::vector<TimedToken> result;
    result.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) result.push_back({tokens[i], known ? (*timestamps)[i] : -1});
    return result;
}

}  // namespace

DuplicateRemoval removeDuplicateTokenSequence(const std::vector<int>& previous, const std::vector<int>& current,
                                              int maxOverlap, const std::optional<std::vector<int>>& previousTimestamps,
                                              const std::optional<std::vector<int>>& currentTimestamps,
                                              int frameTolerance, const std::optional<std::set<int>>& punctuationTokens,
                                              int boundarySearchFrames, const AppLogger& logger) {
    const std::vector<TimedToken> timedPrevious = timed(previous, previousTimestamps);
    std::vector<TimedToken> timedCurrent = timed(current, currentTimestamps);
    DuplicateRemoval result{current, 0};
    // With a tolerance of 3, equal ids at frames 100 and 103 match, but 100 and 104 do not.
    const auto matches = [frameTolerance](const TimedToken& a, const TimedToken& b) {
        return a.id == b.id &&
               (a.timestamp < 0 || b.timestamp < 0 || std::abs(a.timestamp - b.timestamp) <= frameTolerance);
    };
    // Both lists shrink together, so an index found in timedCurrent stays valid for
    // result.deduped.
    const auto removeFront = [&](int count) {
        result.deduped.erase(result.deduped.begin(), result.deduped.begin() + count);
        timedCurrent.erase(timedCurrent.begin(), timedCurrent.begin() + count);
        result.removedCount += count;
    };

    // The same sentence mark on both sides of the seam is one mark.
    if (punctuationTokens && !previous.empty() && !current.empty() && previous.back() == current.front() &&
        punctuationTokens->contains(current.front()))
        removeFront(1);

    if (const auto overlap = SequenceMatcher::findSuffixPrefixMatch(timedPrevious, timedCurrent, maxOverlap, matches)) {
        logger.debug("Found exact suffix-prefix overlap of length " + std::to_string(overlap->length));
        removeFront(overlap->length);
        return result;
    }
    const int boundary = boundarySearchFrames;
    const int searchLength = std::min(static_cast<int>(previous.size()), 15);
    if (const auto repeat =
            SequenceMatcher::findBoundedSubstringMatch(timedPrevious, timedCurrent, searchLength, boundary, matches)) {
        logger.debug("Found duplicate sequence length=" + std::to_string(repeat->length) + " at currStart=" +
                     std::to_string(repeat->rightStartIndex) + " (boundarySearch=" + std::to_string(boundary) + ")");
        // Tokens ahead of the repeat go too: a start of 2 and a length of 3 remove 5.
        removeFront(repeat->rightStartIndex + repeat->length);
    }
    return result;
}

}  // namespace DuzudAdeve::parakeet
