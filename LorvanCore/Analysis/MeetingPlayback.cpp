#include "LorvanCore/Analysis/MeetingPlayback.h"

#include <algorithm>
#include <limits>

namespace LorvanCore {

std::optional<double> MeetingPlayback::silenceJump(double time, const std::vector<AttributedSegment>& segments,
                                                   double minimumGap, double lead) {
    double next = std::numeric_limits<double>::infinity();
    for (const auto& segment : segments) {
        if (segment.start - lead <= time && time < segment.end + speechTail) return std::nullopt;
        if (segment.start > time) next = std::min(next, segment.start);
    }
    if (next == std::numeric_limits<double>::infinity() || next - time < minimumGap) return std::nullopt;
    return next - lead;
}

std::optional<std::size_t> MeetingPlayback::paragraphIndex(
    double time, const std::vector<TranscriptParagraphs::Paragraph>& paragraphs) {
    if (paragraphs.empty()) return std::nullopt;
    const double moment = time + paragraphLookAhead;
    if (paragraphs.front().start > moment) return std::nullopt;
    for (std::size_t i = 1; i < paragraphs.size(); ++i)
        if (paragraphs[i].start > moment) return i - 1;
    return paragraphs.size() - 1;
}

}  // namespace LorvanCore
