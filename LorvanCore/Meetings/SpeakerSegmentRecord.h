#pragma once
#include <cstdint>
#include <string>

namespace LorvanCore {

// One span that the diarizer gave to a speaker, from diarization window `windowID`.
struct SpeakerSegmentRecord {
    std::string speakerID;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::int64_t windowID = 0;
    double confidence = 1.0;

    bool operator==(const SpeakerSegmentRecord&) const = default;
};

}  // namespace LorvanCore
