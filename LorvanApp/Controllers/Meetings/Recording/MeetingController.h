#pragma once
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingPipeline.h"
#include "LorvanApp/Controllers/Meetings/MeetingPromptController.h"
#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Live/LiveActivity.h"
#include "LorvanCore/Live/MicrophoneTimeline.h"
#include "LorvanCore/Recordings/MeetingRecovery.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "audio/Capture/AudioDevices.h"
#include "audio/Capture/MicRecorder.h"
#include "audio/Capture/ProcessAudioTap.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/Files/TranscriptionAudioSink.h"
#include "meet/Calls/CallEndDetector.h"
#include "meet/Calls/MeetingAppFinder.h"
#include "meet/Calls/MeetingWatcher.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Signal.h"

namespace LorvanApp {

// Where a meeting is in its life. Busy while searching, recording or processing.
struct MeetingState {
    enum class Kind { idle, searching, recording, processing, finished, error };
    Kind kind = Kind::idle;
    // recording: the title when recording began; processing: the status line; error: the message.
    std::string text;
    // finished: the stored Markdown transcript.
    std::filesystem::path url;

    static MeetingState idle() { return {}; }
    static MeetingState searching() { return {Kind::searching, {}, {}}; }
    static MeetingState recording(std::string window) { return {Kind::recording, std::move(window), {}}; }
    static MeetingState processing(std::string line) { return {Kind::processing, std::move(line), {}}; }
    static MeetingState finished(std::filesystem::path url) { return {Kind::finished, {}, std::move(url)}; }
    static MeetingState error(std::string message) { return {Kind::error, std::move(message), {}}; }
    bool isBusy() const { return kind == Kind::searching || kind == Kind::recording || kind == Kind::processing; }
    bool operator==(const MeetingState&) const = default;
};

// A state as a line shows it: the case's name, and its value in parentheses, a text in double quotes
// (`recording(window: "Standup")`, `error("…")`, `finished(/path/to/notes.md)`).
std::string printed(const MeetingState& state);

// Position in the steps after a recording.
struct MeetingProgress {
    enum class Step { words, speakers, notes };
    Step step = Step::words;
    int number = 1;
    int total = 1;
    MeetingProgress(Step step, const std::vector<Step>& steps);
    static std::vector<Step> finishing(bool withTextModel);
    static std::string_view text(Step step);
    bool operator==(const MeetingProgress&) const = default;
};

// What the controller publishes; read on the main thread, `changed` tells of every write.
struct MeetingPublished {
    MeetingState state;
    double elapsed = 0;
    int speakerCount = 0;
    std::optional<std::string> summaryError;
    std::vector<LorvanMeet::MeetingWindow> availableMeetings;
    std::optional<LorvanCore::MeetingTranscript> lastTranscript;
    std::vector<LorvanCore::TurnRecord> liveTurns;
    std::vector<LorvanCore::LivePreview> livePreviews;
    bool polishesLive = false;
    std::vector<std::string> liveSpeakers;
    double transcriptLagSeconds = 0;
    std::map<std::string, std::string> speakerNames;
    std::vector<LorvanCore::MeetingRecovery::Interrupted> interrupted;
    std::vector<LorvanCore::MeetingStateItem> liveState;
    LorvanCore::MeetingMode mode = LorvanCore::MeetingMode::online;
    std::string title = "Meeting";
    std::optional<std::string> pendingSummaryID;
    std::optional<MeetingProgress> progress;
    std::optional<std::string> captureWarning;
    std::optional<std::string> captureScopeNotice;
    float inputLevel = 0;
    float remoteLevel = 0;
    LorvanCore::LiveActivity activity;
};

// The one object that records meetings: starts a recording for a call or in person, wires the live
// session, follows the recording on a 0.1 s tick (levels, capture checks, output route, automatic
// stop), stops and files the transcript with notes and a title, finishes interrupted meetings and
// offers detected calls. Confined to the main thread: every callback from another thread comes back
// through `post`, and long steps run through `spawn` with their result posted back.
class MeetingController {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Spawn = std::function<void(std::function<void()>)>;
    using FileLog = std::function<void(std::string_view)>;
    using Date = std::chrono::system_clock::time_point;

