#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "LorvanCore/Meetings/AudioSegmentRecord.h"
#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// A per-track speech segmenter the live pipeline drives with 16 kHz mono float blocks.
class VoiceActivityDetecting {
public:
    virtual ~VoiceActivityDetecting() = default;

    // Stream time consumed so far.
    virtual std::int64_t positionMilliseconds() const = 0;
    // The segments the block closed, in order.
    virtual std::vector<AudioSegmentRecord> append(std::span<const float> samples, AudioTrack source) = 0;
    // Closes the open segment and returns it, if any.
    virtual std::optional<AudioSegmentRecord> flush(AudioTrack source) = 0;
    // Start of the segment still open.
    virtual std::optional<std::int64_t> openSegmentStartMs() const { return std::nullopt; }
};

}  // namespace LorvanCore
