/*
 * Passes a track's audio to the wrapped detector unchanged and adds the track's start to the times
 * that come back, so callers see meeting time while the detector keeps counting from its own first
 * sample. The start is read from the shared placement on each call, so a start reported later
 * shifts only the results that follow it; segments already handed out keep their times.
 */
#pragma once
#include <memory>
#include <utility>

#include "LorvanApp/Controllers/Meetings/Live/TrackPlacement.h"
#include "LorvanCore/Live/VoiceActivityDetecting.h"

namespace LorvanApp {

// A track's speech detector whose times lie on the meeting's timeline: the detector counts the
// track's own samples from its first, which is where the track begins on the timeline.
class PlacedDetector final : public LorvanCore::VoiceActivityDetecting {
public:
    PlacedDetector(std::unique_ptr<LorvanCore::VoiceActivityDetecting> detector,
                   std::shared_ptr<const TrackPlacement> placement, LorvanCore::AudioTrack track)
        : detector_(std::move(detector)), placement_(std::move(placement)), track_(track) {}

    // Can be negative early on for a call that began before the microphone, since its start is
    // then below zero.
    std::int64_t positionMilliseconds() const override { return detector_->positionMilliseconds() + startMs(); }

    std::vector<LorvanCore::AudioSegmentRecord> append(std::span<const float> samples,
                                                       LorvanCore::AudioTrack source) override {
        auto closed = detector_->append(samples, source);
        for (auto& segment : closed) place(segment);
        return closed;
    }

    std::optional<LorvanCore::AudioSegmentRecord> flush(LorvanCore::AudioTrack source) override {
        auto segment = detector_->flush(source);
        if (segment) place(*segment);
        return segment;
    }

    // No open segment stays empty rather than becoming the track's start.
    std::optional<std::int64_t> openSegmentStartMs() const override {
        auto start = detector_->openSegmentStartMs();
        if (start) *start += startMs();
        return start;
    }

private:
    std::int64_t startMs() const { return placement_->startMs(track_); }
    // The start is read once for both ends, so a placement changed meanwhile by another thread
    // cannot alter the segment's length. With the microphone at 0.2 s and the call at 3.2 s the
    // start is 3000, and a call segment of 1000 to 2500 ms becomes 4000 to 5500 ms.
    void place(LorvanCore::AudioSegmentRecord& segment) const {
        const std::int64_t start = startMs();
        segment.startMs += start;
        segment.endMs += start;
    }

    std::unique_ptr<LorvanCore::VoiceActivityDetecting> detector_;
    std::shared_ptr<const TrackPlacement> placement_;
    LorvanCore::AudioTrack track_;
};

}  // namespace LorvanApp
