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

using namespace LorvanApp;
using namespace LorvanCore;
using namespace std::chrono_literals;

namespace {

const platform::CaptureFormat kHardware{48000, 1};

std::vector<float> tone(std::size_t frames, float amplitude) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = amplitude * float(std::sin(0.0576 * double(i)));
    return out;
}

// A live session that records what reaches it and answers with scripted turns once finished.
class ScriptedSession final : public LiveMeetingPipeline {
public:
    explicit ScriptedSession(const LiveMeetingSetup& setup)
        : db(std::make_shared<MeetingDatabase>(setup.directory, setup.meetingID)), timeline(setup.microphone) {}

    std::shared_ptr<LorvanAudio::AudioRingBuffer> local = std::make_shared<LorvanAudio::AudioRingBuffer>(60.0, 16000.0);
    std::shared_ptr<LorvanAudio::AudioRingBuffer> remote =
        std::make_shared<LorvanAudio::AudioRingBuffer>(60.0, 16000.0);
    std::shared_ptr<MeetingDatabase> db;
    std::shared_ptr<MicrophoneTimeline> timeline;
    std::vector<TurnRecord> scriptedTurns;
    std::vector<TurnRecord> published;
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
    void finish(std::function<void()> done) override {
        ++finished;
        published = scriptedTurns;
        done();
    }
    void resumeAfterCrash(std::int64_t availableMs, std::function<void()> done) override {
        resumedWith = availableMs;
        published = scriptedTurns;
        done();
    }
    int vocabularyChanges = 0;
    void setVocabulary(const Vocabulary&) override { ++vocabularyChanges; }
    void rename(const std::string&, const std::string&) override {}
    void setOnChange(std::function<void()>) override {}
    const std::vector<TurnRecord>& turns() const override { return published; }
    const std::vector<std::string>& speakers() const override { return noSpeakers; }
    double secondsBehind() const override { return 0; }
    const std::vector<MeetingStateItem>& state() const override { return noState; }
    const std::map<AudioTrack, LivePreview>& previews() const override { return noPreviews; }
    bool polishes() const override { return false; }
    const std::shared_ptr<MeetingDatabase>& database() const override { return db; }
    const std::shared_ptr<LorvanAudio::AudioRingBuffer>& localRing() const override { return local; }
    const std::shared_ptr<LorvanAudio::AudioRingBuffer>& remoteRing() const override { return remote; }
    MeetingMode mode() const override { return MeetingMode::online; }
    const std::shared_ptr<MicrophoneTimeline>& microphone() const override { return timeline; }
};

struct ScriptedEngine final : SegmentTranscribing {
    std::string name;
    explicit ScriptedEngine(std::string n) : name(std::move(n)) {}
    std::vector<TimedWord> transcribe(std::span<const float>, AudioTrack, int64_t) override { return {}; }
};