    // The speech engines a meeting can use; each loads its model and throws when it cannot.
    struct SpeechEngines {
        // Parakeet with the language code ("en", "de", none for no hint).
        std::function<std::shared_ptr<LorvanCore::SegmentTranscribing>(std::optional<std::string>)> parakeet;
        // Whisper over the model file, with the meeting language and vocabulary.
        std::function<std::shared_ptr<LorvanCore::SegmentTranscribing>(
            const std::filesystem::path&, LorvanCore::TranscriptionLanguage, const LorvanCore::Vocabulary&)>
            whisper;
    };

    // One text-model request: a whole prompt in, the reply out; throws the client's error. The
    // request limit is in seconds; the stop token cancels it.
    using TextCompletion =
        std::function<std::string(const LorvanCore::CloudEndpoint&, const std::string& token, const std::string& prompt,
                                  double requestSeconds, std::stop_token)>;
    // The meeting notes of a plain transcript; throws the writer's error.
    using NotesWriting = std::function<std::string(const std::string& body, LorvanCore::TranscriptionLanguage,
                                                   Date heldOn, double seconds, std::stop_token)>;
    // Speaker names from the text model; never throws. By default the speaker namer over `complete`.
    using SpeakerNaming = std::function<LorvanCore::MeetingTranscript(const LorvanCore::MeetingTranscript&)>;

    // The saved tracks turned into a transcript (without the finishing steps); throws.
    struct SavedTracks {
        std::vector<float> remote, local;
        double remoteOffset = 0, localOffset = 0, duration = 0;
        // The microphone track with the call cancelled out of it where that could be done, still being
        // made while the call track is recognised (none: use `local`, which is then the whole track).
        std::shared_future<std::vector<float>> cleanedLocal;
        // The microphone samples to recognise: the cleaned ones once they are there, else `local`.
        const std::vector<float>& microphone() const;
    };
    struct SavedTrackRequest {
        std::string title;
        Date startedAt;
        std::optional<std::string> id;
        std::optional<std::string> app;
        LorvanCore::MeetingMode mode = LorvanCore::MeetingMode::online;
        std::shared_ptr<LorvanCore::MicrophoneTimeline> microphone;
        std::string localUserName;
        LorvanCore::TranscriptionLanguage language = LorvanCore::TranscriptionLanguage::automatic;
        LorvanCore::Vocabulary vocabulary;
        std::filesystem::path modelFile;
    };
    struct SavedTrackResult {
        LorvanCore::MeetingTranscript transcript;
        LorvanCore::TranscriptionLanguage language = LorvanCore::TranscriptionLanguage::english;
        int speakerCount = 0;
    };
    // `status` publishes a processing line (it posts to the main thread itself).
    using SavedTrackTranscription = std::function<SavedTrackResult(const SavedTracks&, const SavedTrackRequest&,
                                                                   const std::function<void(std::string)>& status)>;
    // Reads a whole track at 16 kHz mono; throws.
    using TrackReading = std::function<std::vector<float>(const std::filesystem::path&)>;
    // Cancels the call out of the microphone track where it lies (an hour of it is not held twice);
    // false, with the track as it was, when it cannot.
    using EchoRemoval = std::function<bool(std::vector<float>& microphone, const std::vector<float>& call)>;

    // The meeting's transcript as read from its database; throws the reader's error.
    struct TranscriptRequest {
        std::optional<std::string> id;
        std::string title;
        Date startedAt;
        std::string localUserName;
        LorvanCore::TranscriptionLanguage language = LorvanCore::TranscriptionLanguage::automatic;
        LorvanCore::MeetingMode mode = LorvanCore::MeetingMode::online;
        std::shared_ptr<LorvanCore::MicrophoneTimeline> microphone;
        LorvanCore::Vocabulary vocabulary;
    };
    // By default the timeline reader over the database.
    using TranscriptReading = std::function<LorvanCore::MeetingTranscript(
        const std::shared_ptr<LorvanCore::MeetingDatabase>&, const TranscriptRequest&)>;

