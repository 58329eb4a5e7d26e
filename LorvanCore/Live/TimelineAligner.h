#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LorvanCore/Transcript/AttributedSegment.h"
#include "LorvanCore/Transcript/SpeakerSpan.h"
#include "LorvanCore/Transcript/TranscriptSegment.h"

namespace LorvanCore {

// Names the speaker of each recognised stretch without voice separation: the microphone is the local
// user; the call's segments take the name of the spans they overlap most, or a fixed remote label, the
// only remote participant, the name shown just before, or the unknown speaker.
struct TimelineAligner {
    double minOverlapRatio = 0;
    double carryOverWindow = 0;  // seconds
    std::optional<std::string> remoteSpeakerLabel;
    std::string unknownSpeakerName;

    // One line per segment, ordered by start.
    std::vector<AttributedSegment> attribute(const std::vector<TranscriptSegment>& segments,
                                             const std::vector<SpeakerSpan>& spans, const std::string& localUserName,
                                             const std::set<std::string>& remoteParticipants) const;
};

}  // namespace LorvanCore
