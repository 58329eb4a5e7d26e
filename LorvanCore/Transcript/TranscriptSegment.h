#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "LorvanCore/Transcript/AudioTrack.h"
#include "platform/foundation/JsonFields.h"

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

inline void to_json(nlohmann::json& j, const TranscriptSegment& s) {
    j = {{"start", s.start},
         {"end", s.end},
         {"text", s.text},
         {"track", s.track},
         {"noSpeechProbability", s.noSpeechProbability}};
}

// Every key is required, with its own JSON type; other keys are ignored.
inline void from_json(const nlohmann::json& j, TranscriptSegment& s) {
    s.start = platform::json::number(j, "start");
    s.end = platform::json::number(j, "end");
    s.text = platform::json::string(j, "text");
    s.track = platform::json::member(j, "track").get<AudioTrack>();
    s.noSpeechProbability = static_cast<float>(platform::json::number(j, "noSpeechProbability"));
}

}  // namespace LorvanCore