    struct Services {
        LorvanCore::AppSettings* settings = nullptr;
        std::shared_ptr<LorvanAudio::MicRecorder> mic;
        std::shared_ptr<LorvanAudio::ProcessAudioTap> tap;
        platform::AudioBackend* audio = nullptr;
        LorvanMeet::MeetingDesktop* desktop = nullptr;
        LorvanMeet::MeetingWatcher* watcher = nullptr;
        MeetingPromptController* prompt = nullptr;
        platform::AbsoluteClock* absolute = nullptr;
        platform::MonotonicClock* monotonic = nullptr;
        platform::TimerService* timers = nullptr;
        Post post;
        Spawn spawn;
        LiveMeetingSessionFactory makeSession;
        TranscriptReading readTranscript;
        SpeechEngines speech;
        std::function<std::optional<std::string>(const std::string& account)> credential;
        std::function<std::shared_ptr<LorvanCore::MeetingTextModel>(const LorvanCore::CloudEndpoint&,
                                                                    const std::string& token)>
            liveTextModel;
        TextCompletion complete;
        NotesWriting writeNotes;
        SpeakerNaming nameSpeakers;
        SavedTrackTranscription transcribeSavedTracks;
        TrackReading readTrack;
        EchoRemoval removeEcho;
        // A new live echo canceller for each online meeting.
        std::function<std::shared_ptr<LorvanAudio::LiveEchoCanceller>()> makeLiveEcho;
        // Whether the dictation controller is anything but idle.
        std::function<bool()> dictationBusy;
        // Brings up the main window on its live-meeting section.
        std::function<void()> showLiveMeeting;
        std::function<void()> transcriptsChanged;
        FileLog fileLog;
        std::filesystem::path recordingsDirectory;
        std::filesystem::path transcriptsDirectory;
    };

    static constexpr const char* newNoteTitle = "New note";
    static constexpr double tickSeconds = 0.1;
    static constexpr double voiceLevel = 0.3;
    static constexpr double silentMicrophoneAfter = 8;
    static constexpr double silentCallAfter = 45;
    static constexpr double echoHeardDB = 6;
    static constexpr double routePollSeconds = 2;
    static constexpr double trackStartsRetrySeconds = 2;
    static constexpr double callAudioLevel = 0.02;
    static constexpr double callCheckSeconds = 2;
    static constexpr double callAudibleSeconds = 3;
    static constexpr double notesRetryPause = 60;
    static constexpr double notesRequestSeconds = 120;
    static constexpr double titleSeconds = 60;
    static constexpr double titleRequestSeconds = 75;

    static std::string silentMicrophoneWarning();
    static const char* silentCallWarning;
    // Shown while a track's writes fail, with the reason ("No space left on device").
    static constexpr std::string_view unsavedRecordingWarning = "The recording is not being saved: ";
    // Before why a meeting could not start ("No microphone is connected.").
    static constexpr std::string_view cannotStart = "The meeting could not start: ";

    explicit MeetingController(Services services);
    ~MeetingController();
    MeetingController(const MeetingController&) = delete;
    MeetingController& operator=(const MeetingController&) = delete;

    const MeetingPublished& published() const { return model_; }
    platform::Signal<> changed;

    bool isRecording() const { return model_.state.kind == MeetingState::Kind::recording; }
    bool isBusy() const { return model_.state.isBusy(); }
    std::optional<std::string> activeRecordingID() const;
    float heardLevel() const { return std::max(model_.inputLevel, model_.remoteLevel); }
    bool separationLooksStuck() const;
    std::set<std::string> overlappingTurns() const;
    // The display name of a speaker label during the live meeting.
    std::string displayName(const std::string& label) const;
    const std::optional<std::filesystem::path>& recordingDirectory() const { return recordingDirectory_; }

    // Starting (the returned work finishes through posted steps; nothing is returned).
    void start(const LorvanMeet::MeetingWindow& window);
    void startMeeting();
    void startInPersonMeeting();
    struct Tapping {
        int32_t pid = 0;
        std::string appName;
    };
    void begin(const std::string& title, LorvanCore::MeetingMode mode, std::optional<Tapping> tapping,
               std::optional<std::string> app);
    void captureFailed(std::exception_ptr error);

