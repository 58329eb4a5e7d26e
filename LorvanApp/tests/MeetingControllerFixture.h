/*
 * Puts a real meeting controller, microphone recorder and process tap over fakes and lets a test
 * drive them by hand. Jobs that the controller posts wait in `posted` until drain(); run() hands
 * out sound, moves the virtual clock and drains, step by step. Many of the controller's services
 * are lambdas that note what they were asked for and answer or throw as the fixture's fields say,
 * so a test sets those fields first, acts, and then reads the notes. make() builds the controller
 * from all this and can be called again; the members it points to must outlive it, which the
 * destructor sees to.
 */
#pragma once
// The meeting controller over the fake sound server, the fake desktop, a scripted live session and
// virtual time: the fixture its tests and the tests of what follows it share.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanCore/Prompts/MeetingTitleRules.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Services/Deadline.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "audio/Echo/EchoCanceller.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "meet/testing/FakeMeetingDesktop.h"
#include "platform/audio/testing/FakeAudioBackend.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/SmallDisk.h"

using namespace LorvanApp;
using namespace LorvanCore;
using namespace std::chrono_literals;

namespace {

const platform::CaptureFormat kHardware{48000, 1};

inline std::vector<float> tone(std::size_t frames, float amplitude) {
    std::vector<float> out(frames);
    // 0.0576 radians a frame at 48000 frames a second is about 440 Hz.
    for (std::size_t i = 0; i < frames; ++i) out[i] = amplitude * float(std::sin(0.0576 * double(i)));
    return out;
}

// A live session that records what reaches it and answers with scripted turns once finished.
class ScriptedSession final : public LiveMeetingPipeline {
public:
    explicit ScriptedSession(const LiveMeetingSetup& setup)
        : db(std::make_shared<MeetingDatabase>(setup.directory, setup.meetingID)), timeline(setup.microphone) {}

    // Handed out through localRing() and remoteRing(); ingest() puts nothing into them.
    std::shared_ptr<LorvanAudio::AudioRingBuffer> local = std::make_shared<LorvanAudio::AudioRingBuffer>(60.0, 16000.0);
    std::shared_ptr<LorvanAudio::AudioRingBuffer> remote =
        std::make_shared<LorvanAudio::AudioRingBuffer>(60.0, 16000.0);
    std::shared_ptr<MeetingDatabase> db;
    std::shared_ptr<MicrophoneTimeline> timeline;
    std::vector<TurnRecord> scriptedTurns;
    // Empty until finish() or resumeAfterCrash() copies the scripted turns here, so turns() shows
    // nothing while the meeting records.
    std::vector<TurnRecord> published;
    // Guards `received` and `placed`; the other fields are used without a lock.
    std::mutex mutex;
    std::vector<std::pair<std::size_t, AudioTrack>> received;
    int finished = 0;
    std::optional<std::int64_t> resumedWith;
    std::vector<std::string> noSpeakers;
    std::vector<MeetingStateItem> noState;
    std::map<AudioTrack, LivePreview> noPreviews;

