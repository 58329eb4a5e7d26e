#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "LorvanCore/Transcript/AttributedSegment.h"
#include "LorvanCore/Transcript/TranscriptParagraphs.h"

namespace LorvanCore {

// Two decisions of the meeting player, asked on every tick.
struct MeetingPlayback {
    MeetingPlayback() = delete;

    // Speech counts as still going on this long after a segment ends.
    static constexpr double speechTail = 0.4;
    // The playback cursor looks this far ahead when it picks the paragraph.
    static constexpr double paragraphLookAhead = 0.05;

    // The time to jump to (`lead` before the next speech) when playback sits in a silence of at least
    // `minimumGap` seconds; nothing inside speech, its lead-in or tail, or after the last speech.
    static std::optional<double> silenceJump(double time, const std::vector<AttributedSegment>& segments,
                                             double minimumGap, double lead);
    // The paragraph (in start order) playing at `time`; nothing before the first.
    static std::optional<std::size_t> paragraphIndex(double time,
                                                     const std::vector<TranscriptParagraphs::Paragraph>& paragraphs);
};

}  // namespace LorvanCore
