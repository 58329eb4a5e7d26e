/*
 * Turns transcript segments into attributed lines by trying a fixed chain of rules per segment and
 * stopping at the first that applies: microphone track, fixed remote label, best span overlap,
 * sole remote participant, recently ended span, unknown name. The order is the priority, so a
 * fixed label makes the spans irrelevant for the call's side. Segments and spans are sorted as
 * copies first, since both the tie-breaking and the carry-over search rely on start order. Each
 * segment is judged on its own, without regard to the line before it.
 */
#include "LorvanCore/Live/TimelineAligner.h"

#include <algorithm>

namespace LorvanCore {

namespace {

struct Overlap {
    std::string name;
    double ratio;
};

// The name covering most of the segment; equal totals go to the higher confidence, then to the name met
// first in time order, so a run repeats exactly.
std::optional<Overlap> bestOverlap(const TranscriptSegment& segment, const std::vector<SpeakerSpan>& spans) {
    const double length = segment.end - segment.start;
    // Written as a negation so that a NaN length is refused too; this also keeps the division
    // below from dividing by zero.
    if (!(length > 0)) return std::nullopt;
    struct Total {
        std::string name;
        double overlap = 0;
        double confidence = 0;
    };
    std::vector<Total> totals;
    for (const SpeakerSpan& span : spans) {
        // Negative or zero when the two merely touch or lie apart. A segment 10–14 and a span
        // 12–20 share min(14, 20) - max(10, 12) = 2 seconds, a ratio of 0.5.
        const double overlap = std::min(segment.end, span.end) - std::max(segment.start, span.start);
        if (!(overlap > 0)) continue;
        auto it = std::find_if(totals.begin(), totals.end(), [&](const Total& t) { return t.name == span.name; });
        if (it == totals.end()) it = totals.insert(totals.end(), Total{span.name, 0, 0});
        it->overlap += overlap;
        it->confidence = std::max(it->confidence, span.confidence);
    }
    if (totals.empty()) return std::nullopt;
    const Total* best = &totals.front();
    // Strict comparisons leave a full tie with the earlier entry. The pointer stays valid because
    // totals no longer grows here.
    for (const Total& t : totals)
        if (t.overlap > best->overlap || (t.overlap == best->overlap && t.confidence > best->confidence)) best = &t;
    return Overlap{best->name, best->overlap / length};
}

}  // namespace

std::vector<AttributedSegment> TimelineAligner::attribute(const std::vector<TranscriptSegment>& segments,
                                                          const std::vector<SpeakerSpan>& spans,
                                                          const std::string& localUserName,
                                                          const std::set<std::string>& remoteParticipants) const {
    std::vector<SpeakerSpan> sortedSpans = spans;
    std::stable_sort(sortedSpans.begin(), sortedSpans.end(),
                     [](const SpeakerSpan& a, const SpeakerSpan& b) { return a.start < b.start; });
    std::vector<TranscriptSegment> sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; });
    const std::optional<std::string> sole =
        remoteParticipants.size() == 1 ? std::optional(*remoteParticipants.begin()) : std::nullopt;

    std::vector<AttributedSegment> out;
    out.reserve(sorted.size());
    for (const TranscriptSegment& g : sorted) {
        auto line = [&](std::string speaker, AttributionSource source) {
            out.push_back(AttributedSegment{g.start, g.end, g.text, std::move(speaker), source});
        };
        if (g.track == AudioTrack::microphone) {
            line(localUserName, AttributionSource::localMicrophone);
            continue;
        }
        if (remoteSpeakerLabel) {
            line(*remoteSpeakerLabel, AttributionSource::soleRemoteParticipant);
            continue;
        }
        if (auto best = bestOverlap(g, sortedSpans); best && best->ratio >= minOverlapRatio) {
            line(best->name, AttributionSource::screenOCR);
            continue;
        }
        if (sole) {
            line(*sole, AttributionSource::soleRemoteParticipant);
            continue;
        }
        // Searching backwards finds the latest-starting span that ended in time. With a window of
        // 5, a segment starting at 30 accepts a span that ended at 26 but not one that ended at
        // 24.
        auto carried = std::find_if(sortedSpans.rbegin(), sortedSpans.rend(), [&](const SpeakerSpan& s) {
            return s.end <= g.start && g.start - s.end <= carryOverWindow;
        });
        if (carried != sortedSpans.rend()) {
            line(carried->name, AttributionSource::screenOCR);
            continue;
        }
        line(unknownSpeakerName, AttributionSource::unknown);
    }
    return out;
}

}  // namespace LorvanCore
