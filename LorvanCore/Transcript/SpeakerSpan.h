#pragma once
#include <algorithm>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Transcript/TranscriptSegment.h"

namespace LorvanCore {

// Who spoke when, in seconds.
struct SpeakerSpan {
    double start = 0;
    double end = 0;
    std::string name;
    double confidence = 0;

    double duration() const { return end > start ? end - start : 0; }
    // Seconds this span shares with the segment; touching or apart is 0.
    double overlap(const TranscriptSegment& segment) const {
        const double shared = std::min(end, segment.end) - std::max(start, segment.start);
        return shared > 0 ? shared : 0;
    }
    bool operator==(const SpeakerSpan&) const = default;
};

void to_json(nlohmann::json& j, const SpeakerSpan& s);

void from_json(const nlohmann::json& j, SpeakerSpan& s);

}  // namespace LorvanCore