    // Stopping; `then` runs on the main thread once the meeting is filed or failed.
    void stop(std::function<void()> then = {});

    void refreshMeetings();
    void dictationBegan();
    void dictationEnded();
    void refreshLive();
    void note(const std::string& text);
    void rename(const std::string& speaker, const std::string& name);
    static long words(const LorvanCore::MeetingTranscript& transcript);

    // Recovery.
    void scanForInterruptedMeetings();
    void finish(const LorvanCore::MeetingRecovery::Interrupted& meeting, std::function<void()> then = {});
    void retryLatestRecording(std::function<void()> then = {});

    // Calls.
    void startWatching();
    void stopWatching();

    // The tick's body, for the timer and for tests that step it.
    void tick();

    // What the text-model steps read of the settings, taken on the main thread before they run.
    struct FinishingContext {
        LorvanCore::CloudEndpoint notesEndpoint;
        std::string token;
        LorvanCore::Vocabulary vocabulary;
        LorvanCore::TranscriptionLanguage languageSetting = LorvanCore::TranscriptionLanguage::automatic;
    };
    FinishingContext finishingContext() const;
    // The finishing steps' operations, shared by both roads; blocking, run off the main thread; they
    // never throw.
    std::optional<std::string> summariseRemotely(const LorvanCore::MeetingTranscript& transcript,
                                                 LorvanCore::TranscriptionLanguage language,
                                                 const FinishingContext& context);
    std::optional<std::string> nameRemotely(const LorvanCore::MeetingTranscript& transcript,
                                            LorvanCore::TranscriptionLanguage language,
                                            const FinishingContext& context);

private:
    // Runs `work` through spawn and `then` with its outcome on the main thread while this exists.
    void aside(std::function<void()> work, std::function<void()> then);
    void later(std::function<void(MeetingController&)> job);
    void publish(const std::function<void(MeetingPublished&)>& change);
    void setState(MeetingState state);
    void log(std::string_view line) const;
    double absoluteSeconds() const;
    // The recording's length: its longest track from where that track started; 0 without one.
    double recordedLength() const;
    std::chrono::nanoseconds monotonicNow() const;
    std::int64_t microphoneMs() const;

    // The speech engine loads (and downloads) through `spawn`; the start goes on on the main thread
    // once it is there, unless a stop came first.
    void loadMeetingSpeech(std::function<void(std::shared_ptr<LorvanCore::SegmentTranscribing>, std::exception_ptr)> then);
    void beginRecording(const std::filesystem::path& folder, LorvanCore::MeetingMode mode,
                        std::optional<Tapping> tapping, std::shared_ptr<LorvanCore::SegmentTranscribing> speech,
                        std::exception_ptr speechError);
    void cancelStart();
    void resumeInterrupted(const LorvanCore::MeetingRecovery::Interrupted& meeting, std::function<void()> then,
                           std::shared_ptr<LorvanCore::SegmentTranscribing> transcriber, std::exception_ptr speechError);
    void startLiveSession(const std::filesystem::path& directory, LorvanCore::MeetingMode mode,
                          std::shared_ptr<LorvanCore::SegmentTranscribing> speech, std::exception_ptr speechError);
    std::shared_ptr<LorvanCore::MeetingTextModel> liveTextModel();
    void beginFailed(const std::exception& error);
    void startTicking();
    void updateActivity();
    void checkRecordingIsSaved();
    void keepTrackStartsSaved();
    // Replaces the recording's session file with where each track began; throws as the save does.
    void saveTrackStarts(double remoteOffset, double localOffset);
    void checkCaptureIsBeingHeard();
    void followOutputRoute();
    void stopWhenCallIsOver();
    void stopWhenNobodyIsLeft();
    void clearAutoStopWarning();
    void requestStop();

