#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace LorvanVirel {

// What the speaker diarizer adapter needs of the speech package's offline diarization pipeline: one
// speaker's stretch of a recording, and the result of a whole recording.
struct TimedSpeakerSegment {
    std::string speakerId;  // "S1", "S2", …
    float startTimeSeconds = 0;
    float endTimeSeconds = 0;

    bool operator==(const TimedSpeakerSegment&) const = default;
};

struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;  // speaker id to embedding
};

// One offline diarizer made with the package's default configuration. Blocking and throwing.
class OfflineDiarizing {
public:
    virtual ~OfflineDiarizing() = default;
    // Downloads the model files into the package's default folder when missing, then loads them.
    virtual void prepareModels() = 0;
    // Diarizes a whole 16 kHz mono recording.
    virtual DiarizationResult process(std::span<const float> audio) = 0;
};

// Makes a diarizer, models not yet loaded.
using OfflineDiarizerFactory = std::function<std::unique_ptr<OfflineDiarizing>()>;

}  // namespace LorvanVirel
