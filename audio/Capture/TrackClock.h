#pragma once
#include <algorithm>
#include <cstddef>
#include <optional>

namespace LorvanAudio {

// Keeps a recorded track in true time: every block is placed against the clock, and the time no
// stream delivered (a call application's stream that ended before the next began, a microphone being
// rebuilt, blocks the server dropped) becomes silence of its length.
//
// The anchor is the earliest clock reading consistent with what was written so far: a block stamped
// late only makes the track look ahead, never inserts silence, so a busy audio thread does not stretch
// the track; a stretch longer than `tolerance` with nothing written is a real gap.
class TrackClock {
public:
    explicit TrackClock(double sampleRate, double toleranceSeconds = 0.1)
        : rate_(sampleRate), tolerance_(toleranceSeconds) {}

    // Silent samples to write before a block that ends at `endsAt` (seconds on any steady scale) and
    // holds `samples`; both are counted on the track.
    std::size_t place(double endsAt, std::size_t samples) {
        const auto gap = gapAt(endsAt - double(samples) / rate_);
        written_ += gap + samples;
        return gap;
    }

    // Silent samples that bring the track up to `now`, when the recording stops; counted on the track.
    std::size_t fillUntil(double now) {
        const auto gap = gapAt(now);
        written_ += gap;
        return gap;
    }

    // When the track's first sample was heard, on the scale of `place`: the anchor, so a first block
    // stamped late (a starved audio thread) does not shift the track; never before the capture was asked
    // for, which a burst of blocks at the start would suggest.
    std::optional<double> firstSampleAt() const {
        if (!anchor_) return std::nullopt;
        return std::max(*anchor_, askedAt_);
    }

    // A new track, whose capture was asked for at `askedAt`.
    void reset(double askedAt) {
        anchor_.reset();
        written_ = 0;
        askedAt_ = askedAt;
    }

private:
    std::size_t gapAt(double at) {
        const double offset = at - double(written_) / rate_;
        if (!anchor_ || offset < *anchor_) {
            anchor_ = offset;
            return 0;
        }
        const double gap = offset - *anchor_;
        if (gap <= tolerance_) return 0;
        return std::size_t(gap * rate_ + 0.5);
    }

    double rate_;
    double tolerance_;
    std::optional<double> anchor_;
    double askedAt_ = 0;
    std::size_t written_ = 0;  // samples on the track
};

}  // namespace LorvanAudio
