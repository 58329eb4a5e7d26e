#pragma once
#include <cstdint>
#include <string>

#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// One stretch of speech found on one track; times in milliseconds from the start of the recording.
struct AudioSegmentRecord {
    std::string id;
    AudioTrack source = AudioTrack::microphone;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;

    std::int64_t durationMs() const { return endMs > startMs ? endMs - startMs : 0; }
    bool operator==(const AudioSegmentRecord&) const = default;
};

}  // namespace LorvanCore