// Noise, loud and soft by turns for random stretches, at the hardware rate: a call that talks all the
// time, whose delay in the microphone the live echo canceller can measure. Four seconds, longer than
// the longest delay it looks for, so the repeating signal has one lag.
std::vector<float> callVoice() {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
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
std::vector<float> heardInTheRoom(const std::vector<float>& call) {
    std::vector<float> out(call.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.5f * call[(i + call.size() - 7200) % call.size()];
    return out;
}

int occurrences(const std::string& text, std::string_view needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

class MeetingControllerTest : public ::testing::Test {
protected:
    MeetingControllerTest() {
        backend.setDevices({{1, "mic", "Built-in Microphone", 1, false, {}},
                            {9, "speakers", "Speakers", 0, true, {}},
                            {10, "headset", "Headset", 0, true, {{"device.form-factor", "headphone"}}}});
        backend.setDefaultInput(1);
        backend.setDefaultOutput(9);
        backend.setSignal(1, tone(48000, 0.5f), kHardware);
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
        backend.setSignal(70, tone(48000, 0.5f), kHardware);
        settings.setMeetingModelRaw("ggml-small.bin");
        settings.setSummaryBackend(SummaryBackend::none);
        settings.setShowWindowWhenRecording(false);
        settings.setLocalUserName("Ana");
    }
    ~MeetingControllerTest() override {
        controller.reset();
        drain();
        mic->stopStreaming();
        tap->stop();
    }

    void SetUp() override { make(); }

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
        s.spawn = [](std::function<void()> job) { job(); };
        s.makeSession = [this](const LiveMeetingSetup& request) -> std::shared_ptr<LiveMeetingPipeline> {
            requests.push_back(request);
            if (sessionFails) throw std::runtime_error("database locked");
            session = std::make_shared<ScriptedSession>(request);
            session->scriptedTurns = turns;
            return session;
        };
        s.readTranscript = [this](const std::shared_ptr<MeetingDatabase>&,
                                  const MeetingController::TranscriptRequest& request) {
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
            return std::make_shared<ScriptedEngine>("whisper");
        };
        s.makeLiveEcho = [this] {
            auto echo = std::make_shared<LorvanAudio::LiveEchoCanceller>();
            echoes.push_back(echo);
            return echo;
        };
        s.readTrack = [](const std::filesystem::path& file) {
            return LorvanAudio::AudioFileReader::samples(file, 16000, 0, std::nullopt);
        };
        s.transcribeSavedTracks = [this](const MeetingController::SavedTracks& tracks,
                                         const MeetingController::SavedTrackRequest& request,
                                         const std::function<void(std::string)>&) {
            savedRequests.push_back(request);
            savedTracks.push_back(tracks);
            if (savedTrackFailure) throw std::runtime_error(*savedTrackFailure);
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
        s.recordingsDirectory = scratch / "Recordings";
        s.transcriptsDirectory = scratch / "Transcripts";
        std::filesystem::create_directories(s.recordingsDirectory);
        std::filesystem::create_directories(s.transcriptsDirectory);
        controller = std::make_unique<MeetingController>(std::move(s));
    }

    void drain() {
        for (;;) {
            std::function<void()> job;
            {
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
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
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

    platform::testing::ScratchFolder scratch{"meeting-controller"};
    platform::UserDefaults defaults{"com.lorvan.tests", scratch / "defaults"};
    AppSettings settings{defaults, false};
    platform::VirtualClock clock;
    platform::FakeAudioBackend backend{clock.absolute()};
    LorvanMeet::FakeMeetingDesktop desktop;
    std::mutex postMutex;
    std::deque<std::function<void()>> posted;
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
    MeetingPromptController prompt{[this](const LorvanMeet::MeetingWindow&, std::function<void()>,
                                          std::function<void()>) { return std::make_unique<Panel>(&panelsShown); },
                                   [] { return MeetingPromptController::Screens{}; }, post, clock.timers()};
    std::shared_ptr<LorvanAudio::MicRecorder> mic = LorvanAudio::MicRecorder::make(
        std::nullopt, {&backend, &clock.absolute(), &clock.monotonic(), &clock.timers()});
    std::shared_ptr<LorvanAudio::ProcessAudioTap> tap =
        LorvanAudio::ProcessAudioTap::make({&backend, &clock.absolute(), &clock.monotonic(), &clock.timers()});

    std::unique_ptr<MeetingController> controller;
    std::shared_ptr<ScriptedSession> session;
    std::vector<LiveMeetingSetup> requests;
    std::vector<TurnRecord> turns;
    bool sessionFails = false;
    bool parakeetFails = false;
    std::vector<std::optional<std::string>> parakeetCodes;
    std::vector<std::filesystem::path> whisperFiles;
    std::vector<std::shared_ptr<LorvanAudio::LiveEchoCanceller>> echoes;
    std::vector<MeetingController::SavedTrackRequest> savedRequests;
    std::vector<MeetingController::SavedTracks> savedTracks;
    std::mutex logMutex;
    std::vector<std::string> fileLines;
    std::deque<std::exception_ptr> noteFailures;
    int noteAttempts = 0;
    double transcriptDuration = 12;
    std::optional<std::string> savedTrackFailure;
    std::vector<std::string> prompts;
    std::string titleReply = "Budget review";
};

TEST_F(MeetingControllerTest, StartsIdleAndRecordsInPersonUntilStopped) {
    EXPECT_EQ(model().state, MeetingState::idle());
    EXPECT_EQ(model().title, "Meeting");
    EXPECT_EQ(model().mode, MeetingMode::online);
    EXPECT_FALSE(controller->activeRecordingID());

    controller->startInPersonMeeting();
    drain();
    ASSERT_EQ(model().state, MeetingState::recording("New note"));
    EXPECT_EQ(model().mode, MeetingMode::inPerson);
    EXPECT_FALSE(model().captureScopeNotice);
    ASSERT_TRUE(controller->recordingDirectory());
    const auto folder = *controller->recordingDirectory();
    EXPECT_EQ(controller->activeRecordingID(), folder.filename().string());
    EXPECT_EQ(RecordingSession::load(folder).title, "New note");
    EXPECT_FALSE(logged("the call plays on"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].meetingID, folder.filename().string());
    EXPECT_EQ(requests[0].config.maxSegmentSeconds, 10);
    EXPECT_EQ(requests[0].microphone->route(), MicrophoneTimeline::Route::unknown);

    // A second start while recording changes nothing, not even the warning.
    controller->startInPersonMeeting();
    drain();
    EXPECT_EQ(requests.size(), 1u);

    run(1.0);
    EXPECT_GT(model().elapsed, 0.9);
    EXPECT_EQ(model().remoteLevel, 0);
    {
        // In person nothing goes through an echo canceller: every block reaches the session whole.
        std::lock_guard lock(session->mutex);
        ASSERT_FALSE(session->received.empty());
        for (auto& [size, track] : session->received) {
            EXPECT_GT(size, 0u);
            EXPECT_EQ(track, AudioTrack::microphone);
        }
    }

    turns = {{"t1", AudioTrack::microphone, "S1", 0, 2000, "hello there", TurnState::final},
             {"t2", AudioTrack::microphone, "S2", 2000, 4000, "hi", TurnState::final},
             {"t3", AudioTrack::microphone, "PENDING", 4000, 5000, "and", TurnState::provisional}};
    session->scriptedTurns = turns;
    bool done = false;
    controller->stop([&] { done = true; });
    controller->stop();  // a second stop finds the recording over
    drain();
    ASSERT_TRUE(done);
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    EXPECT_TRUE(std::filesystem::exists(model().state.url));
    EXPECT_EQ(model().speakerCount, 2);
    EXPECT_EQ(session->finished, 1);
    EXPECT_FALSE(controller->activeRecordingID());
    EXPECT_FALSE(model().progress);
}

TEST_F(MeetingControllerTest, CallStartNamesTheApplicationAndFollowsTheOutputRoute) {
    startCall();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(model().captureScopeNotice,
              "Recording audio from Zoom, including other tabs or windows that play sound. Use a dedicated browser "
              "for the call, or mute other tabs.");
    EXPECT_TRUE(logged("meeting: recording Zoom (window \"Zoom Meeting\")"));
    EXPECT_TRUE(logged("meeting: the call plays on Speakers ("));
    EXPECT_FALSE(model().captureWarning) << *model().captureWarning;

    run(1.0);
    backend.setDefaultOutput(10);
    run(2.5);
    EXPECT_EQ(countLogged("meeting: the call moved from Speakers to Headset ("), 1);
    backend.setDefaultOutput(9);
    run(2.5);
    EXPECT_EQ(countLogged("meeting: the call moved from Headset to Speakers ("), 1);
}

TEST_F(MeetingControllerTest, EchoHeardOnHeadphonesIsMarkedOncePerRouteAndInEveryRecording) {
    // A short filter keeps the canceller quick in the sanitizer build; the small margin keeps the
    // echo inside it.
    struct Tuning {
        double tail = LorvanAudio::EchoCanceller::tailSeconds();
        std::int64_t margin = LorvanAudio::LiveEchoCanceller::marginSamples();
        Tuning() {
            LorvanAudio::EchoCanceller::setTailSeconds(0.008);
            LorvanAudio::LiveEchoCanceller::setMarginSamples(16);
        }
        ~Tuning() {
            LorvanAudio::EchoCanceller::setTailSeconds(tail);
            LorvanAudio::LiveEchoCanceller::setMarginSamples(margin);
        }
    } tuning;
    const auto call = callVoice();
    backend.setSignal(70, call, kHardware);
    backend.setSignal(1, heardInTheRoom(call), kHardware);
    backend.setDefaultOutput(10);
    turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, "hello there", TurnState::final}};
    const std::string_view heard = "meeting: the microphone hears the call (";
    // The canceller measures the delay over its first 8 s, then removes the echo.
    auto hearTheCall = [&] {
        run(9);
        echoes.back()->waitUntilIdle();
        run(3);
    };

    startCall();
    hearTheCall();
    EXPECT_EQ(countLogged(heard), 1);
    EXPECT_TRUE(logged("dB removed) although it plays on Headset; echo filters stay on"));
    run(3);
    EXPECT_EQ(countLogged(heard), 1);

    // On the loudspeakers echo is expected and not marked; back on the headset it is marked again.
    backend.setDefaultOutput(9);
    run(2.5);
    hearTheCall();
    EXPECT_EQ(countLogged(heard), 1);
    backend.setDefaultOutput(10);
    run(2.5);
    EXPECT_EQ(countLogged("the echo canceller starts over"), 2);
    hearTheCall();
    EXPECT_EQ(countLogged(heard), 2);

    controller->stop();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;

    // The next recording on the same headset starts a new timeline, on which the echo is marked anew.
    startCall();
    ASSERT_EQ(echoes.size(), 2u);
    EXPECT_FALSE(requests.back().microphone->mayEcho(0, 1000));
    hearTheCall();
    EXPECT_EQ(countLogged(heard), 3);
    EXPECT_TRUE(requests.back().microphone->mayEcho(0, 1000));
}

TEST_F(MeetingControllerTest, EmptyCancelledBlockStillReachesTheSessionButNotTheCleanedTrack) {
    turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, "hello there", TurnState::final}};
    startCall();
    run(1.0);
    ASSERT_EQ(echoes.size(), 1u);
    ASSERT_TRUE(session);
    // A finished canceller gives nothing back for any block it is handed.
    echoes.back()->finish();
    const auto written = session->local->writtenSamples();
    EXPECT_GT(written, 0);
    std::size_t before = 0;
    {
        std::lock_guard lock(session->mutex);
        before = session->received.size();
    }
    run(0.5);
    {
        std::lock_guard lock(session->mutex);
        int empty = 0, call = 0;
        for (std::size_t k = before; k < session->received.size(); ++k) {
            const auto& [size, track] = session->received[k];
            if (track == AudioTrack::microphone) {
                EXPECT_EQ(size, 0u);
                ++empty;
            } else {
                EXPECT_GT(size, 0u);
                ++call;
            }
        }
        EXPECT_EQ(empty, 5);
        EXPECT_EQ(call, 5);
    }
    EXPECT_EQ(session->local->writtenSamples(), written);
    const auto folder = *controller->recordingDirectory();
    controller->stop();
    drain();
    EXPECT_EQ(LorvanAudio::AudioFileReader::samples(folder / "local-transcription.wav", 16000, 0, std::nullopt).size(),
              std::size_t(written));
}

TEST_F(MeetingControllerTest, TapThatCannotStartLeavesTheMicrophoneOnlyWithAWarning) {
    int opens = 0;
    backend.setOpenHook([&] {
        if (++opens == 2) backend.failNextOpen({platform::AudioBackendError::Kind::permissionDenied, "link refused"});
    });
    startCall();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(model().mode, MeetingMode::online);
    ASSERT_TRUE(model().captureWarning);
    EXPECT_EQ(model().captureWarning->rfind("Only your microphone is being recorded: ", 0), 0u)
        << *model().captureWarning;
}

TEST_F(MeetingControllerTest, MicrophoneThatCannotStartEndsInErrorAndFinishesTheSession) {
    backend.failNextOpen({platform::AudioBackendError::Kind::notFound, "no such device"});
    controller->startInPersonMeeting();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::error);
    ASSERT_TRUE(controller->recordingDirectory());
    EXPECT_TRUE(std::filesystem::exists(*controller->recordingDirectory() / "session.json"));
    // The session already entered the meeting as recording; finishing it keeps the next launch from
    // offering an empty meeting as interrupted.
    ASSERT_TRUE(session);
    EXPECT_EQ(session->finished, 1);
    clock.advance(1s);
    drain();
    EXPECT_EQ(model().elapsed, 0);  // no tick runs
}

TEST_F(MeetingControllerTest, SpeechEngineChoice) {
    struct Case {
        std::string model;
        TranscriptionLanguage language;
        bool parakeetFails;
        std::vector<std::optional<std::string>> codes;
        std::size_t whispers;
        bool logsFallback;
    };
    const Case cases[] = {
        {"parakeet-ultra", TranscriptionLanguage::german, false, {"de"}, 0, false},
        {"parakeet-ultra", TranscriptionLanguage::automatic, false, {std::nullopt}, 0, false},
        {"parakeet-ultra", TranscriptionLanguage::english, true, {"en"}, 1, true},
        {"ggml-small.bin", TranscriptionLanguage::german, false, {}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        settings.setMeetingModelRaw(c.model);
        settings.setLanguage(c.language);
        parakeetFails = c.parakeetFails;
        parakeetCodes.clear();
        whisperFiles.clear();
        fileLines.clear();
        controller->startInPersonMeeting();
        drain();
        controller->stop();
        drain();
        EXPECT_EQ(parakeetCodes, c.codes);
        EXPECT_EQ(whisperFiles.size(), c.whispers);
        EXPECT_EQ(logged("Parakeet unavailable, meeting uses Whisper: no model"), c.logsFallback);
    }
}

TEST_F(MeetingControllerTest, WithoutALiveSessionTheSavedTracksAreTranscribed) {
    sessionFails = true;
    controller->startInPersonMeeting();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
    run(1.0);
    controller->stop();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    ASSERT_EQ(savedTracks.size(), 1u);
    EXPECT_TRUE(savedTracks[0].remote.empty());
    EXPECT_GT(savedTracks[0].local.size(), 12000u);
    EXPECT_EQ(savedRequests[0].mode, MeetingMode::inPerson);
    EXPECT_EQ(savedRequests[0].app, std::string(MeetingTranscript::inPerson));
    EXPECT_EQ(RecordingSession::load(*controller->recordingDirectory()).remoteOffset, 0);
}

TEST_F(MeetingControllerTest, CaptureWarningsFollowWhatTheRecordersHear) {
    backend.setSignal(1, std::vector<float>(4800, 0.0f), kHardware);
    startCall();
    backend.setSignal(70, std::vector<float>(4800, 0.0f), kHardware);
    run(7.5);
    EXPECT_FALSE(model().captureWarning);
    run(1.0);
    EXPECT_EQ(model().captureWarning, MeetingController::silentMicrophoneWarning());
    EXPECT_EQ(MeetingController::silentMicrophoneWarning().find("System Settings"), std::string::npos);
    backend.setSignal(1, tone(48000, 0.5f), kHardware);
    run(0.3);
    EXPECT_FALSE(model().captureWarning);
}

TEST_F(MeetingControllerTest, SilenceWarnsThenStopsOnce) {
    settings.setMeetingSilenceStopMinutes(2);
    backend.setSignal(1, tone(48000, 0.001f), kHardware);
    sessionFails = true;
    controller->startInPersonMeeting();
    drain();
    run(59);
    EXPECT_FALSE(model().captureWarning);
    run(2);
    ASSERT_TRUE(model().captureWarning);
    EXPECT_EQ(model().captureWarning->rfind("Nobody has been heard for 1 minutes", 0), 0u) << *model().captureWarning;
    run(60);
    EXPECT_NE(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(countLogged("meeting: nobody heard for 2 minutes; stopping the recording"), 1);
    EXPECT_FALSE(model().captureWarning);
}

TEST_F(MeetingControllerTest, LongestLengthWinsOverSilence) {
    settings.setMeetingSilenceStopMinutes(5);
    sessionFails = true;
    controller->startInPersonMeeting();
    drain();
    run(0.5);
    clock.setAbsolute(clock.absolute().now() + 4h);
    clock.advance(100ms);
    drain();
    EXPECT_NE(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(countLogged("meeting: the recording reached its longest length; stopping it"), 1);
    EXPECT_FALSE(logged("nobody heard"));
}

TEST_F(MeetingControllerTest, CallThatQuitIsStoppedAndItsSignalsLoggedOnce) {
    sessionFails = true;
    startCall();
    run(4.5);
    EXPECT_EQ(countLogged("meeting: call microphone held, output running"), 1);
    desktop.apps.clear();
    desktop.streams.clear();
    backend.setSignal(70, std::vector<float>(4800, 0.0f), kHardware);
    run(8);
    EXPECT_NE(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(countLogged("meeting: the call is over (its application quit); stopping the recording"), 1);
}

TEST_F(MeetingControllerTest, SmallOperations) {
    controller->note("First.");
    controller->note("Second.");
    EXPECT_EQ(model().summaryError, "First. Second.");

    MeetingTranscript t;
    t.segments = {{0, 1, "two  words", "A"}, {1, 2, "one\nword", "B"}, {2, 3, "", "C"}};
    EXPECT_EQ(MeetingController::words(t), 3);

    using Step = MeetingProgress::Step;
    MeetingProgress notes(Step::notes, MeetingProgress::finishing(true));
    EXPECT_EQ(notes.number, 3);
    EXPECT_EQ(notes.total, 3);
    MeetingProgress missing(Step::notes, MeetingProgress::finishing(false));
    EXPECT_EQ(missing.number, 1);
    EXPECT_EQ(missing.total, 1);
}

TEST_F(MeetingControllerTest, NotesAreRetriedOnlyWhenWorthIt) {
    MeetingTranscript t;
    t.segments = {{0, 1, "hello everyone", "Ana", AttributionSource::localMicrophone}};
    MeetingController::FinishingContext context;
    struct Case {
        const char* name;
        std::vector<std::exception_ptr> failures;
        int attempts;
        bool notes;
        bool noted;
    };
    const Case cases[] = {
        {"timeout then success", {std::make_exception_ptr(TimedOutError(120, "Meeting summary"))}, 2, true, false},
        {"two timeouts",
         {std::make_exception_ptr(TimedOutError(120, "Meeting summary")),
          std::make_exception_ptr(TimedOutError(120, "Meeting summary"))},
         2,
         false,
         true},
        {"endpoint error", {std::make_exception_ptr(std::runtime_error("HTTP 500"))}, 1, false, true},
    };
    int notedBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        noteFailures.assign(c.failures.begin(), c.failures.end());
        noteAttempts = 0;
        fileLines.clear();
        std::optional<std::string> notes;
        std::thread worker([&] { notes = controller->summariseRemotely(t, TranscriptionLanguage::english, context); });
        if (c.attempts == 2) {
            ASSERT_TRUE(clock.waitForPendingTimers(1));
            clock.advance(59s);
            EXPECT_EQ(noteAttempts, 1);
            clock.advance(1s);
        }
        worker.join();
        drain();
        EXPECT_EQ(noteAttempts, c.attempts);
        EXPECT_EQ(notes.has_value(), c.notes);
        EXPECT_EQ(countLogged("meeting summary: failed after"), int(c.failures.size()));
        const auto saved = occurrences(model().summaryError.value_or(""), "The complete transcript has been saved.");
        EXPECT_EQ(saved - notedBefore, c.noted ? 1 : 0);
        notedBefore = saved;
    }
}

TEST_F(MeetingControllerTest, RetryPicksTheLatestRecordingAndMakesUpAMissingSessionRecord) {
    const auto recordings = scratch / "Recordings";
    auto track = [](const std::filesystem::path& file) {
        LorvanAudio::AudioFileWriter writer(file, 16000);
        writer.append(tone(16000, 0.3f));
        writer.close();
    };
    auto older = recordings / "B";
    std::filesystem::create_directories(older);
    track(older / "local.wav");
    RecordingSession{"Older", std::chrono::system_clock::time_point(1000s), 0, 0, MeetingMode::inPerson}.save(older);
    auto orphan = recordings / "A";  // both tracks, no session file
    std::filesystem::create_directories(orphan);
    track(orphan / "local.wav");
    track(orphan / "remote.wav");
    auto single = recordings / "C";  // one track, no session file: skipped
    std::filesystem::create_directories(single);
    track(single / "local.wav");

    controller->retryLatestRecording();
    drain();
    ASSERT_EQ(savedRequests.size(), 1u);
    EXPECT_EQ(savedRequests[0].title, "Recovered meeting (original timing unavailable)");
    EXPECT_EQ(savedRequests[0].id, "A");
    EXPECT_FALSE(savedRequests[0].app);
    EXPECT_EQ(savedTracks[0].remote.size(), 16000u);
    EXPECT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
}

TEST_F(MeetingControllerTest, FinishingAnInterruptedMeetingDropsItEvenWithoutTurns) {
    MeetingRecovery::Interrupted meeting;
    meeting.directory = scratch / "Recordings" / "M1";
    std::filesystem::create_directories(meeting.directory);
    meeting.title = "Standup";
    meeting.availableMs = 5000;
    meeting.mode = MeetingMode::inPerson;
    controller->finish(meeting);
    drain();
    EXPECT_EQ(model().state, MeetingState::error("The interrupted meeting had no transcribable audio."));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->resumedWith, 5000);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].localTranscriptionURL);
    EXPECT_EQ(requests[0].mode, MeetingMode::inPerson);
}

TEST_F(MeetingControllerTest, PendingCallOpensThePanelOnlyWhenNotRecording) {
    controller->startWatching();  // the setting is off: nothing at all
    drain();
    EXPECT_FALSE(watcher.isWatching());

    settings.setAutoDetectMeetings(true);
    controller->startWatching();
    drain();
    EXPECT_TRUE(watcher.isWatching());
    controller->startInPersonMeeting();
    drain();
    watcher.dismiss();  // publishes "nothing pending"
    drain();
    EXPECT_EQ(panelsShown, 0);
    controller->stopWatching();
    EXPECT_FALSE(watcher.isWatching());
}

TEST_F(MeetingControllerTest, TitleIsAskedForOnlyAtThirtyWordsAndTwentySeconds) {
    settings.setSummaryBackend(SummaryBackend::endpoint);
    settings.setCloudEndpoint("https://models.example/v1");
    settings.setCloudModel("m");
    struct Case {
        int words;
        double seconds;
        bool titled;
    };
    const Case cases[] = {{29, 60, false}, {30, 19.5, false}, {30, 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::string text;
        for (int i = 0; i < c.words; ++i) text += i ? " word" : "word";
        turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, text, TurnState::final}};
        transcriptDuration = c.seconds;
        prompts.clear();
        controller->startInPersonMeeting();
        drain();
        controller->stop();
        drain();
        ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
        EXPECT_EQ(prompts.size(), c.titled ? 1u : 0u);
        EXPECT_EQ(model().lastTranscript->title, c.titled ? "Budget review" : "New note");
        EXPECT_EQ(model().lastTranscript->summary, "notes");
        EXPECT_FALSE(model().pendingSummaryID);
    }
}

