#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LorvanApp/Controllers/Meetings/Playback/PlaybackCursor.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Sync/RecordingSource.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/audio/AudioBackend.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Signal.h"

namespace LorvanApp {

// Plays a stored meeting's microphone and call tracks together, each at the meeting time it began,
// mixed into one output stream; follows the playing paragraph and word, can stop at a given time, play
// faster or slower at the same pitch, skip the silences between speech, and fetches tracks kept only in
// the storage bucket first. The position it publishes is the sample being heard. Main thread only.
class MeetingPlayer {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Spawn = std::function<void(std::function<void(std::stop_token)>)>;
    // Downloads a track's copy from the bucket into `to`; throws with the message to show.
    using Fetch = std::function<void(const std::string& meetingID, const std::string& track,
                                     const std::filesystem::path& to, std::stop_token)>;

    struct Services {
        platform::AudioBackend* audio = nullptr;
        platform::TimerService* timers = nullptr;
        // Onto the main thread.
        Post post;
        // Unset: a thread of the player's own, asked to stop when it goes.
        Spawn spawn;
        std::filesystem::path recordings;  // the folder of every meeting's recording folder
        std::filesystem::path playback;    // the playback copies fetched from the bucket
        // The meeting's objects already in the bucket; unset: none.
        std::function<std::set<std::string>(const LorvanCore::MeetingTranscript&)> uploaded;
        // The bucket's download, asked for on the main thread when a fetch starts; unset or returning
        // none: the bucket is not set up here.
        std::function<Fetch()> bucket;
        std::function<void(std::string_view)> fileLog;
        // False: no feeder thread; the stream's own callback prepares each period (virtual-time tests).
        bool feedThread = true;
    };

    struct File {
        LorvanCore::RecordingSource source;
        double offset = 0;
        bool operator==(const File&) const = default;
    };

    static constexpr double tickSeconds = 0.1;
    static constexpr double outputRate = 48000;
    static constexpr const char* notSetUpMessage =
        "This recording is in your storage bucket, which is not set up on this computer.";

    static std::optional<std::filesystem::path> directory(const LorvanCore::MeetingTranscript& transcript,
                                                          const std::filesystem::path& recordings);
    static LorvanCore::RecordingSource source(std::string_view track, const LorvanCore::MeetingTranscript& transcript,
                                              const Services& services);

    MeetingPlayer(LorvanCore::MeetingTranscript transcript, Services services);
    ~MeetingPlayer();
    MeetingPlayer(const MeetingPlayer&) = delete;
    MeetingPlayer& operator=(const MeetingPlayer&) = delete;

    bool playing() const { return playing_; }
    double time() const { return time_; }
    float rate() const { return rate_; }
    bool skipsSilence() const { return skipsSilence_; }
    bool started() const { return started_; }
    bool fetching() const { return fetching_; }
    const std::optional<std::string>& fetchError() const { return fetchError_; }
    double duration() const { return duration_; }
    PlaybackCursor& cursor() { return cursor_; }
    const std::vector<File>& files() const { return files_; }
    const std::vector<LorvanCore::AttributedSegment>& segments() const { return segments_; }
    bool isRemote() const;
    bool hasRecording() const { return !files_.empty(); }
    // This meeting's recording folder and where one of its tracks can be read now.
    std::optional<std::filesystem::path> directory() const { return directory(transcript_, services_.recordings); }
    LorvanCore::RecordingSource source(std::string_view track) const { return source(track, transcript_, services_); }

    void play(double from, std::optional<double> until = std::nullopt);
    void pause();
    void toggle();
    void seek(double to);
    void setRate(float rate);
    void setSkipsSilence(bool skips);
    void setStarted(bool started);

    // Any published value changed.
    platform::Signal<> changed;

private:
    struct Feed;
    bool open();
    void resolveFiles();
    void startTicking();
    void tick();
    void fetchThenPlay(double from, std::optional<double> until);
    double heardTime() const;
    void restart(double time);

    Services services_;
    bool playing_ = false;
    double time_ = 0;
    float rate_ = 1;
    bool skipsSilence_ = false;
    bool started_ = false;
    bool fetching_ = false;
    std::optional<std::string> fetchError_;
    double duration_ = 0;
    PlaybackCursor cursor_;
    std::vector<File> files_;
    std::optional<LorvanCore::RecordingSession> session_;
    LorvanCore::MeetingTranscript transcript_;
    std::vector<LorvanCore::AttributedSegment> segments_;
    std::optional<double> stopAt_;
    platform::TimerHandle ticker_;
    std::shared_ptr<Feed> feed_;
    std::unique_ptr<platform::PlaybackStream> stream_;
    std::uint64_t generation_ = 0;
    double segmentStart_ = 0;  // meeting time where the current generation began
    float segmentRate_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::jthread> workers_;
};

}  // namespace LorvanApp