    void ingest(std::span<const float> samples, AudioTrack track) override {
        std::lock_guard lock(mutex);
        received.emplace_back(samples.size(), track);
    }
    std::map<AudioTrack, double> placed;
    void placeTrack(AudioTrack track, double startOffsetSeconds) override {
        std::lock_guard lock(mutex);
        placed[track] = startOffsetSeconds;
    }
    void finish(std::function<void()> done) override {
        ++finished;
        // The turns are published before done() runs, as the callback may read them at once. It is
        // called inside finish(), so no time passes in between.
        published = scriptedTurns;
        done();
    }
    void resumeAfterCrash(std::int64_t availableMs, std::function<void()> done) override {
        resumedWith = availableMs;
        published = scriptedTurns;
        done();
    }
    int vocabularyChanges = 0;
    Vocabulary vocabulary;
    void setVocabulary(const Vocabulary& v) override {
        ++vocabularyChanges;
        vocabulary = v;
    }
    void rename(const std::string&, const std::string&) override {}
    // The callback is dropped: this session does not announce changes by itself.
    void setOnChange(std::function<void()>) override {}
    std::optional<std::string> refusedCompletion;
    std::optional<std::string> completionError() const override { return refusedCompletion; }
    const std::vector<TurnRecord>& turns() const override { return published; }
    const std::vector<std::string>& speakers() const override { return noSpeakers; }
    double secondsBehind() const override { return 0; }
    const std::vector<MeetingStateItem>& state() const override { return noState; }
    const std::map<AudioTrack, LivePreview>& previews() const override { return noPreviews; }
    bool polishes() const override { return false; }
    const std::shared_ptr<MeetingDatabase>& database() const override { return db; }
    const std::shared_ptr<LorvanAudio::AudioRingBuffer>& localRing() const override { return local; }
    const std::shared_ptr<LorvanAudio::AudioRingBuffer>& remoteRing() const override { return remote; }
    // Online, whatever the setup asked for.
    MeetingMode mode() const override { return MeetingMode::online; }
    const std::shared_ptr<MicrophoneTimeline>& microphone() const override { return timeline; }
};

struct ScriptedEngine final : SegmentTranscribing {
    std::string name;
    explicit ScriptedEngine(std::string n) : name(std::move(n)) {}
    // No words come back; `name` tells which of the two engines was made.
    std::vector<TimedWord> transcribe(std::span<const float>, AudioTrack, int64_t) override { return {}; }
};

// Noise, loud and soft by turns for random stretches, at the hardware rate: a call that talks all the
// time, whose delay in the microphone the live echo canceller can measure. Four seconds, longer than
// the longest delay it looks for, so the repeating signal has one lag.
inline std::vector<float> callVoice() {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    // Stretches of 0.1 to 0.3 s at 48 kHz.
    std::uniform_int_distribution<int> length(4800, 14400);
    std::vector<float> out(4 * 48000, 0.0f);
    bool loud = true;
    for (std::size_t at = 0; at < out.size(); loud = !loud) {
        const std::size_t end = std::min(out.size(), at + std::size_t(length(random)));
        for (; at < end; ++at) out[at] = (loud ? 0.2f : 0.03f) * noise(random);
    }
    return out;
}

// The call as the microphone hears it from the loudspeakers: at half the level and 150 ms later, more
// than one delivered block, since the fake server hands the microphone its block before the call's.
inline std::vector<float> heardInTheRoom(const std::vector<float>& call) {
    std::vector<float> out(call.size());
    // 7200 frames are 150 ms at 48 kHz. The index wraps round to fit a call that repeats: of its
    // 192000 frames, number 184800 is heard at 0. Adding the size first keeps the unsigned
    // subtraction from going below zero, as long as the call has at least 7200 frames.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.5f * call[(i + call.size() - 7200) % call.size()];
    return out;
}

inline int occurrences(const std::string& text, std::string_view needle) {
    int n = 0;
    // The search goes on behind the match, so matches do not overlap: "aa" is found twice in
    // "aaaa". The needle must not be empty, or the search would not move on.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

class MeetingControllerTest : public ::testing::Test {
protected:
    MeetingControllerTest() {
        // The headset is listed but is not the default output; a test that needs it as such calls
        // setDefaultOutput(10).
        backend.setDevices({{1, "mic", "Built-in Microphone", 1, false, {}},
                            {9, "speakers", "Speakers", 0, true, {}},
                            {10, "headset", "Headset", 0, true, {{"device.form-factor", "headphone"}}}});
        backend.setDefaultInput(1);
        backend.setDefaultOutput(9);
        backend.setSignal(1, tone(48000, 0.5f), kHardware);
        // Here 10 is the process id that ties the window, the streams and the audio node together,
        // and startCall() uses it too. It has nothing to do with the headset's device id 10.
        desktop.add("us.zoom.xos", "Zoom", 10, {"Zoom Meeting"});
        desktop.addStream(10, false, true);
        desktop.addStream(10, true, true);
        platform::AudioProcessNode zoom;
        zoom.id = 70;
        zoom.pid = 10;
        zoom.bundleIdentifier = "us.zoom.xos";
        zoom.plays = true;
        zoom.isRunning = true;
        backend.setProcessNodes({zoom});
        // The signal is filed under the node's id 70, not under the process id.
        backend.setSignal(70, tone(48000, 0.5f), kHardware);
        settings.setMeetingModelRaw("ggml-small.bin");
        settings.setSummaryBackend(SummaryBackend::none);
        settings.setShowWindowWhenRecording(false);
        settings.setLocalUserName("Ana");
    }
    ~MeetingControllerTest() override {
        // The controller goes first because its callbacks write into members declared after it,
        // which would be destroyed before it. The jobs it left behind then run while the fixture
        // is still whole, and the devices stop last.
        controller.reset();
        drain();
        mic->stopStreaming();
        tap->stop();
    }

    // Runs after the constructors of derived fixtures, so these can still set the fields that
    // make() reads.
    void SetUp() override { make(); }

    // The controller made again over a recordings folder on a small real file system; false where this
    // machine cannot mount one (the case is then skipped by its caller).
    bool remakeOnASmallDisk() {
        // The disk of 8 MiB is tried before the old controller is touched; on failure the fixture
        // stays as it was.
        const auto disk = platform::testing::SmallDisk::enter(8 << 20, scratch.path());
        if (!disk) return false;
        controller.reset();
        // Runs what the old controller left queued before the new one takes over the same
        // recorder, tap and prompt.
        drain();
        recordingsOn = *disk;
        make();
        return true;
    }

    void make() {
        MeetingController::Services s;
        s.settings = &settings;
        s.mic = mic;
        s.tap = tap;
        s.audio = &backend;
        s.desktop = &desktop;
        s.watcher = &watcher;
        s.prompt = &prompt;
        s.absolute = &clock.absolute();
        s.monotonic = &clock.monotonic();
        s.timers = &clock.timers();
        s.post = [this](std::function<void()> job) {
            std::lock_guard lock(postMutex);
            posted.push_back(std::move(job));
        };
        // Chosen when make() runs: a spawnWith set later has no effect until the next make().
        // Without one, a worker's job runs to its end inside the call that starts it.
        s.spawn = spawnWith ? spawnWith : [](std::function<void()> job) { job(); };
        s.makeSession = [this](const LiveMeetingSetup& request) -> std::shared_ptr<LiveMeetingPipeline> {
            // Noted before a failure is thrown, so the request for a refused session can be
            // checked too.
            requests.push_back(request);
            if (sessionFails) throw std::runtime_error("database locked");
            session = std::make_shared<ScriptedSession>(request);
            // Copied when the session is made; to change the turns afterwards a test writes to
            // session->scriptedTurns.
            session->scriptedTurns = turns;
            session->refusedCompletion = refusedCompletion;
            return session;
        };
        s.readTranscript = [this](const std::shared_ptr<MeetingDatabase>&,
                                  const MeetingController::TranscriptRequest& request) {
            // Built from the scripted session's published turns, not from the database, so it has
            // no segments before finish() or resumeAfterCrash(). Times go from milliseconds to
            // seconds, 6500 becoming 6.5, and the duration is transcriptDuration whatever the
            // clock says.
            MeetingTranscript t;
            t.id = request.id;
            t.title = request.title;
            t.startedAt = request.startedAt;
            t.duration = transcriptDuration;
            for (const auto& turn : session->published)
                t.segments.push_back({double(turn.startMs) / 1000, double(turn.endMs) / 1000, turn.rawText,
                                      turn.speakerID, AttributionSource::unknown});
            return t;
        };
        s.speech.parakeet = [this](std::optional<std::string> code) -> std::shared_ptr<SegmentTranscribing> {
            parakeetCodes.push_back(code);
            if (parakeetFails) throw std::runtime_error("no model");
            return std::make_shared<ScriptedEngine>("parakeet");
        };
        s.speech.whisper = [this](const std::filesystem::path& file, TranscriptionLanguage,
                                  const Vocabulary&) -> std::shared_ptr<SegmentTranscribing> {
            whisperFiles.push_back(file);
            // A test can act here while the load is under way, or throw to make it fail.
            if (whisperLoad) whisperLoad();
            return std::make_shared<ScriptedEngine>("whisper");
        };
        s.makeLiveEcho = [this] {
            auto echo = std::make_shared<LorvanAudio::LiveEchoCanceller>(echoSettings);
            // Kept so that a test can look at the canceller the controller was given.
            echoes.push_back(echo);
            return echo;
        };
        s.readTrack = [](const std::filesystem::path& file) {
            return LorvanAudio::AudioFileReader::samples(file, 16000, 0, std::nullopt);
        };
        s.transcribeSavedTracks = [this](const MeetingController::SavedTracks& tracks,
                                         const MeetingController::SavedTrackRequest& request,
                                         const std::function<void(std::string)>&) {
            // Request and tracks are noted before a failure, so failed tries are counted as well.
            savedRequests.push_back(request);
            savedTracks.push_back(tracks);
            if (savedTrackFailure) throw std::runtime_error(*savedTrackFailure);
            // The result is the same whatever the tracks hold: one speaker and one segment.
            MeetingController::SavedTrackResult result;
            result.transcript.id = request.id;
            result.transcript.title = request.title;
            result.transcript.startedAt = request.startedAt;
            result.transcript.segments.push_back({0, 1, "hello,", "Ana", AttributionSource::localMicrophone});
            result.speakerCount = 1;
            return result;
        };
        s.writeNotes = [this](const std::string&, TranscriptionLanguage, MeetingController::Date, double,
                              std::stop_token) -> std::string {
            std::lock_guard lock(logMutex);
            // Counts failed tries too: with two queued failures the first two calls throw and the
            // third returns the notes.
            ++noteAttempts;
            if (noteFailures.empty()) return "notes";
            auto error = noteFailures.front();
            noteFailures.pop_front();
            std::rethrow_exception(error);
        };
        s.complete = [this](const CloudEndpoint&, const std::string&, const std::string& prompt, double,
                            std::stop_token) -> std::string {
            std::lock_guard lock(logMutex);
            prompts.push_back(prompt);
            return titleReply;
        };
        s.fileLog = [this](std::string_view line) {
            std::lock_guard lock(logMutex);
            fileLines.emplace_back(line);
        };
        s.recordingsDirectory = recordingsOn.value_or(scratch / "Recordings");
        s.transcriptsDirectory = scratch / "Transcripts";
        std::filesystem::create_directories(s.recordingsDirectory);
        std::filesystem::create_directories(s.transcriptsDirectory);
        controller = std::make_unique<MeetingController>(std::move(s));
    }

    void drain() {
        for (;;) {
            std::function<void()> job;
            {
                // The lock covers taking the job and not running it: a job that posts another one
                // would otherwise wait for a mutex its own thread holds. Jobs posted meanwhile run
                // before drain() returns.
                std::lock_guard lock(postMutex);
                if (posted.empty()) return;
                job = std::move(posted.front());
                posted.pop_front();
            }
            job();
        }
    }
    // Lets time pass in 0.1 s steps while the devices deliver, running the ticks.
    void run(double seconds) {
        // The small margin absorbs rounding: ten additions of 0.1 give slightly less than 1, so
        // without it run(1) would take eleven steps instead of ten.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            // 4800 frames and 100 ms belong together at 48 kHz; changing one alone would make the
            // sound run faster or slower than the clock. The drain comes last so that jobs from
            // this step run before the next block.
            backend.deliver(4800);
            clock.advance(100ms);
            mic->flushWatchdog();
            drain();
        }
    }
    bool logged(std::string_view needle) {
        std::lock_guard lock(logMutex);
        for (const auto& line : fileLines)
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }
    int countLogged(std::string_view needle) {
        std::lock_guard lock(logMutex);
        // Counts lines, so a line that holds the needle twice counts once.
        int n = 0;
        for (const auto& line : fileLines)
            if (line.find(needle) != std::string::npos) ++n;
        return n;
    }
    const MeetingPublished& model() { return controller->published(); }
    void startCall() {
        LorvanMeet::MeetingWindow window;
        window.title = "Zoom Meeting";
        window.appName = "Zoom";
        window.platform = LorvanMeet::MeetingPlatform::zoom;
        window.pid = 10;
        controller->start(window);
        drain();
    }
    // "Standup", five seconds long, as the last launch left it recording.
    MeetingRecovery::Interrupted interruptedMeeting(MeetingMode mode) {
        MeetingRecovery::Interrupted meeting;
        // The folder is made but left empty, so a test adds the files it needs. It lies in
        // `scratch` even after remakeOnASmallDisk().
        meeting.directory = scratch / "Recordings" / "M1";
        std::filesystem::create_directories(meeting.directory);
        meeting.title = "Standup";
        meeting.availableMs = 5000;
        meeting.mode = mode;
        return meeting;
    }

    // Declaration order matters from here on: the settings need the scratch folder, the backend
    // needs the clock, and the watcher, the prompt and the recorder need members above them.
    platform::testing::ScratchFolder scratch{"meeting-controller"};
    std::optional<std::filesystem::path> recordingsOn;  // the recordings folder, when not in `scratch`
    platform::UserDefaults defaults{"com.lorvan.tests", scratch / "defaults"};
    AppSettings settings{defaults, false};
    platform::VirtualClock clock;
    platform::FakeAudioBackend backend{clock.absolute()};
    LorvanMeet::FakeMeetingDesktop desktop;
    std::mutex postMutex;
    std::deque<std::function<void()>> posted;
    // Gives the watcher and the prompt the same queue as the controller's own jobs.
    MeetingController::Post post = [this](std::function<void()> job) {
        std::lock_guard lock(postMutex);
        posted.push_back(std::move(job));
    };
    LorvanMeet::MeetingWatcher watcher{desktop, post, clock.monotonic(), clock.timers(), [](std::string_view) {}};
    struct Panel final : PromptPanel {
        int* shown;
        explicit Panel(int* s) : shown(s) {}
        Size fittingSize() const override { return {440, 124}; }
        void showAt(std::optional<LorvanMeet::WindowFrame>) override { ++*shown; }
        void close() override {}
    };
    int panelsShown = 0;
    // The two callbacks passed along with the window are dropped, so the panel itself cannot
    // answer the prompt.
    MeetingPromptController prompt{[this](const LorvanMeet::MeetingWindow&, std::function<void()>,
                                          std::function<void()>) { return std::make_unique<Panel>(&panelsShown); },
                                   [] { return MeetingPromptController::Screens{}; }, post, clock.timers()};
    std::shared_ptr<LorvanAudio::MicRecorder> mic = LorvanAudio::MicRecorder::make(
        std::nullopt, {&backend, &clock.absolute(), &clock.monotonic(), &clock.timers()});
    std::shared_ptr<LorvanAudio::ProcessAudioTap> tap =
        LorvanAudio::ProcessAudioTap::make({&backend, &clock.absolute(), &clock.monotonic(), &clock.timers()});

    std::unique_ptr<MeetingController> controller;
    // The newest session; it stays readable after the controller has let go of it.
    std::shared_ptr<ScriptedSession> session;
    std::vector<LiveMeetingSetup> requests;
    std::vector<TurnRecord> turns;
    std::optional<std::string> refusedCompletion;  // the sessions' store refuses the complete status
    bool sessionFails = false;
    bool parakeetFails = false;
    std::function<void()> whisperLoad;                          // runs while Whisper "loads"
    std::function<void(std::function<void()>)> spawnWith;      // the controller's workers; inline by default
    std::vector<std::optional<std::string>> parakeetCodes;
    std::vector<std::filesystem::path> whisperFiles;
    std::vector<std::shared_ptr<LorvanAudio::LiveEchoCanceller>> echoes;
    LorvanAudio::EchoSettings echoSettings;  // the settings of the live cancellers the controller makes
    std::vector<MeetingController::SavedTrackRequest> savedRequests;
    std::vector<MeetingController::SavedTracks> savedTracks;
    // Guards the log lines, the prompts, and the attempts and failures of the notes, which workers
    // may touch when spawnWith uses threads.
    std::mutex logMutex;
    std::vector<std::string> fileLines;
    std::deque<std::exception_ptr> noteFailures;
    int noteAttempts = 0;
    double transcriptDuration = 12;
    std::optional<std::string> savedTrackFailure;
    std::vector<std::string> prompts;
    std::string titleReply = "Budget review";
};

}  // namespace