TEST_F(MeetingControllerTest, TitleMaterialIsCutOnlyForAModelOnThisMachine) {
    MeetingTranscript t;
    t.title = "New note";
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "budget ";
    t.segments = {{0, 30, text, "Ana", AttributionSource::localMicrophone}};
    for (auto [url, cut] :
         {std::pair{"http://127.0.0.1:8080/v1", true}, std::pair{"https://models.example/v1", false}}) {
        SCOPED_TRACE(url);
        MeetingController::FinishingContext context;
        context.notesEndpoint = {CloudAPIFormat::openAICompatible, url, "m"};
        context.languageSetting = TranscriptionLanguage::english;
        prompts.clear();
        EXPECT_EQ(controller->nameRemotely(t, TranscriptionLanguage::english, context), "Budget review");
        ASSERT_EQ(prompts.size(), 1u);
        const auto body = TranscriptExporter::plainText(t);
        const auto expected = MeetingTitleRules::instructions(TranscriptionLanguage::english, context.vocabulary) +
                              "\n\n" +
                              MeetingTitleRules::material(std::nullopt, body, TranscriptionLanguage::english,
                                                          cut ? std::optional<std::size_t>(8000) : std::nullopt);
        EXPECT_EQ(prompts[0], expected);
    }
    titleReply = "\"\"";
    MeetingController::FinishingContext context;
    context.notesEndpoint = {CloudAPIFormat::openAICompatible, "https://models.example/v1", "m"};
    EXPECT_FALSE(controller->nameRemotely(t, TranscriptionLanguage::english, context));
    EXPECT_TRUE(logged("meeting title: no usable answer, keeping \"New note\""));
}

