#pragma once
#include <string>
#include <utility>
#include <vector>

#include "LorvanCore/Transcript/AttributedSegment.h"

namespace LorvanCore {

// Who talked how much, and when, over a finished transcript's segments.
struct MeetingTalkShare {
    MeetingTalkShare() = delete;

    struct Share {
        std::string speaker;
        double seconds = 0;   // never negative
        double fraction = 0;  // of the result's total; a result's fractions add up to 1
        bool operator==(const Share&) const = default;
    };
    // Closed intervals (lower, upper) as fractions 0 to 1 of the meeting's duration, in segment order.
    using Lane = std::vector<std::pair<double, double>>;

    // Every person who spoke, most speaking time first (equal times in order of first speech); the
    // placeholder labels only when nobody else spoke; empty when nobody spoke at all.
    static std::vector<Share> shares(const std::vector<AttributedSegment>& segments);
    // One lane per requested speaker: that speaker's segments in the given order, a segment starting
    // within `bridging` seconds of the last interval's end extending it. Empty lanes without a duration.
    static std::vector<Lane> lanes(const std::vector<AttributedSegment>& segments,
                                   const std::vector<std::string>& speakers, double duration, double bridging);
};

}  // namespace LorvanCore
