#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>

#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanApp {

// Where each track of a meeting begins on the meeting's timeline, which runs on the microphone's clock
// (the microphone timeline and the microphone's turns count its samples). A call application's stream
// often starts seconds after the microphone, so the same moment lies that much earlier in the call's
// track. Each recorder reports when its first sample came, in seconds from the meeting's start, once it
// has one; a track not reported yet counts as starting with the microphone. Any thread.
class TrackPlacement {
public:
    TrackPlacement() = default;
    TrackPlacement(double microphoneOffset, double callOffset) : offsets_{microphoneOffset, callOffset} {}

    void place(LorvanCore::AudioTrack track, double startOffsetSeconds) {
        std::lock_guard lock(lock_);
        offsets_[index(track)] = startOffsetSeconds;
    }

    // Where the track's first sample lies on the meeting's timeline, in milliseconds: 0 for the
    // microphone, negative for a call that began before it.
    std::int64_t startMs(LorvanCore::AudioTrack track) const {
        if (track == LorvanCore::AudioTrack::microphone) return 0;
        std::lock_guard lock(lock_);
        const auto& call = offsets_[index(track)];
        if (!call) return 0;
        return static_cast<std::int64_t>(std::llround((*call - offsets_[0].value_or(0)) * 1000));
    }

private:
    static std::size_t index(LorvanCore::AudioTrack track) {
        return track == LorvanCore::AudioTrack::microphone ? 0 : 1;
    }

    mutable std::mutex lock_;
    std::array<std::optional<double>, 2> offsets_;
};

}  // namespace LorvanApp