    // `resumed`: the session was resumed after a crash, so its meeting may have been filed before.
    void finishLiveSession(std::function<void(bool)> then, bool resumed = false);
    void afterSessionFinished(const std::shared_ptr<LiveMeetingPipeline>& session, bool withText,
                              const std::vector<MeetingProgress::Step>& steps, bool resumed,
                              const std::function<void(bool)>& then);
    void fileTranscript(LorvanCore::MeetingTranscript transcript, std::function<void(bool)> then);
    // `filedBefore` tells whether the meeting was found filed already.
    LorvanCore::StoredTranscript fileOrFind(const LorvanCore::MeetingTranscript& transcript, bool resumed,
                                            bool& filedBefore);
    // The saved tracks of a meeting folder turned into a transcript, under the session's title and start.
    void transcribeSavedFolder(const std::filesystem::path& folder, const LorvanCore::RecordingSession& record,
                               std::function<void()> then);
    void processRecording(std::optional<std::filesystem::path> remoteURL, std::optional<std::filesystem::path> localURL,
                          double remoteOffset, double localOffset, std::function<void()> then);
    void buildTranscript(std::shared_ptr<SavedTracks> tracks,
                         std::function<void(std::optional<LorvanCore::MeetingTranscript>, std::string)> then);
    void runFinishingSteps(LorvanCore::MeetingTranscript transcript, LorvanCore::TranscriptionLanguage language,
                           bool withText, std::vector<MeetingProgress::Step> steps,
                           std::function<void(LorvanCore::MeetingTranscript)> then);
    // Waits on the timer service (off the main thread only).
    void pause(double seconds);
    void report(MeetingProgress::Step step, const std::vector<MeetingProgress::Step>& steps);
    void tearDown();
    void observePending();
    // Finishes a session the meeting no longer uses, so its database does not keep the meeting as
    // recording.
    static void abandon(std::shared_ptr<LiveMeetingPipeline> session);
    // Abandons a failed start's session, then removes the folder the start made when it holds no audio.
    void dropEmptyStart(std::shared_ptr<LiveMeetingPipeline> session, std::optional<std::filesystem::path> folder);
    // Removes the folders earlier starts left without audio and without a filed meeting.
    void removeEmptyStarts();

    Services s_;
    LorvanMeet::MeetingAppFinder finder_;
    std::shared_ptr<MeetingController*> self_;
    MeetingPublished model_;

    Date startedAt_;
    double sessionClock_ = 0;
    std::optional<std::filesystem::path> recordingDirectory_;
    // Where each track began as the session file holds it (remote, local).
    std::pair<double, double> savedTrackStarts_{0, 0};
    // When writing them last failed; cleared by a write that went through.
    std::optional<std::chrono::nanoseconds> trackStartsFailedAt_;
    std::string meetingTitle_ = "Meeting";
    platform::TimerHandle tickTimer_;
    std::shared_ptr<LiveMeetingPipeline> session_;
    LorvanCore::Published<LorvanCore::Vocabulary>::Connection vocabularyObserver_;
    platform::Signal<>::Connection pendingObserver_;
    std::optional<int32_t> tappedPID_;
    std::optional<std::string> meetingApp_;
    std::string tappedWindowTitle_;
    std::optional<std::string> tappedBundleID_;
    std::optional<std::string> lastCallSignals_;
    LorvanMeet::CallEndDetector callEnd_;
    std::optional<std::chrono::nanoseconds> lastCallAudioAt_;
    std::optional<std::chrono::nanoseconds> lastCallCheckAt_;
    std::shared_ptr<LorvanAudio::LiveEchoCanceller> liveEcho_;
    std::shared_ptr<LorvanAudio::TranscriptionAudioSink> transcriptionAudio_;
    // Counts the starts; a loaded speech engine whose start was stopped or replaced is dropped.
    std::uint64_t startGeneration_ = 0;
    // The capture warning a failing write covers, shown again once the writes go through.
    std::optional<std::string> coveredWarning_;
    std::shared_ptr<LorvanCore::MicrophoneTimeline> microphoneTimeline_;
    std::optional<LorvanAudio::AudioDevices::OutputRoute> outputRoute_;
    std::optional<std::chrono::nanoseconds> lastRouteCheckAt_;
    bool echoMarked_ = false;
    std::optional<std::string> autoStopWarning_;
    std::optional<std::chrono::nanoseconds> lastVoiceAt_;
    std::optional<std::chrono::nanoseconds> lastTurnAt_;
    std::optional<std::chrono::nanoseconds> recordingBeganAt_;
};

}  // namespace LorvanApp
