#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LorvanApp/Controllers/Meetings/Live/CallbackSlot.h"
#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingPipeline.h"
#include "LorvanApp/Controllers/Meetings/Live/TrackPlacement.h"
#include "LorvanCore/Live/WindowDiarizing.h"
#include "platform/foundation/Clock.h"

namespace LorvanCore {
class LiveTranscriber;
class LiveDiarizer;
}  // namespace LorvanCore

namespace LorvanApp {

class VocabularyAware;
class SessionTask;

// What the application around a session supplies: its main thread, its time, its diarizer and its
// log. All but the log are required; the composition root gives the real ones.
struct LiveSessionServices {
    // Runs a job on the main thread (the Qt event loop; in tests an executor the test drains).
    std::function<void(std::function<void()>)> post;
    // Runs a job off the main thread: the session's database work, tidying and its bounded waits.
    std::function<void(std::function<void()>)> spawn;
    platform::TimerService* timers = nullptr;
    const platform::AbsoluteClock* clock = nullptr;
    // One line to the log file (Log::file by default).
    std::function<void(std::string_view)> logFile;
    // The whole-meeting window diarizer.
    std::function<std::shared_ptr<LorvanCore::WindowDiarizing>()> windowDiarizer;
    // Starts loading (and downloading when missing) the diarizer's models while the meeting runs, on a
    // thread its giver owns and stops at quit; returns at once.
    std::function<void()> prepareDiarizer;
};

// The owner of one meeting's live pipeline while it is recorded and finished: opens the meeting's
// database, hands blocks of both tracks to the transcriber in arrival order, keeps the meeting's clock
// by its main track, publishes turns, speakers, lag, previews and the live overview, tidies turns and
// keeps the overview with the text model, attributes speakers over the whole recording at the end and
// finishes with bounded waits. Lives on the main thread of `services.post`; every callback, timer and
// task it starts holds it weakly, so releasing it cancels nothing and late work does nothing.
class LiveMeetingSession final : public LiveMeetingPipeline, public std::enable_shared_from_this<LiveMeetingSession> {
public:
    static constexpr double cleanIntervalSeconds = 6.0;
    static constexpr std::size_t cleanBatchSize = 12;
    static constexpr double tidyingWaitSeconds = 30;
    static constexpr double overviewWaitSeconds = 30;
    static constexpr double lastPassWaitSeconds = 60;

    // On the main thread. Throws the database's error; nothing is started then.
    static std::shared_ptr<LiveMeetingSession> create(const LiveMeetingSetup& setup, LiveSessionServices services);
    // The factory the meeting controller is given.
    static LiveMeetingSessionFactory factory(LiveSessionServices services);
    ~LiveMeetingSession() override;

    void ingest(std::span<const float> samples, LorvanCore::AudioTrack source) override;
    void placeTrack(LorvanCore::AudioTrack source, double startOffsetSeconds) override;
    void finish(std::function<void()> done) override;
    void resumeAfterCrash(std::int64_t availableMs, std::function<void()> done) override;
    void setVocabulary(const LorvanCore::Vocabulary& vocabulary) override;
    void rename(const std::string& speaker, const std::string& name) override;
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
    // Reads turns, lag, overview items and speakers afresh from the database, then tells the owner.
    void refresh();

    const std::vector<LorvanCore::TurnRecord>& turns() const override { return turns_; }
    const std::vector<std::string>& speakers() const override { return speakers_; }
    double secondsBehind() const override { return secondsBehind_; }
    const std::vector<LorvanCore::MeetingStateItem>& state() const override { return state_; }
    const std::map<LorvanCore::AudioTrack, LorvanCore::LivePreview>& previews() const override { return previews_; }
    bool polishes() const override { return textModel_ != nullptr; }
    std::optional<std::string> completionError() const override { return completionError_; }

    const std::shared_ptr<LorvanCore::MeetingDatabase>& database() const override { return database_; }
    const std::shared_ptr<LorvanAudio::AudioRingBuffer>& localRing() const override { return localRing_; }
    const std::shared_ptr<LorvanAudio::AudioRingBuffer>& remoteRing() const override { return remoteRing_; }
    LorvanCore::MeetingMode mode() const override { return mode_; }
    const std::shared_ptr<LorvanCore::MicrophoneTimeline>& microphone() const override { return microphone_; }

