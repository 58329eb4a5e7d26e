#pragma once
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "LorvanCore/Transcript/TranscriptSegment.h"
#include "platform/foundation/JsonFields.h"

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

inline void to_json(nlohmann::json& j, const SpeakerSpan& s) {
    j = {{"start", s.start}, {"end", s.end}, {"name", s.name}, {"confidence", s.confidence}};
}

inline void from_json(const nlohmann::json& j, SpeakerSpan& s) {
    s.start = platform::json::number(j, "start");
    s.end = platform::json::number(j, "end");
    s.name = platform::json::string(j, "name");
    s.confidence = platform::json::number(j, "confidence");
}

}  // namespace LorvanCore
