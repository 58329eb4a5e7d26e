/*
 * Drives a meeting recording from the request to start it up to the decision to stop it, and keeps
 * the published model that the screen shows. A start has two halves: begin() checks the
 * microphone, clears the last meeting's values and makes the folder, then beginRecording() wires
 * the live session and starts the recorders once the speech model has loaded or failed to load.
 * From then on a repeating tick publishes levels, raises and withdraws warnings, follows the call
 * and asks for a stop. Work that comes back from recorders, timers or workers goes through s_.post
 * and reaches the controller through a weak copy of self_, so it is dropped once the controller is
 * gone. Changes to model_ go through publish(), which signals listeners after each group of edits.
 */
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "LorvanApp/Controllers/Meetings/Recording/MeetingControllerSupport.h"
#include "LorvanCore/Live/MeetingAutoStop.h"
#include "LorvanCore/Prompts/MeetingSummaryEligibility.h"
#include "LorvanCore/Reading/MeetingInsight.h"
#include "LorvanCore/Reading/MeetingTimelineReader.h"
#include "LorvanCore/Recordings/MeetingRecovery.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Services/Log.h"
#include "audio/Echo/EchoCanceller.h"
#include "audio/Files/AudioFileReader.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/ProcessTree.h"
#include "platform/foundation/IgnoringFailure.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/UUID.h"

