#pragma once
#include <cstdint>
#include <vector>

#include "LorvanCore/Live/AudioWindowProviding.h"
#include "audio/Buffers/AudioWindowSource.h"

namespace LorvanApp {

// The windows of both tracks of a meeting: the microphone's from `local`, the call audio's from
// `remote`, wherever they lie (ring or file). A window in neither throws the source's error.
class TrackWindow final : public LorvanCore::AudioWindowProviding {
public:
    TrackWindow(LorvanAudio::AudioWindowSource local, LorvanAudio::AudioWindowSource remote)
        : local_(std::move(local)), remote_(std::move(remote)) {}

    std::vector<float> samples(std::int64_t fromMs, std::int64_t toMs, LorvanCore::AudioTrack source) override {
        const auto& track = source == LorvanCore::AudioTrack::microphone ? local_ : remote_;
        return track.samples(fromMs, toMs).samples;
    }

private:
    LorvanAudio::AudioWindowSource local_;
    LorvanAudio::AudioWindowSource remote_;
};

}  // namespace LorvanApp
