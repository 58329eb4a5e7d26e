#pragma once
#include <string>

#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// One recognised stretch of audio; times are seconds on the timeline of the recognised audio.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    std::string text;
    AudioTrack track = AudioTrack::microphone;
    float noSpeechProbability = 0;

    bool operator==(const TranscriptSegment&) const = default;
};

}  // namespace LorvanCore