namespace LorvanApp {

using namespace LorvanCore;
using namespace std::chrono_literals;
using Kind = MeetingState::Kind;

namespace {

// A platform with no name of its own leaves the switch and takes the window's application name.
// That view points into the window, so a caller that keeps the name has to copy it, as start()
// does.
std::string_view platformAppName(const LorvanMeet::MeetingWindow& window) {
    using P = LorvanMeet::MeetingPlatform;
    switch (window.platform) {
        case P::googleMeet:
            return "Google Meet";
        case P::zoom:
            return "Zoom";
        case P::teams:
            return "Microsoft Teams";
        case P::webex:
            return "Webex";
        case P::slack:
            return "Slack";
        case P::discord:
            return "Discord";
        case P::other:
            break;
    }
    return window.appName;
}

// Keeps the fraction, so 1,500,000,000 ns becomes 1.5 and can be compared with limits given in
// seconds without being cut to whole ones.
double seconds(std::chrono::nanoseconds d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

// ---- Progress ----------------------------------------------------------------------------------

MeetingProgress::MeetingProgress(Step step, const std::vector<Step>& steps) : step(step) {
    auto at = std::find(steps.begin(), steps.end(), step);
    // Counts from 1, and a step that is not in the list also counts as 1. The third of three steps
    // gives 3 of 3, while a step looked up in an empty list gives 1 of 1, because the total is
    // never let below the number.
    number = at == steps.end() ? 1 : int(at - steps.begin()) + 1;
    total = std::max(number, int(steps.size()));
}

// Telling speakers apart and writing notes are steps only when there is a text model. Without one
// the list has a single entry, so the progress reads 1 of 1.
std::vector<MeetingProgress::Step> MeetingProgress::finishing(bool withTextModel) {
    if (withTextModel) return {Step::words, Step::speakers, Step::notes};
    return {Step::words};
}

std::string_view MeetingProgress::text(Step step) {
    switch (step) {
        case Step::words:
            return "Getting every word down…";
        case Step::speakers:
            return "Working out who said what…";
        case Step::notes:
            break;
    }
    return "Writing your notes…";
}

// ---- Construction ------------------------------------------------------------------------------

const char* MeetingController::silentCallWarning =
    "Nothing is being heard from the call itself — only your microphone is being recorded.";

// checkCaptureIsBeingHeard() compares the warning on screen with this text to know whether it may
// take it back, so the wording has to come out the same on each call.
std::string MeetingController::silentMicrophoneWarning() {
    return std::string(platform::PlatformWording::text(
        "The microphone is not being heard — every sample is silent. Check that Miravo has microphone access in "
        "System Settings › Privacy & Security › Microphone."));
}

// Optional hooks left empty get working defaults here, so later code calls them without a check.
// The desktop, clock, watcher and settings have no default and are used at once, so they must be
// set. Members are initialised in the order they are declared, so s_ has to be declared ahead of
// finder_ and startedAt_, which read from it.
MeetingController::MeetingController(Services services)
    : s_(std::move(services)),
      finder_(*s_.desktop),
      self_(std::make_shared<MeetingController*>(this)),
      startedAt_(s_.absolute->now()) {
    if (!s_.fileLog) s_.fileLog = [](std::string_view line) { Log::file(line); };
    if (!s_.dictationBusy) s_.dictationBusy = [] { return false; };
    if (!s_.readTrack)
        s_.readTrack = [](const std::filesystem::path& file) {
            return LorvanAudio::AudioFileReader::samples(file, 16000, 0, std::nullopt);
        };
    if (!s_.removeEcho)
        s_.removeEcho = [](std::vector<float>& microphone, const std::vector<float>& call) {
            return LorvanAudio::EchoCanceller::cancelInPlace(microphone, call).has_value();
        };
    if (!s_.makeLiveEcho) s_.makeLiveEcho = [] { return std::make_shared<LorvanAudio::LiveEchoCanceller>(); };
    if (!s_.readTranscript)
        s_.readTranscript = [](const std::shared_ptr<MeetingDatabase>& database, const TranscriptRequest& request) {
            return MeetingTimelineReader(database).transcript(request.id, request.title, request.startedAt,
                                                              request.localUserName, request.language, request.mode,
                                                              request.microphone.get(), request.vocabulary);
        };
    std::weak_ptr<MeetingController*> weak = self_;
    // The copy of dictationBusy is taken after its default was filled in above. Copied earlier it
    // could be an empty function, and calling one of those throws.
    s_.watcher->isSelfRecording = [weak, busy = s_.dictationBusy] {
        if (auto self = weak.lock()) {
            if ((*self)->isBusy()) return true;
        }
        return busy();
    };
    // This callback holds a plain this, which is why the destructor clears it. The window is
    // copied into the job because the start runs later, when the reference may no longer be valid.
    s_.watcher->onAccept = [this](const LorvanMeet::MeetingWindow& window) {
        later([window](MeetingController& c) { c.start(window); });
    };
    // The current value arrives at once on subscription; only later changes reach the session.
    auto first = std::make_shared<bool>(true);
    vocabularyObserver_ = s_.settings->vocabularyPublisher().subscribe([this, first](const Vocabulary& vocabulary) {
        // exchange() returns true on the first call and leaves false behind, so only that call is
        // skipped. The flag sits behind a shared pointer so that copies of the callback agree on
        // whether the first value has come.
        if (std::exchange(*first, false)) return;
        later([vocabulary](MeetingController& c) {
            if (c.session_) c.session_->setVocabulary(vocabulary);
        });
    });
}

// Self_ is taken down in two steps: the null tells anyone who already holds a locked copy that the
// controller is gone, and the reset makes later lock() calls fail. This is why the callbacks test
// both the locked pointer and what it points to.
MeetingController::~MeetingController() {
    tickTimer_.cancel();
    *self_ = nullptr;
    self_.reset();
    // The watcher can outlive the controller, so neither callback may keep leading back here. The
    // second one gets a function that answers false instead of being emptied, so it can still be
    // called.
    s_.watcher->onAccept = nullptr;
    s_.watcher->isSelfRecording = [] { return false; };
}

// Whether the controller still exists is tested when the job runs, not when it is queued, so a job
// overtaken by the destructor does nothing.
void MeetingController::later(std::function<void(MeetingController&)> job) {
    std::weak_ptr<MeetingController*> weak = self_;
    s_.post([weak, job = std::move(job)] {
        auto self = weak.lock();
        if (self && *self) job(**self);
    });
}

// Work runs through s_.spawn even if the controller goes away meanwhile, so it must not touch the
// controller; only the follow-up is dropped in that case. The post function is copied first
// because the worker cannot rely on s_ still being there. The closure is mutable so that the
// follow-up can be moved on into the second one.
void MeetingController::aside(std::function<void()> work, std::function<void()> then) {
    std::weak_ptr<MeetingController*> weak = self_;
    auto post = s_.post;
    s_.spawn([weak, post, work = std::move(work), then = std::move(then)]() mutable {
        work();
        post([weak, then = std::move(then)] {
            auto self = weak.lock();
            if (self && *self) then();
        });
    });
}

std::string printed(const MeetingState& state) {
    switch (state.kind) {
        case MeetingState::Kind::idle:
            return "idle";
        case MeetingState::Kind::searching:
            return "searching";
        case MeetingState::Kind::recording:
            return "recording(window: \"" + state.text + "\")";
        case MeetingState::Kind::processing:
            return "processing(\"" + state.text + "\")";
        case MeetingState::Kind::finished:
            return "finished(" + state.url.string() + ")";
        case MeetingState::Kind::error:
            return "error(\"" + state.text + "\")";
    }
    return {};
}

// One call gives one signal, sent after the whole change has been applied. Fields that belong
// together should be set in a single call, or listeners see a state in which only some of them
// have changed.
void MeetingController::publish(const std::function<void(MeetingPublished&)>& change) {
    change(model_);
    changed.emit();
}

void MeetingController::setState(MeetingState state) {
    publish([&](MeetingPublished& m) { m.state = std::move(state); });
}

void MeetingController::log(std::string_view line) const {
    s_.fileLog(line);
}

// Elapsed time and track positions are measured on this clock, while pauses, polling and quiet
// time use monotonicNow(). The two have different origins, so a value from one must not be
// subtracted from a value of the other.
double MeetingController::absoluteSeconds() const {
    return std::chrono::duration<double>(s_.absolute->now().time_since_epoch()).count();
}

std::chrono::nanoseconds MeetingController::monotonicNow() const {
    return s_.monotonic->now();
}

// Position within the microphone's own track, which begins startOffset() seconds after
// sessionClock_. At 12.5 s after the session clock, with an offset of 0.5 s, the result is 12000
// ms.
std::int64_t MeetingController::microphoneMs() const {
    return static_cast<std::int64_t>((absoluteSeconds() - sessionClock_ - s_.mic->startOffset()) * 1000);
}

// The folder name that begin() makes from a UUID doubles as the meeting's ID, and the live session
// is given the same one. A folder remembered from a recording that is no longer busy gives no ID.
std::optional<std::string> MeetingController::activeRecordingID() const {
    if (!isBusy() || !recordingDirectory_) return std::nullopt;
    return recordingDirectory_->filename().string();
}

bool MeetingController::separationLooksStuck() const {
    return MeetingInsight::separationLooksStuck(model_.liveTurns, model_.mode, model_.elapsed);
}

std::set<std::string> MeetingController::overlappingTurns() const {
    return MeetingInsight::overlapping(model_.liveTurns);
}

std::string MeetingController::displayName(const std::string& label) const {
    return MeetingTimelineReader::displayName(label, model_.speakerNames, s_.settings->localUserName(),
                                              s_.settings->language(), model_.mode);
}

// ---- Small operations --------------------------------------------------------------------------

void MeetingController::note(const std::string& text) {
    // Adds to an earlier message instead of replacing it: "A" followed by "B" reads "A B".
    publish([&](MeetingPublished& m) { m.summaryError = m.summaryError ? *m.summaryError + " " + text : text; });
}

void MeetingController::refreshMeetings() {
    std::vector<LorvanMeet::MeetingWindow> using_;
    for (auto& window : finder_.candidates(false))
        if (finder_.isUsingMicrophone(window.pid)) using_.push_back(window);
    publish([&](MeetingPublished& m) { m.availableMeetings = std::move(using_); });
}

void MeetingController::dictationBegan() {
    // Positions in the microphone track mean something only while recording: sessionClock_ is set
    // when a recording starts, and until then it still belongs to an earlier one.
    if (!isRecording() || !microphoneTimeline_) return;
    microphoneTimeline_->beginDictation(microphoneMs());
}

void MeetingController::dictationEnded() {
    if (!isRecording() || !microphoneTimeline_) return;
    microphoneTimeline_->endDictation(microphoneMs());
}

void MeetingController::refreshLive() {
    if (!session_) return;
    std::vector<LivePreview> previews;
    for (const auto& [track, preview] : session_->previews()) previews.push_back(preview);
    // Previews arrive grouped by track and are shown in the order they were spoken. The stable
    // sort keeps two that start at the same millisecond in their track order, so they do not swap
    // places between refreshes.
    std::stable_sort(previews.begin(), previews.end(),
                     [](const LivePreview& a, const LivePreview& b) { return a.startMs < b.startMs; });
    auto turns = session_->turns();
    // New or changed text counts as a sign of life for both the activity display and the silence
    // stop. The comparison must come before publish(), which moves the new values into the model
    // and would leave nothing to compare.
    if (turns != model_.liveTurns || previews != model_.livePreviews) lastTurnAt_ = monotonicNow();
    std::map<std::string, std::string> names;
    // Unread names show as the speakers' numbers until the next refresh reads them.
    platform::ignoringFailure([&] {
        if (const auto& database = session_->database()) names = database->labels();
    });
    publish([&](MeetingPublished& m) {
        m.livePreviews = std::move(previews);
        m.polishesLive = session_->polishes();
        m.liveTurns = std::move(turns);
        m.liveSpeakers = session_->speakers();
        m.liveState = session_->state();
        m.transcriptLagSeconds = session_->secondsBehind();
        m.speakerNames = std::move(names);
    });
}

void MeetingController::rename(const std::string& speaker, const std::string& name) {
    // The session stores the name (a storage failure is ignored there) and refreshes its turns.
    if (session_) session_->rename(speaker, name);
    // The names shown are read back from the session's database, so what appears is what labels()
    // returns and not the text passed in.
    refreshLive();
}

long MeetingController::words(const MeetingTranscript& transcript) {
    return MeetingSummaryEligibility::words(transcript);
}

// ---- Starting ----------------------------------------------------------------------------------

void MeetingController::start(const LorvanMeet::MeetingWindow& window) {
    log("meeting: recording " + window.appName + " (window \"" + window.title + "\")");
    tappedWindowTitle_ = window.title;
    // Two names travel separately. The window's application name labels the audio capture, while
    // the platform's name is kept as the meeting's application; for a call held in a browser these
    // differ.
    begin(newNoteTitle, MeetingMode::online, Tapping{window.pid, window.appName}, std::string(platformAppName(window)));
}

// Without a Tapping there is no call track, so the tick reports a remote level of zero and skips
// the checks that follow a call.
void MeetingController::startInPersonMeeting() {
    begin(newNoteTitle, MeetingMode::inPerson, std::nullopt, std::string(MeetingTranscript::inPerson));
}

// A call that is already going on takes precedence; only when none is found is the meeting taken
// to be in person.
void MeetingController::startMeeting() {
    if (auto call = finder_.callInProgress()) {
        start(*call);
        return;
    }
    startInPersonMeeting();
}

// First half of a start. It leaves the state at searching and returns while the speech model
// loads; beginRecording() continues from there, unless cancelStart() or a newer start has come in
// between.
void MeetingController::begin(const std::string& title, MeetingMode mode, std::optional<Tapping> tapping,
                              std::optional<std::string> app) {
    // Has to come before any of the resets below, which would otherwise wipe values that a running
    // meeting is using. A second start is dropped without a message.
    if (isBusy()) return;
    // Asked of the server's registry before anything is made: a meeting that cannot record says why and
    // leaves no folder behind. Every meeting records the microphone, a call's too.
    if (const auto problem = platform::microphoneProblem(platform::microphoneAccess(*s_.audio)); !problem.empty()) {
        log("meeting: cannot start: " + problem);
        Log::meet().error("Meeting not started: " + problem);
        publish([&](MeetingPublished& m) {
            m.state = MeetingState::error(std::string(cannotStart) + problem);
            m.captureWarning.reset();
            m.captureScopeNotice.reset();
        });
        return;
    }
    // A warning covered during the last meeting would otherwise be put back on screen by
    // checkRecordingIsSaved() when a failed write recovers in this one.
    coveredWarning_.reset();
    publish([&](MeetingPublished& m) {
        // The searching state is more than display: the callback that receives the speech model
        // goes on only if it still finds it.
        m.state = MeetingState::searching();
        m.summaryError.reset();
        m.speakerCount = 0;
        m.captureWarning.reset();
        m.captureScopeNotice.reset();
        if (tapping)
            m.captureScopeNotice = "Recording audio from " + tapping->appName +
                                   ", including other tabs or windows that play sound. Use a dedicated browser for the "
                                   "call, or mute other tabs.";
        m.mode = mode;
        m.title = title;
    });
    meetingApp_ = std::move(app);
    tappedPID_ = tapping ? std::optional(tapping->pid) : std::nullopt;
    tappedBundleID_.reset();
    if (tapping) {
        auto running = s_.desktop->application(tapping->pid);
        // An application without a bundle ID leaves this unset, and stopWhenCallIsOver() then
        // treats it as not being a browser.
        if (running && !running->bundleID.empty()) tappedBundleID_ = running->bundleID;
    }
    callEnd_ = {};
    // Call sound heard in an earlier meeting must not make this call count as audible, and with no
    // signals remembered the first check writes them to the log.
    lastCallAudioAt_.reset();
    lastCallSignals_.reset();
    // A new recording starts on a new timeline: echo marked on the last one says nothing about it.
    echoMarked_ = false;
    if (s_.settings->showWindowWhenRecording() && s_.showLiveMeeting) s_.showLiveMeeting();
    // Startedat_ is the date stored with the meeting. The monotonic time taken next to it is the
    // earliest point from which stopWhenNobodyIsLeft() counts silence.
    startedAt_ = s_.absolute->now();
    recordingBeganAt_ = monotonicNow();
    meetingTitle_ = title;

    const auto folder = s_.recordingsDirectory / platform::UUID::random().uuidString();
    try {
        std::filesystem::create_directories(folder);
        // Set before the save, so that if the save throws, beginFailed() knows which folder to
        // clear away.
        recordingDirectory_ = folder;
        RecordingSession{title, startedAt_, 0, 0, mode}.save(folder);
        // Mirrors the two offsets just written to the session file. keepTrackStartsSaved() writes
        // again only when the recorders report a different pair.
        savedTrackStarts_ = {0, 0};
        trackStartsFailedAt_.reset();
    } catch (const std::exception& error) {
        beginFailed(error);
        return;
    }
    outputRoute_.reset();
    // An in-person meeting has no call to play, so its route stays empty and the microphone
    // timeline begins as unknown.
    if (mode == MeetingMode::online) outputRoute_ = LorvanAudio::AudioDevices::defaultOutputRoute(*s_.audio);
    microphoneTimeline_ =
        std::make_shared<MicrophoneTimeline>(outputRoute_ ? outputRoute_->route : MicrophoneTimeline::Route::unknown);
    autoStopWarning_.reset();
    if (outputRoute_)
        log("meeting: the call plays on " + outputRoute_->name + " (" + std::string(rawValue(outputRoute_->route)) +
            ")");
    // The model loads, or downloads, for seconds: the start waits for it off the main thread, showing
    // that it is starting, and a stop meanwhile ends it.
    std::weak_ptr<MeetingController*> weak = self_;
    loadMeetingSpeech([weak, generation = ++startGeneration_, folder, mode, tapping](
                          std::shared_ptr<SegmentTranscribing> speech, std::exception_ptr error) {
        auto self = weak.lock();
        if (!self || !*self) return;
        auto& controller = **self;
        // Turns away a model that arrives for a start which is over. If this start took number 5
        // and cancelStart() raised the counter to 6, the callback still carries 5 and returns. The
        // number also tells two starts apart when the second is searching by the time the first
        // one's model arrives.
        if (controller.startGeneration_ != generation || controller.model_.state.kind != Kind::searching) return;
        controller.beginRecording(folder, mode, tapping, std::move(speech), error);
    });
}

// Second half of a start, with three outcomes for failure. Without a live session the meeting is
// still recorded, without the call track it goes on with a warning, but without the microphone the
// whole start is undone.
void MeetingController::beginRecording(const std::filesystem::path& folder, MeetingMode mode,
                                       std::optional<Tapping> tapping, std::shared_ptr<SegmentTranscribing> speech,
                                       std::exception_ptr speechError) {
    const std::string title = meetingTitle_;
    // Comes before the recorders start, so that their sample callbacks and rings are in place when
    // the first block arrives.
    startLiveSession(folder, mode, std::move(speech), speechError);

    // Both recorders are given this same value, which is what makes their start offsets
    // comparable. It is read after the live session has been built, so the time that took is not
    // counted as recording.
    sessionClock_ = absoluteSeconds();
    std::weak_ptr<MeetingController*> weak = self_;
    auto post = s_.post;
    s_.mic->setOnCaptureLost([weak, post](std::exception_ptr error) {
        post([weak, error] {
            auto self = weak.lock();
            if (self && *self) (*self)->captureFailed(error);
        });
    });
    s_.mic->setPreferredDeviceUID(s_.settings->preferredMicrophoneUID());
    s_.mic->setVoiceProcessingEnabled(false);
    try {
        // The microphone is the one track a meeting cannot do without, so a failure here ends the
        // start and the call is never tapped.
        s_.mic->startStreaming(folder / "local.wav", sessionClock_);
    } catch (const std::exception& error) {
        beginFailed(error);
        return;
    }
    if (tapping) {
        auto fileLog = s_.fileLog;
        // Installed before start(), so a failure soon after the capture begins is reported too.
        // The error is turned into text and logged at once; only the change to the model waits for
        // the post.
        s_.tap->setOnFailure([weak, post, fileLog](std::exception_ptr error) {
            auto text = describe(error);
            fileLog("meeting: capturing the call failed: " + text);
            post([weak, text] {
                auto self = weak.lock();
                if (self && *self) (*self)->publish([&](MeetingPublished& m) { m.captureWarning = text; });
            });
        });
        try {
            s_.tap->start({tapping->pid}, tapping->appName, sessionClock_, folder / "remote.wav");
        } catch (const std::exception& error) {
            // Not fatal: the microphone is already running, so the meeting goes on with one track
            // and the screen says so.
            publish([&](MeetingPublished& m) {
                m.captureWarning = std::string("Only your microphone is being recorded: ") + error.what();
            });
            Log::meet().error(std::string("Tap unavailable, recording the microphone only: ") + error.what());
        }
    }
    // Set only after the recorders have been started, since dictation marks, captureFailed() and
    // the checks in the tick do nothing in any other state.
    setState(MeetingState::recording(title));
    startTicking();
    Log::meet().info("Meeting recording started (" + std::string(rawValue(mode)) + "): " + title);
}

// Can be reached from either half of a start, so each part may or may not exist yet. Taking
// session_ and recordingDirectory_ out with exchange() leaves the members empty while the cleanup
// goes on by itself.
void MeetingController::beginFailed(const std::exception& error) {
    tickTimer_.cancel();
    tickTimer_ = {};
    s_.tap->stop();
    s_.mic->stopStreaming();
    // Closed only after the microphone has stopped, because the microphone's blocks are what is
    // appended to it.
    if (transcriptionAudio_) transcriptionAudio_->close();
    transcriptionAudio_.reset();
    s_.mic->setOnSamples({});
    s_.mic->setRing(nullptr);
    s_.tap->setOnSamples({});
    s_.tap->setRing(nullptr);
    // A session made before the failure has entered the meeting as recording: finishing it marks the
    // meeting complete, so the next launch does not offer an empty meeting as interrupted. Nothing was
    // recorded: the folder goes once the session has let go of it (kept if it holds any audio).
    dropEmptyStart(std::exchange(session_, nullptr), std::exchange(recordingDirectory_, std::nullopt));
    liveEcho_.reset();
    microphoneTimeline_.reset();
    setState(MeetingState::error(error.what()));
}

void MeetingController::captureFailed(std::exception_ptr error) {
    // A loss reported when the recording is already over has nothing left to stop, and would only
    // put an early-stop message on a meeting that ended normally.
    if (!isRecording()) return;
    auto text = describe(error);
    Log::meet().error("Capture failed: " + text);
    log("meeting: capture failed (" + text + "); stopping and keeping what was recorded");
    // The live page says why while what was recorded is saved and transcribed.
    publish([&](MeetingPublished& m) { m.captureWarning = "Recording stopped early: " + text; });
    // The follow-up depends on how the stop ended. An error keeps its own text after this message,
    // a finished meeting stays finished and gets the message as a note, and anything else becomes
    // an error. If the stop fails with "X", the screen reads "Recording stopped early: " with the
    // reason, then "X".
    stop([this, message = "Recording stopped early: " + text] {
        if (model_.state.kind == Kind::error) {
            setState(MeetingState::error(message + " " + model_.state.text));
        } else if (model_.state.kind == Kind::finished) {
            note(message);
        } else {
            setState(MeetingState::error(message));
        }
    });
}

// ---- Live session ------------------------------------------------------------------------------

void MeetingController::loadMeetingSpeech(
    std::function<void(std::shared_ptr<SegmentTranscribing>, std::exception_ptr)> then) {
    // The settings are read here, on the main thread; the loading itself runs on the worker.
    auto& settings = *s_.settings;
    const bool parakeet = settings.meetingModelRaw() == AppSettings::parakeetModelID;
    // The closure owns copies of everything it needs, so the worker touches neither the settings
    // nor the controller.
    auto work = [speech = s_.speech, parakeet, code = LorvanCore::TranscriptionLanguages::whisperCode(settings.language()),
                 model = settings.modelURL(settings.effectiveMeetingModelFile()), language = settings.language(),
                 vocabulary = settings.vocabulary(), fileLog = s_.fileLog, post = s_.post,
                 then = std::move(then)]() mutable {
        std::shared_ptr<SegmentTranscribing> engine;
        std::exception_ptr error;
        // Parakeet is tried only when it is the chosen model, and a failure there is merely logged
        // because Whisper comes next. The error handed on is therefore Whisper's, and is set only
        // if that load throws.
        if (parakeet) {
            try {
                engine = speech.parakeet(code);
            } catch (...) {
                if (fileLog) fileLog("Parakeet unavailable, meeting uses Whisper: " + describe(std::current_exception()));
            }
        }
        if (!engine) {
            try {
                engine = speech.whisper(model, language, vocabulary);
            } catch (...) {
                error = std::current_exception();
            }
        }
        // Unlike later(), this does not test whether the controller still exists, so the function
        // passed in has to do it, as the one in begin() does.
        post([then = std::move(then), engine = std::move(engine), error]() mutable { then(std::move(engine), error); });
    };
    s_.spawn(std::move(work));
}

// A stop while the start waits for its speech model: nothing was recorded yet, so the meeting is
// dropped with the folder the start made for it.
void MeetingController::cancelStart() {
    // Raising the counter makes the load that is still running stale. It cannot be called back,
    // but its result is ignored when it arrives.
    ++startGeneration_;
    log("meeting: stopped while starting; nothing was recorded");
    if (recordingDirectory_) {
        std::error_code ignored;
        // This file has to go first, because remove() deletes a directory only when it is empty.
        // Anything else found in the folder therefore keeps it in place, and with an error code
        // supplied a failure does not throw.
        std::filesystem::remove(*recordingDirectory_ / "session.json", ignored);
        std::filesystem::remove(*recordingDirectory_, ignored);  // only when empty
        recordingDirectory_.reset();
    }
    microphoneTimeline_.reset();
    setState(MeetingState::idle());
}

// Null means the live session runs without a text model. That happens when no summary backend is
// chosen, when the endpoint reports a problem, or when no factory was supplied.
std::shared_ptr<MeetingTextModel> MeetingController::liveTextModel() {
    auto& settings = *s_.settings;
    if (settings.summaryBackend() == SummaryBackend::none) return nullptr;
    auto endpoint = settings.textEndpoint();
    if (endpoint.problem() || !s_.liveTextModel) return nullptr;
    std::string token;
    if (s_.credential) token = s_.credential(endpoint.credentialAccount()).value_or("");
    return s_.liveTextModel(endpoint, token);
}

// Either everything is wired up and session_ is set, or the catch block undoes the wiring and
// session_ stays null. No exception from the setup reaches the caller, so other methods must test
// session_ before using it.
void MeetingController::startLiveSession(const std::filesystem::path& directory, MeetingMode mode,
                                         std::shared_ptr<SegmentTranscribing> speech, std::exception_ptr speechError) {
    lastVoiceAt_.reset();
    lastTurnAt_.reset();
    publish([](MeetingPublished& m) {
        m.activity = {};
        m.livePreviews.clear();
        m.liveTurns.clear();
        m.liveSpeakers.clear();
        m.liveState.clear();
        m.speakerNames.clear();
    });
    // Declared outside the try so that the catch block can still finish a session that was made
    // before a later step threw.
    std::shared_ptr<LiveMeetingPipeline> made;
    try {
        // A model that failed to load is thrown again here, so it takes the same way out as a
        // session that could not be made.
        if (speechError) std::rethrow_exception(speechError);
        auto transcriber = std::move(speech);
        LiveMeetingSetup request{directory,
                                 directory.filename().string(),
                                 meetingTitle_,
                                 startedAt_,
                                 s_.settings->localUserName(),
                                 std::move(transcriber),
                                 s_.settings->language(),
                                 liveTextModel(),
                                 mode,
                                 liveConfiguration(),
                                 directory / "local-transcription.wav",
                                 microphoneTimeline_,
                                 s_.settings->vocabulary()};
        made = s_.makeSession(request);
        auto sink = std::make_shared<LorvanAudio::TranscriptionAudioSink>(made->localRing(),
                                                                          directory / "local-transcription.wav");
        transcriptionAudio_ = sink;
        std::weak_ptr<MeetingController*> weak = self_;
        auto post = s_.post;
        made->setOnChange([weak] {
            auto self = weak.lock();
            if (self && *self) (*self)->refreshLive();
        });
        // The session's local ring was handed to the sink, which receives the echo-cleaned blocks.
        // The microphone gets no ring of its own, so its raw audio does not go there as well.
        s_.mic->setRing(nullptr);
        std::weak_ptr<LiveMeetingPipeline> weakSession = made;
        std::shared_ptr<LorvanAudio::LiveEchoCanceller> echo;
        // Each recorder knows where its track begins from its first block on (and may move it earlier
        // as later blocks show the first came late): the session hears it with every block, so each
        // track's segments lie on the meeting's timeline.
        if (mode == MeetingMode::online) {
            echo = s_.makeLiveEcho();
            s_.tap->setRing(made->remoteRing());
            // The callback is stored in the recorder itself, so it refers to the recorder weakly;
            // a strong reference would form a cycle and the recorder would never be freed. The
            // canceller is held strongly because both callbacks share it.
            s_.tap->setOnSamples([echo, weakSession, tap = std::weak_ptr(s_.tap)](const std::vector<float>& block) {
                // Comes before the session is looked up, so the canceller keeps its reference of
                // the call even for blocks that arrive after the session has gone.
                echo->pushReference(block);
                auto session = weakSession.lock();
                if (!session) return;
                if (auto recorder = tap.lock()) session->placeTrack(AudioTrack::systemAudio, recorder->startOffset());
                session->ingest(block, AudioTrack::systemAudio);
            });
        }
        s_.mic->setOnSamples([echo, sink, weakSession, mic = std::weak_ptr(s_.mic)](const std::vector<float>& block) {
            // In person there is no canceller and the block passes through unchanged. The
            // canceller's result may be empty; that is kept from the sink, while the session is
            // still told the track's position and given the block.
            auto cleaned = echo ? echo->process(block) : block;
            if (!cleaned.empty()) sink->append(cleaned);
            auto session = weakSession.lock();
            if (!session) return;
            if (auto recorder = mic.lock()) session->placeTrack(AudioTrack::microphone, recorder->startOffset());
            session->ingest(cleaned, AudioTrack::microphone);
        });
        liveEcho_ = echo;
        // Assigned last, so an exception in the wiring above never leaves a partly connected
        // session where the tick would find it.
        session_ = made;
    } catch (...) {
        Log::meet().error("Live transcription unavailable, falling back to processing at the end: " +
                          describe(std::current_exception()));
        // A session already made has entered the meeting as recording; it is finished in the background
        // so the meeting does not come back as interrupted.
        abandon(made);
        transcriptionAudio_.reset();
        session_.reset();
        // The previous meeting's canceller must not answer for this one in the tick and at the stop.
        liveEcho_.reset();
        // The sample callbacks hold the sink and the canceller, so removing them also lets go of
        // both.
        s_.mic->setOnSamples({});
        s_.mic->setRing(nullptr);
        s_.tap->setOnSamples({});
        s_.tap->setRing(nullptr);
    }
}

// The completion handler carries a reference to the session, which keeps it alive until finish()
// has called back although no member points to it any more.
void MeetingController::abandon(std::shared_ptr<LiveMeetingPipeline> session) {
    if (!session) return;
    auto keep = session;
    session->finish([keep] {});
}

void MeetingController::dropEmptyStart(std::shared_ptr<LiveMeetingPipeline> session,
                                       std::optional<std::filesystem::path> folder) {
    // The emptiness test is made when this runs, after the session has finished, and not when the
    // failure was noticed. It captures copies and no controller, so the folder is cleared even if
    // the controller has gone by then.
    auto drop = [folder, log = s_.fileLog] {
        if (!folder || !MeetingRecovery::isEmptyStart(*folder, &LorvanAudio::AudioFileReader::trackDuration)) return;
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        log("meeting: the start recorded nothing; removed " + folder->filename().string());
    };
    if (!session) return drop();
    auto keep = session;
    session->finish([keep, drop] { drop(); });
}

void MeetingController::removeEmptyStarts() {
    const auto empty = MeetingRecovery::emptyStarts(s_.recordingsDirectory, &LorvanAudio::AudioFileReader::trackDuration);
    // Leaves before the transcripts are loaded, so a launch with nothing to clear does not pay for
    // reading them.
    if (empty.empty()) return;
    // A filed meeting whose audio went to the bucket (and left this computer) keeps its folder.
    std::set<std::string> filed;
    try {
        TranscriptStore store(s_.transcriptsDirectory);
        store.reload();
        for (const auto& stored : store.transcripts()) {
            // A stored meeting may carry one ID in the store and another in its transcript. Either
            // can be the folder's name, so both protect it.
            filed.insert(stored.id);
            if (stored.transcript.id) filed.insert(*stored.transcript.id);
        }
    } catch (const std::exception& error) {
        log(std::string("meeting: leftover starts kept, the transcripts did not read: ") + error.what());
        // Without the list of filed meetings there is no telling which folders must stay, so none
        // is removed.
        return;
    }
    for (const auto& folder : empty) {
        const auto id = folder.filename().string();
        // A meeting that is just starting also has a folder without audio, so the current one is
        // left out. When there is no current folder the comparison is false and excludes nothing.
        if (filed.contains(id) || folder == recordingDirectory_) continue;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        log("meeting: removed " + id + ", which an earlier start left without audio" +
            (ec ? " (not all of it: " + ec.message() + ")" : std::string()));
    }
}

// ---- The tick ----------------------------------------------------------------------------------

void MeetingController::startTicking() {
    std::weak_ptr<MeetingController*> weak = self_;
    auto post = s_.post;
    // Fires every 100 ms and only posts the tick. Cancelling the timer does not take back a tick
    // already posted, which is one reason the recording checks test the state themselves.
    tickTimer_ = s_.timers->scheduleRepeating(std::chrono::milliseconds(100), [weak, post] {
        post([weak] {
            auto self = weak.lock();
            if (self && *self) (*self)->tick();
        });
    });
}

// The order matters. Elapsed time and levels are published first because later steps read them
// from the model. The check for failed writes precedes the silence checks, which leave an existing
// warning alone, so the more serious message gets the place. The automatic stops come last.
void MeetingController::tick() {
    const bool online = model_.mode == MeetingMode::online;
    publish([&](MeetingPublished& m) {
        m.elapsed = absoluteSeconds() - sessionClock_;
        m.inputLevel = s_.mic->currentLevel();
        m.remoteLevel = online ? s_.tap->currentLevel() : 0;
    });
    updateActivity();
    checkRecordingIsSaved();
    keepTrackStartsSaved();
    checkCaptureIsBeingHeard();
    followOutputRoute();
    stopWhenCallIsOver();
    stopWhenNobodyIsLeft();
}

void MeetingController::updateActivity() {
    const auto now = monotonicNow();
    // The time is refreshed on every tick at or above the level, so it marks the last moment a
    // voice was heard and not the beginning of the speech.
    if (heardLevel() >= voiceLevel) lastVoiceAt_ = now;
    auto activity = LiveActivity::resolve(now, lastVoiceAt_, lastTurnAt_, model_.transcriptLagSeconds);
    if (activity != model_.activity) publish([&](MeetingPublished& m) { m.activity = activity; });
}

// A track that cannot be written (a full disk) loses the meeting while it seems to record: said
// before any other capture warning, and taken back once the writes go through again.
void MeetingController::checkRecordingIsSaved() {
    if (!isRecording()) return;
    auto failure = s_.mic->writeFailure();
    if (!failure && model_.mode == MeetingMode::online) failure = s_.tap->writeFailure();
    if (!failure && transcriptionAudio_) failure = transcriptionAudio_->writer().failingWrite();
    // Recognised by its opening words only, since the reason that follows them can change while
    // the failure lasts.
    const bool shown = model_.captureWarning && model_.captureWarning->starts_with(unsavedRecordingWarning);
    if (!failure) {
        if (shown) publish([&](MeetingPublished& m) { m.captureWarning = std::exchange(coveredWarning_, {}); });
        return;
    }
    const std::string text = std::string(unsavedRecordingWarning) + failure->reason();
    if (model_.captureWarning == text) return;
    if (!shown) {
        log("meeting: " + failure->logDescription() + "; the recording is not being saved");
        // Saved only when the failure first appears. If warning "X" is showing when the disk
        // fills, "X" is kept here; a later change of reason finds the failure already shown and
        // leaves "X" alone, and once writes succeed "X" returns. Saving each time would replace it
        // with the failure text.
        coveredWarning_ = model_.captureWarning;
    }
    publish([&](MeetingPublished& m) { m.captureWarning = text; });
}

// A meeting cut off before its stop is recovered from its session file: it must already say where
// each track began, or the recovered tracks are laid side by side from zero.
void MeetingController::keepTrackStartsSaved() {
    if (!isRecording() || !recordingDirectory_) return;
    const std::pair starts{model_.mode == MeetingMode::online ? s_.tap->startOffset() : 0.0, s_.mic->startOffset()};
    // The pair is copied, not calculated, so comparing for exact equality works. With {0, 0} saved
    // and a microphone offset of 0.25, the file is written once and then left alone until an
    // offset moves again.
    if (starts == savedTrackStarts_) return;
    // A write that failed (a full disk) is tried again after a pause, not at every tick; a disk that
    // stays full is reported by the recording's own check.
    const auto now = monotonicNow();
    if (trackStartsFailedAt_ && seconds(now - *trackStartsFailedAt_) < trackStartsRetrySeconds) return;
    try {
        saveTrackStarts(starts.first, starts.second);
        trackStartsFailedAt_.reset();
    } catch (const std::exception&) {
        trackStartsFailedAt_ = now;
    }
}

// The remembered pair changes only after the save has returned, so a save that throws leaves the
// difference in place and a later tick tries again. Callers must have checked that there is a
// recording folder.
void MeetingController::saveTrackStarts(double remoteOffset, double localOffset) {
    RecordingSession{meetingTitle_, startedAt_, remoteOffset, localOffset, model_.mode}.save(*recordingDirectory_);
    savedTrackStarts_ = {remoteOffset, localOffset};
}

void MeetingController::checkCaptureIsBeingHeard() {
    if (!isRecording()) return;
    const auto microphoneText = silentMicrophoneWarning();
    if (s_.mic->isDigitallySilent(silentMicrophoneAfter)) {
        // One warning is shown at a time and the first one stays. This also keeps the silence from
        // being logged again on each tick.
        if (model_.captureWarning) return;
        publish([&](MeetingPublished& m) { m.captureWarning = microphoneText; });
        Log::meet().error("Microphone delivered only zeroes after 8.000000s");
        return;
    }
    // Takes back only its own message; a warning raised by another check remains.
    if (model_.captureWarning == microphoneText) publish([](MeetingPublished& m) { m.captureWarning.reset(); });
    if (model_.mode == MeetingMode::inPerson) return;
    if (s_.tap->isSilent(silentCallAfter)) {
        if (model_.captureWarning) return;
        publish([](MeetingPublished& m) { m.captureWarning = silentCallWarning; });
        Log::meet().error("Tap has delivered no audio after 45.000000s");
        return;
    }
    // No longer being silent is not enough here: at least one frame must have arrived from the
    // call before the warning goes away.
    if (s_.tap->frameCount() >= 1 && model_.captureWarning == silentCallWarning)
        publish([](MeetingPublished& m) { m.captureWarning.reset(); });
}

void MeetingController::followOutputRoute() {
    if (!isRecording() || model_.mode != MeetingMode::online || !microphoneTimeline_) return;
    // Echo found while the call plays on headphones contradicts what the route suggests. It is
    // believed only once a delay has been measured and enough decibels are being removed, and it
    // is marked once for each output, since a change of output clears the flag below.
    if (liveEcho_ && liveEcho_->measuredDelaySamples() && liveEcho_->erleDB() >= echoHeardDB &&
        microphoneTimeline_->route() == MicrophoneTimeline::Route::headphones && !echoMarked_) {
        echoMarked_ = true;
        microphoneTimeline_->markEchoHeard();
        char decibels[32];
        std::snprintf(decibels, sizeof decibels, "%.1f", liveEcho_->erleDB());
        log(std::string("meeting: the microphone hears the call (") + decibels + " dB removed) although it plays on " +
            (outputRoute_ ? outputRoute_->name : std::string("headphones")) + "; echo filters stay on");
    }
    const auto now = monotonicNow();
    // Limits only the look-up of the output device; the echo test above runs on every tick.
    if (lastRouteCheckAt_ && seconds(now - *lastRouteCheckAt_) < routePollSeconds) return;
    lastRouteCheckAt_ = now;
    auto route = LorvanAudio::AudioDevices::defaultOutputRoute(*s_.audio);
    // When no output can be read the last known one stays in force, so a brief gap does not count
    // as a move.
    if (!route) return;
    if (outputRoute_ && outputRoute_->uid == route->uid) return;
    log("meeting: the call moved from " + (outputRoute_ ? outputRoute_->name : std::string("an unknown output")) +
        " to " + route->name + " (" + std::string(rawValue(route->route)) + "); the echo canceller starts over");
    outputRoute_ = route;
    echoMarked_ = false;
    // The change is stamped with a position in the microphone track, like the dictation marks, so
    // it takes effect from this point of the recording.
    microphoneTimeline_->setRoute(route->route, microphoneMs());
    // The path from speaker to microphone is different for each output, so what the canceller
    // learned about the old one does not fit the new one.
    if (liveEcho_) liveEcho_->restart();
}

// ---- Automatic stop ----------------------------------------------------------------------------

void MeetingController::requestStop() {
    // Posted and not called directly, because the tick that asks for the stop still has checks to
    // run after it.
    later([](MeetingController& c) { c.stop(); });
}

void MeetingController::stopWhenCallIsOver() {
    if (!isRecording() || model_.mode != MeetingMode::online || !tappedPID_) return;
    const auto now = monotonicNow();
    // Noted on every tick, ahead of the limit on how often the rest runs, so a short sound between
    // two full checks still counts as call audio.
    if (model_.remoteLevel > callAudioLevel) lastCallAudioAt_ = now;
    if (lastCallCheckAt_ && seconds(now - *lastCallCheckAt_) < callCheckSeconds) return;
    lastCallCheckAt_ = now;
    const bool audible = lastCallAudioAt_ && seconds(now - *lastCallAudioAt_) < callAudibleSeconds;
    const int32_t pid = *tappedPID_;
    const bool windowClosed = finder_.windowClosed(tappedWindowTitle_, pid);
    const bool quit = finder_.hasQuit(pid);
    const bool browser = tappedBundleID_ && LorvanMeet::MeetingAppFinder::isBrowser(
                                                platform::ProcessTree::browserPrefix(*tappedBundleID_));
    // The detector takes system clock times, but the value comes from the monotonic clock, so it
    // is no real date and only differences between observations mean anything. The explicit cast
    // is needed where the system clock ticks more coarsely than nanoseconds.
    const LorvanMeet::CallEndDetector::Time detectorNow{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(now)};
    // For a browser, a closed window or an ended process need not end the call, which may have
    // moved to another window. If a successor is found it is followed, and only otherwise do the
    // signals below decide.
    if (browser && (windowClosed || quit)) {
        if (auto next = finder_.successor(*tappedBundleID_, pid)) {
            log("meeting: the call moved from " + s_.tap->appNameForLog() + " to " + next->appName +
                (next->title.empty() ? std::string() : " (window \"" + next->title + "\")") + "; following it");
            tappedPID_ = next->pid;
            if (auto running = s_.desktop->application(next->pid); running && !running->bundleID.empty())
                tappedBundleID_ = running->bundleID;
            tappedWindowTitle_ = next->title;
            // Must come after the log line above, which still asks the tap for the old
            // application's name.
            s_.tap->retarget({next->pid}, next->appName);
            callEnd_ = {};
            // Gives the fresh detector a first observation of a call in use, so evidence against
            // the old process does not count towards ending the new one. Whether the successor
            // plays audio is not known yet and is passed as such.
            callEnd_.observe(true, audible, false, false, std::nullopt, detectorNow);
            return;
        }
    }
    const bool usesMicrophone = finder_.isUsingMicrophone(pid);
    const bool playsAudio = finder_.isPlayingAudio(pid);
    std::string signals = std::string("microphone ") + (usesMicrophone ? "held" : "free") + ", output " +
                          (playsAudio ? "running" : "stopped") + ", " + (audible ? "audible" : "silent") +
                          (windowClosed ? ", window gone" : "") + (quit ? ", quit" : "");
    // Logged only when something changes. A free microphone, a stopped output, no sound and a
    // closed window read "microphone free, output stopped, silent, window gone".
    if (signals != lastCallSignals_) {
        lastCallSignals_ = signals;
        log("meeting: call " + signals);
    }
    // A browser that quits is reported only as a window that has gone. For any other application
    // the quit is also passed on by itself, as the stronger sign.
    if (!callEnd_.observe(usesMicrophone, audible, windowClosed || quit, quit && !browser, playsAudio, detectorNow))
        return;
    const char* reason = quit         ? "quit"
                         : playsAudio ? "released the microphone and went silent"
                                      : "holds neither the microphone nor an output";
    log(std::string("meeting: the call is over (its application ") + reason +
        (windowClosed && !quit ? ", and its window is closed" : "") + "); stopping the recording");
    requestStop();
}

void MeetingController::stopWhenNobodyIsLeft() {
    if (!isRecording()) return;
    const auto now = monotonicNow();
    // The quiet time counts from this recording's own start at the earliest.
    auto lastSign = recordingBeganAt_.value_or(now);
    // Silence counts from the latest sign of life. With a start at 0 s, a voice at 600 s and new
    // text at 620 s, the time 1000 s gives 380 s of quiet, which passes a limit of 5 minutes, or
    // 300 s.
    if (lastVoiceAt_) lastSign = std::max(lastSign, *lastVoiceAt_);
    if (lastTurnAt_) lastSign = std::max(lastSign, *lastTurnAt_);
    const double quietFor = seconds(now - lastSign);
    const auto minutes = s_.settings->meetingSilenceStopMinutes();
    std::optional<double> limit;
    // A setting below one minute turns off the stop for silence; the longest length still applies.
    if (minutes >= 1) limit = double(minutes) * 60;
    if (model_.elapsed >= MeetingAutoStop::maximumLength) {
        log("meeting: the recording reached its longest length; stopping it");
        clearAutoStopWarning();
        requestStop();
        return;
    }
    if (limit && quietFor >= *limit) {
        log("meeting: nobody heard for " + std::to_string(static_cast<long long>(*limit / 60)) +
            " minutes; stopping the recording");
        clearAutoStopWarning();
        requestStop();
        return;
    }
    auto warning = MeetingAutoStop::warning(model_.elapsed, quietFor, limit, MeetingAutoStop::maximumLength);
    if (!warning) {
        clearAutoStopWarning();
        return;
    }
    // A warning from another check is left alone; only this method's own text may be replaced. If
    // it has shown nothing yet, any warning present counts as foreign.
    if (model_.captureWarning && model_.captureWarning != autoStopWarning_) return;
    autoStopWarning_ = warning;
    if (model_.captureWarning != warning) publish([&](MeetingPublished& m) { m.captureWarning = warning; });
}

// Removes the warning only if it is still the one on screen, but forgets it in either case, so the
// next one starts afresh.
void MeetingController::clearAutoStopWarning() {
    if (autoStopWarning_ && model_.captureWarning == autoStopWarning_)
        publish([](MeetingPublished& m) { m.captureWarning.reset(); });
    autoStopWarning_.reset();
}

// ---- Watching for calls ------------------------------------------------------------------------

void MeetingController::startWatching() {
    // With detection turned off neither the watcher nor the prompt is connected, and the list of
    // available meetings is not filled from here.
    if (!s_.settings->autoDetectMeetings()) return;
    s_.watcher->start();
    observePending();
    later([](MeetingController& c) { c.refreshMeetings(); });
}

void MeetingController::stopWatching() {
    s_.watcher->stop();
    s_.prompt->hide();
    pendingObserver_.disconnect();
    publish([](MeetingPublished& m) { m.availableMeetings.clear(); });
}

void MeetingController::observePending() {
    auto deliver = [](MeetingController& c) {
        c.later([](MeetingController& c) { c.refreshMeetings(); });
        // Read when the job runs and not when the signal came, so after several quick changes the
        // prompt shows the latest call and not an outdated one.
        const auto& pending = c.s_.watcher->pending();
        if (!pending) {
            c.s_.prompt->hide();
            return;
        }
        if (c.isRecording()) return;
        std::weak_ptr<MeetingController*> weak = c.self_;
        c.s_.prompt->show(
            *pending,
            [weak] {
                // The prompt may keep its buttons' callbacks longer than the controller lives,
                // hence the weak reference. Accepting goes to the watcher, whose onAccept then
                // leads back to start().
                auto self = weak.lock();
                if (self && *self) (*self)->s_.watcher->accept();
            },
            [weak] {
                auto self = weak.lock();
                if (self && *self) (*self)->s_.watcher->dismiss();
            });
    };
    pendingObserver_ = s_.watcher->pendingChanged.connect([this, deliver] { later(deliver); });
    // The connection reports only later changes, so a call that is already pending is delivered
    // once here.
    later(deliver);
}

}  // namespace LorvanApp
