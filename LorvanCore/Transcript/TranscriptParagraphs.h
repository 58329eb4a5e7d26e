#pragma once
#include <string>
#include <vector>

#include "LorvanCore/Transcript/AttributedSegment.h"

namespace LorvanCore {

// The blocks the transcript views show: consecutive segments of one speaker, broken at the first
// sentence end once a block has run for `paragraphSeconds`.
struct TranscriptParagraphs {
    TranscriptParagraphs() = delete;

    static constexpr double paragraphSeconds = 20;

    struct Paragraph {
        std::string speaker;
        double start = 0;
        std::string text;
        std::vector<int> segmentIndices;
        bool opensRun = false;  // the first paragraph, or a change of speaker
        bool operator==(const Paragraph&) const = default;
    };

    struct Group {
        std::vector<int> indices;
        bool opensRun = false;
        bool operator==(const Group&) const = default;
    };

    // The grouping over parallel lists (the live page passes its own keys).
    static std::vector<Group> group(const std::vector<std::string>& keys, const std::vector<double>& starts,
                                    const std::vector<std::string>& texts);
    // The segments in the order given; indices refer to that order. Groups with no text yield nothing.
    static std::vector<Paragraph> paragraphs(const std::vector<AttributedSegment>& segments);
};

}  // namespace LorvanCore
