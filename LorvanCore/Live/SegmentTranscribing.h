#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "LorvanCore/Live/TranscriptionResult.h"
#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// A recogniser of one window of 16 kHz mono audio. Blocking and throwing; callers run it on a worker
// thread. `startMs` is the window's first sample on the caller's time line; the words come back in
// seconds on that line.
class SegmentTranscribing {
public:
    virtual ~SegmentTranscribing() = default;
    virtual std::vector<TimedWord> transcribe(std::span<const float> samples, AudioTrack source, int64_t startMs) = 0;
    // A quick look at a window still in progress; without a quicker way, the full recognition.
    virtual std::vector<TimedWord> preview(std::span<const float> samples, AudioTrack source, int64_t startMs) {
        return transcribe(samples, source, startMs);
    }
};

}  // namespace LorvanCore
