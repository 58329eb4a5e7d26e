#pragma once
#include <cstdint>
#include <vector>

#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// The 16 kHz mono samples of one track between two times on the meeting's timeline (milliseconds),
// whatever moment each track began at; before it began the track reads as silence. Synchronous;
// throws when that stretch cannot be read.
class AudioWindowProviding {
public:
    virtual ~AudioWindowProviding() = default;
    virtual std::vector<float> samples(std::int64_t fromMs, std::int64_t toMs, AudioTrack source) = 0;
};

}  // namespace LorvanCore
