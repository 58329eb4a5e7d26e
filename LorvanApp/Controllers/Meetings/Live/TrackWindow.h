#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "LorvanApp/Controllers/Meetings/Live/TrackPlacement.h"
#include "LorvanCore/Live/AudioWindowProviding.h"
#include "audio/Buffers/AudioWindowSource.h"

namespace LorvanApp {

// The windows of both tracks of a meeting on the meeting's timeline: the microphone's from `local`,
// the call audio's from `remote`, wherever they lie (ring or file), each moved by where its track
// begins. The stretch before a track began is silence; a window a track has not reached, or one in
// neither ring nor file, throws the source's error.
class TrackWindow final : public LorvanCore::AudioWindowProviding {
public:
    TrackWindow(LorvanAudio::AudioWindowSource local, LorvanAudio::AudioWindowSource remote,
                std::shared_ptr<const TrackPlacement> placement = std::make_shared<TrackPlacement>())
        : local_(std::move(local)), remote_(std::move(remote)), placement_(std::move(placement)) {}

    std::vector<float> samples(std::int64_t fromMs, std::int64_t toMs, LorvanCore::AudioTrack source) override;

private:
    LorvanAudio::AudioWindowSource local_;
    LorvanAudio::AudioWindowSource remote_;
    std::shared_ptr<const TrackPlacement> placement_;
};

}  // namespace LorvanApp
