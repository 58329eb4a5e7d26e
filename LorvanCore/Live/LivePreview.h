#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// The provisional text of a segment still being spoken.
struct LivePreview {
    AudioTrack source = AudioTrack::microphone;
    std::int64_t startMs = 0;
    std::string text;
    bool operator==(const LivePreview&) const = default;
};

// The drain is done with a segment of `source` that ended at `throughMs`, whatever became of it.
struct LivePreviewSettled {
    AudioTrack source = AudioTrack::microphone;
    std::int64_t throughMs = 0;
    bool operator==(const LivePreviewSettled&) const = default;
};

using LivePreviewEvent = std::variant<LivePreview, LivePreviewSettled>;

}  // namespace LorvanCore
