#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// One recognised stretch of audio; times are seconds on the timeline of the recognised audio.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    std::string text;
    AudioTrack track = AudioTrack::microphone;
    float noSpeechProbability = 0;

    double duration() const { return end > start ? end - start : 0; }
    bool operator==(const TranscriptSegment&) const = default;
};

void to_json(nlohmann::json& j, const TranscriptSegment& s);

// Every key is required, with its own JSON type; other keys are ignored.
void from_json(const nlohmann::json& j, TranscriptSegment& s);

}  // namespace LorvanCore
