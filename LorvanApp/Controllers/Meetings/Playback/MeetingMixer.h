#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace LorvanApp {

// The feeder side of meeting playback: reads every track from its file, converts it to the output
// rate, lays it on the meeting's time axis at its offset and sums the tracks into one mono signal, sped
// up or slowed down with the pitch kept. Both tracks come out of one signal, so they cannot drift apart.
// Not thread-safe: one feeder thread owns it.
class MeetingMixer {
public:
    struct Track {
        std::filesystem::path file;
        double offset = 0;  // meeting time of the file's first sample
    };

    // Files that cannot be opened are left out. `end` is the meeting time where the mix stops at the
    // latest (at the end of the longest track when that is later).
    MeetingMixer(const std::vector<Track>& tracks, double outputRate, double end);
    ~MeetingMixer();
    MeetingMixer(const MeetingMixer&) = delete;
    MeetingMixer& operator=(const MeetingMixer&) = delete;

    std::size_t trackCount() const;
    double end() const { return end_; }
    // Meeting time at which the next start() may begin; tracks past their end give silence until end(), or
    // until `until` when it comes first.
    void start(double time, double rate, std::optional<double> until = std::nullopt);
    // Up to `frames` output frames; fewer only where the mix stops.
    std::size_t render(float* out, std::size_t frames);
    bool finished() const;

private:
    struct Source;
    std::size_t mix(float* out, std::size_t frames);

    double outputRate_;
    double end_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::int64_t frame_ = 0;     // next output frame of the unstretched mix, on the meeting axis
    std::int64_t endFrame_ = 0;
    std::int64_t stopFrame_ = 0;  // where this start's mix stops: endFrame_ or earlier
    double rate_ = 1;
    struct Stretch;
    std::unique_ptr<Stretch> stretch_;
    std::vector<float> scratch_;
    bool drained_ = false;
};

}  // namespace LorvanApp
