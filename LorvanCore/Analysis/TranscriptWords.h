#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "LorvanCore/Transcript/AttributedSegment.h"

namespace LorvanCore {

// The words of a transcript paragraph with estimated start times, for highlighting during playback.
struct TranscriptWords {
    TranscriptWords() = delete;

    struct Word {
        // Byte offsets [begin, end) of the word in the paragraph's UTF-8 text, without whitespace.
        std::size_t begin = 0;
        std::size_t end = 0;
        double start = 0;  // seconds on the recording's clock
        bool operator==(const Word&) const = default;
    };

    // Each word's character offset in the paragraph is mapped proportionally onto the time spans of the
    // paragraph's segments that have text, each weighted by its length in characters plus one.
    static std::vector<Word> words(std::string_view text, const std::vector<AttributedSegment>& segments);
    // The last word starting at or before `time` (binary search); nothing before the first word.
    static std::optional<std::size_t> index(double time, const std::vector<Word>& words);
};

}  // namespace LorvanCore
