#pragma once
// How the recogniser manager joins one streaming window to what the stream accepted before it: the
// word the previous window may have cut at the seam, and the tokens the new window repeats. Private
// to the package; pieces are vocabulary pieces, frames global encoder frames.
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve::parakeet {

struct SeamReconciliation {
    int droppedPrevious = 0;
    int droppedCurrent = 0;
    bool operator==(const SeamReconciliation&) const = default;
};

struct WordAtFrame {
    std::string core;
    int frame = 0;
    bool operator==(const WordAtFrame&) const = default;
};

// The last piece that begins with a word mark or a space, unless that is the first piece.
std::optional<std::size_t> trailingWordStartIndex(std::span<const std::string> pieces);
bool isPunctuationPiece(std::string_view piece);
bool startsWordPiece(std::span<const std::string> pieces, std::size_t index);
// Just past the last piece of the word that starts at `from`.
std::size_t wordExtent(std::span<const std::string> pieces, std::size_t from);
// The words that begin before min(pieces, timestamps, upTo), each cut there.
std::vector<WordAtFrame> words(std::span<const std::string> pieces, std::span<const int> timestamps, std::size_t upTo);
std::span<const std::string> firstWordPieces(std::span<const std::string> pieces);
// Lower-cased, with marks as spaces and typographic apostrophes plain, trimmed of spaces, tabs and
// punctuation at both ends.
std::string wordCore(std::span<const std::string> pieces);
// Which side of the seam keeps a word the previous window may have cut at its end.
SeamReconciliation reconcileFinalWindowSeam(std::span<const int> previousTokens,
                                            std::span<const int> previousTimestamps, std::size_t trailingWordStart,
                                            std::span<const int> currentTokens, std::span<const int> currentTimestamps,
                                            std::span<const std::string> currentPieces,
                                            std::span<const std::string> previousPieces,
                                            std::span<const std::string> suppressedPieces,
                                            std::span<const int> suppressedTimestamps, int jitterFrames,
                                            int frameTolerance);

struct DuplicateRemoval {
    std::vector<int> deduped;
    int removedCount = 0;
    bool operator==(const DuplicateRemoval&) const = default;
};
// The current tokens without their leading part that repeats the end of the previous tokens; a
// repeat further in is looked for among the first `boundarySearchFrames` start positions.
DuplicateRemoval removeDuplicateTokenSequence(const std::vector<int>& previous, const std::vector<int>& current,
                                              int maxOverlap, const std::optional<std::vector<int>>& previousTimestamps,
                                              const std::optional<std::vector<int>>& currentTimestamps,
                                              int frameTolerance, const std::optional<std::set<int>>& punctuationTokens,
                                              int boundarySearchFrames, const AppLogger& logger);

}  // namespace DuzudAdeve::parakeet
