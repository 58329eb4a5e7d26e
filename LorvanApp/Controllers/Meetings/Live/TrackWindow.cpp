#include "LorvanApp/Controllers/Meetings/Live/TrackWindow.h"

#include <algorithm>

namespace LorvanApp {

std::vector<float> TrackWindow::samples(std::int64_t fromMs, std::int64_t toMs, LorvanCore::AudioTrack source) {
    if (fromMs >= toMs) return {};
    const auto& track = source == LorvanCore::AudioTrack::microphone ? local_ : remote_;
    const std::int64_t start = placement_->startMs(source);
    if (fromMs >= start) return track.samples(fromMs - start, toMs - start).samples;
    // Before its first sample the track was not playing yet: silence, so the window keeps its length
    // and every sample stays at its moment (a diarizer's window, a call the microphone is compared with).
    const double rate = track.sampleRate();
    const std::int64_t silentTo = std::min(toMs, start);
    const auto silence = static_cast<std::size_t>(LorvanAudio::samplePosition(silentTo - fromMs, rate));
    if (toMs <= start) return std::vector<float>(silence, 0.0f);
    return track.samples(0, toMs - start, silence).samples;
}

}  // namespace LorvanApp