TEST_F(MeetingControllerTest, BrowserCallIsFollowedToItsSuccessor) {
    desktop.apps.clear();
    desktop.streams.clear();
    desktop.add("com.google.Chrome", "Google Chrome", 20, {"Standup - Google Meet"});
    desktop.addStream(20, false, true);
    sessionFails = true;
    LorvanMeet::MeetingWindow window;
    window.title = "Standup - Google Meet";
    window.appName = "Google Chrome";
    window.platform = LorvanMeet::MeetingPlatform::googleMeet;
    window.pid = 20;
    controller->start(window);
    drain();
    run(2.5);
    // The tab moves to a process of its own.
    desktop.apps.clear();
    desktop.streams.clear();
    desktop.add("com.google.Chrome", "Google Chrome", 21, {"Standup - Google Meet"});
    desktop.addStream(21, false, true);
    run(2.5);
    EXPECT_EQ(countLogged("meeting: the call moved from "), 1);
    EXPECT_TRUE(logged("; following it"));
    run(10);
    EXPECT_EQ(model().state.kind, MeetingState::Kind::recording);
}

TEST_F(MeetingControllerTest, DictationMarksAndVocabularyReachOnlyARunningMeeting) {
    controller->dictationBegan();  // idle: nothing to mark
    controller->startInPersonMeeting();
    drain();
    auto timeline = requests.at(0).microphone;
    run(2.0);
    controller->dictationBegan();
    run(2.0);
    controller->dictationEnded();
    EXPECT_TRUE(timeline->isDictation(500, 3500));
    EXPECT_FALSE(timeline->isDictation(4500, 6000));

    Vocabulary vocabulary;
    vocabulary.terms.push_back({platform::UUID::random(), "mirabo", "Miravo"});
    settings.setVocabulary(vocabulary);
    drain();
    EXPECT_EQ(session->vocabularyChanges, 1);
}

TEST_F(MeetingControllerTest, LostCaptureStopsAndSaysWhy) {
    struct Case {
        std::optional<std::string> finishing;
        MeetingState::Kind state;
        std::string text;
        std::optional<std::string> summaryError;
    };
    const Case cases[] = {
        {std::nullopt, MeetingState::Kind::finished, "", "Recording stopped early: device removed"},
        {"engine broke", MeetingState::Kind::error, "Recording stopped early: device removed engine broke",
         std::nullopt},
    };
    sessionFails = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        savedTrackFailure = c.finishing;
        controller->startInPersonMeeting();
        drain();
        run(1.0);
        controller->captureFailed(std::make_exception_ptr(std::runtime_error("device removed")));
        drain();
        EXPECT_EQ(model().state.kind, c.state);
        if (c.state == MeetingState::Kind::error) {
            EXPECT_EQ(model().state.text, c.text);
        }
        EXPECT_EQ(model().summaryError, c.summaryError);
        // A lost capture after the recording ended changes nothing.
        const auto before = model().state;
        controller->captureFailed(std::make_exception_ptr(std::runtime_error("again")));
        drain();
        EXPECT_EQ(model().state, before);
    }
}

}  // namespace