    // The ids of microphone turns of a call that repeat the call audio; none in person.
    static std::set<std::string> echoIDs(const std::vector<LorvanCore::TurnRecord>& turns, LorvanCore::MeetingMode mode,
                                         const LorvanCore::MicrophoneTimeline* microphone);

private:
    struct Private {};

public:
    LiveMeetingSession(Private, const LiveMeetingSetup& setup, LiveSessionServices services);

private:
    void start();
    void post(std::function<void(LiveMeetingSession&)> job);
    void drainIncoming();
    LorvanCore::AudioTrack mainTrack() const;
    // The meeting's clock: how far the main track has come on the meeting's timeline.
    std::int64_t newestMs() const;
    void apply(const LorvanCore::LivePreviewEvent& event);
    void startStateTimer();
    void cleanNewTurns();
    void updateUnderstanding(bool finishing);
    void settle(const std::shared_ptr<SessionTask>& task, double seconds, std::string what, std::function<void()> next);
    // `work` on a thread of its own, then `then` on the main thread when the session still exists.
    void runOffMain(std::function<void()> work, std::function<void(LiveMeetingSession&)> then);
    // As runOffMain, for a task the session keeps a handle of; its waiters run after `tail`.
    void runTask(const std::shared_ptr<SessionTask>& task, std::function<void()> work,
                 std::function<void(LiveMeetingSession&)> tail);
    void markComplete();
    LorvanCore::Vocabulary currentVocabulary() const;
    std::function<std::string(const std::string&)> speakerNames(const std::map<std::string, std::string>& labels) const;

    // First, so it goes last: a meeting's rings, windows and speaker pass are freed with the session, and
    // the heap would keep their pages resident long after the meeting is over.
    struct ReturnsFreedMemory {
        ReturnsFreedMemory() = default;
        ReturnsFreedMemory(const ReturnsFreedMemory&) = delete;
        ReturnsFreedMemory& operator=(const ReturnsFreedMemory&) = delete;
        ~ReturnsFreedMemory();
    } returnsFreedMemory_;
    LiveSessionServices services_;
    std::shared_ptr<ChangeSignal> signal_;
    std::shared_ptr<PreviewBox> previewBox_;
    std::shared_ptr<LorvanCore::MeetingDatabase> database_;
    std::shared_ptr<LorvanAudio::AudioRingBuffer> localRing_;
    std::shared_ptr<LorvanAudio::AudioRingBuffer> remoteRing_;
    std::shared_ptr<TrackPlacement> placement_;
    std::shared_ptr<LorvanCore::LiveTranscriber> transcriber_;
    std::shared_ptr<LorvanCore::LiveDiarizer> diarizer_;
    LorvanCore::MeetingConfiguration config_;
    LorvanCore::MeetingMode mode_;
    std::shared_ptr<LorvanCore::MicrophoneTimeline> microphone_;
    std::function<void()> onChange_;
    std::vector<LorvanCore::TurnRecord> turns_;
    std::vector<std::string> speakers_;
    double secondsBehind_ = 0;
    std::shared_ptr<LorvanCore::MeetingTextModel> textModel_;
    std::string localUserName_;
    LorvanCore::TranscriptionLanguage language_;
    mutable std::mutex vocabularyLock_;
    LorvanCore::Vocabulary storedVocabulary_;  // under vocabularyLock_
    std::shared_ptr<VocabularyAware> spellingAware_;
    std::chrono::system_clock::time_point startedAt_;
    std::shared_ptr<SessionTask> stateTask_;
    platform::TimerHandle stateTimer_;
    std::int64_t lastStateTurnEndMs_ = 0;
    std::vector<LorvanCore::MeetingStateItem> state_;
    std::map<LorvanCore::AudioTrack, LorvanCore::LivePreview> previews_;
    platform::TimerHandle cleanTimer_;
    std::shared_ptr<SessionTask> cleanTask_;
    std::map<std::string, int> cleanAttempts_;
    std::int64_t newestSamples_ = 0;
    bool finishing_ = false;
    std::optional<std::string> completionError_;

    // The stream from the capture threads: appended under the lock, taken in order on the main thread.
    std::mutex incomingLock_;
    std::deque<std::pair<std::vector<float>, LorvanCore::AudioTrack>> incoming_;
    bool incomingScheduled_ = false;
    bool incomingFinished_ = false;
};

}  // namespace LorvanApp
