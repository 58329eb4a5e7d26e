// The dictation controller over fakes in virtual time: the key, the state machine, the run's outcomes
// and the engines' warm-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/App/Desktop/DictationDesktop.h"
#include "LorvanApp/Controllers/Dictation/DictationPillFeed.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanVirel/ParakeetDownload.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "inject/HotkeyTrigger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/testing/FakeKeyListener.h"
#include "polish/Polishers/Polisher.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::DictationController;
using LorvanApp::DictationRecognizer;
using LorvanApp::DictationRecorder;
using LorvanApp::DictationServices;
using LorvanApp::DictationSound;
using LorvanApp::DictationState;
using LorvanCore::AppSettings;
using LorvanCore::TranscriptionLanguage;
using LorvanCore::TranscriptionResult;
using Target = LorvanInject::TextInjector::Target;
using namespace std::chrono_literals;

// This and escapeKey are the codes the tests feed to the fake key listener. They must match what
// the controller's triggers listen for, or a press goes by unheard and a test sees no change of
// state.
constexpr std::uint32_t rightAlt = 100;  // the key code of the default trigger
constexpr std::uint32_t escapeKey = 1;

// A microphone whose audio, level and length are set by the test and never change by themselves.
// It counts openings and closings, which is how the tests tell whether it was opened ahead of a
// press, opened twice or left open.
class FakeRecorder final : public DictationRecorder {
public:
    void setPreferredDevice(std::optional<std::string> uid) override { preferred = std::move(uid); }
    void start() override {
        // A start while already open is not counted. The recorder's queue and the main thread may
        // both ask for the same recording, and `starts` still shows how often the microphone
        // really opened.
        if (running) return;
        // Counted before the failure is thrown, so an attempt that fails counts as a start too,
        // while `running` stays false.
        ++starts;
        if (failure) throw platform::LocalizedError(*failure);
        // Called before `running` is set, so the code in it sees a microphone that is still
        // closed. A test can move the clock here to make opening take time.
        if (whileStarting) whileStarting();
        running = true;
    }
    // Returns a copy of the test's samples whatever the length of the hold, so the same audio
    // comes back for each recording until a test replaces it. A stop is counted even when nothing
    // is running, which exposes a second, needless stop.
    std::vector<float> stop() override {
        ++stops;
        running = false;
        return samples;
    }
    float level() const override { return currentLevel; }
    double duration() const override { return currentDuration; }
    std::optional<std::string> activeDeviceName() const override { return std::string("Test Microphone"); }

    std::vector<float> samples;
    std::optional<std::string> preferred;
    std::optional<std::string> failure;
    // Runs inside start(): a microphone that takes its time to open.
    std::function<void()> whileStarting;
    float currentLevel = 0;
    // This does not follow the virtual clock. A test that wants a recording to reach its length
    // limit sets it by hand, then advances the clock a little so that the controller reads it.
    double currentDuration = 0;
    bool running = false;
    int starts = 0;
    int stops = 0;
};

// One object stands for an engine through a whole test: each time the controller makes the engine
// anew it is handed this same one, so `loads` and `calls` add up over reloads and over
// controllers.
class FakeRecognizer final : public DictationRecognizer {
public:
    explicit FakeRecognizer(std::string text = "hello world") : text(std::move(text)) {}
    void load() override {
        ++loads;
        if (loadFailure) throw platform::LocalizedError(*loadFailure);
    }
    bool isMultilingual() const override { return multilingual; }
    // Notes what it was given before it fails or answers, so a test can check the input of a
    // failing call as well. The answer is one segment from 0 to 1 s, whatever the length of the
    // audio.
    TranscriptionResult transcribe(const std::vector<float>& samples, TranscriptionLanguage language,
                                   std::stop_token stop) override {
        ++calls;
        lastLanguage = language;
        lastSampleCount = samples.size();
        // A copy of a stop token shares its stop state, so a test can ask after the call whether
        // the controller had requested the stop.
        lastStop = stop;
        if (failure) throw platform::LocalizedError(*failure);
        TranscriptionResult result;
        // An empty text gives a result without segments rather than one segment with nothing in
        // it.
        if (!text.empty()) result.segments.push_back({0, 1, text, LorvanCore::AudioTrack::microphone, 0});
        result.detectedLanguage = reported;
        return result;
    }

    std::string text;
    std::optional<std::string> reported = std::string("en");
    std::optional<std::string> failure;
    std::optional<std::string> loadFailure;
    bool multilingual = true;
    int loads = 0;
    int calls = 0;
    TranscriptionLanguage lastLanguage = TranscriptionLanguage::automatic;
    std::size_t lastSampleCount = 0;
    std::stop_token lastStop;
};

// Puts a prefix before the text, so the pasted words tell whether they went through the polisher
// or are the plain transcription. Its name is the one that opens the controller's polishing
// errors.
class FakePolisher final : public LorvanPolish::Polisher {
public:
    std::string name() const override { return "Endpoint"; }
    std::int64_t expectedLatencyMs() const override { return 1500; }  // as the endpoint's
    std::string polish(const std::string& text, const LorvanPolish::PolishContext&, std::stop_token) const override {
        // Runs before the failure or the answer, so a test can look at what the controller has
        // already saved while polishing is still under way.
        if (onPolish) onPolish();
        if (failure) throw platform::LocalizedError(*failure);
        return prefix + text;
    }
    std::string prefix = "Polished: ";
    std::optional<std::string> failure;
    std::function<void()> onPolish;
};

// Speech-like audio: a loud tone that no silence rule drops.
std::vector<float> speech(double seconds) {
    // 16000 samples make a second, so speech(1.0) has 16000 of them. A step of 0.06 radians per
    // sample is a tone of about 153 Hz, with a peak of 0.3.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.06f * static_cast<float>(i));
    return samples;
}

// Holds the controller together with all it talks to. Everything runs on the test's own thread:
// work the controller hands to a queue waits in a deque until the test runs it, and time passes
// only when the test moves the clock. That lets a test stop between any two steps of a dictation,
// such as after the release but before the transcription is back.
class Dictation : public ::testing::Test {
protected:
    // The XDG variables are set before the store and settings are made, so whatever resolves a
    // path through them lands in the scratch folder. They stay set for the process after the test,
    // and the next test's SetUp points them at its own folder.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        fs::create_directories(root / "history");
        store = std::make_unique<platform::UserDefaults>(platform::UserDefaults::standardDomain, root / "defaults");
        settings = std::make_unique<AppSettings>(*store, false);
        settings->setDictationModelRaw("parakeet-ultra");
        // One second of sound, well over the 0.35 s below which a recording is dropped, so a test
        // that says nothing about audio gets a dictation that goes through.
        recorder->samples = speech(1.0);
    }
    void TearDown() override {
        // The controller was built on the settings and the settings on the store, so each is
        // destroyed before what it refers to.
        controller.reset();
        settings.reset();
        store.reset();
    }

    // Most hooks capture the fixture and read its members when they are called, so a test can
    // change `front` or `injectFailure` with the controller already made. The listeners and the
    // recorder are copied as shared pointers here, so a test that replaces one of those must do it
    // before make() or ready().
    DictationServices services() {
        DictationServices s;
        s.mainQueue = [this](std::function<void()> job) {
            // With the main thread free a job runs in place, before the call that posted it
            // returns. That is why the tests can check the state right after a press.
            if (!mainBusy) return job();
            mainJobs.push_back(std::move(job));
        };
        // Transcription, polishing and model loading wait here until runJobs(), which leaves the
        // states in between open to a check.
        s.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        // The absolute clock can be set apart from the other two, so a test can let time pass for
        // the controller's own check of a stuck run without any timer firing.
        s.absolute = &clock.absolute();
        s.monotonic = &clock.monotonic();
        s.timers = &clock.timers();
        s.keyListener = keys;
        s.keyFallback = keyFallback;
        s.recorder = recorder;
        // Kept apart from `jobs`, so runJobs() never opens the microphone. A test decides with
        // runRecorderJobs() whether it opens before or after the main thread gets to the press.
        s.recorderQueue = [this](std::function<void()> job) { recorderJobs.push_back(std::move(job)); };
        s.frontmost = [this] { return front; };
        s.inject = [this](const std::string& text, const std::optional<Target>& target,
                          LorvanInject::TextInjector::Done done) {
            // A failure is passed to `done` and nothing is noted as pasted. `notCopied` picks
            // which failure it is and has no effect unless `injectFailure` is set as well.
            if (injectFailure) {
                done(std::make_exception_ptr(
                    notCopied ? LorvanInject::TextInjector::InjectError::notCopied("The keys could not be sent.")
                              : LorvanInject::TextInjector::InjectError::targetChanged("Editor", "Terminal")));
                return;
            }
            // Called before the text is noted and before `done`, so a test sees the history as it
            // stands at the moment of the paste.
            if (onPaste) onPaste();
            pasted.push_back(text);
            pastedInto.push_back(target);
            done(nullptr);
        };
        s.makeParakeet = [this](std::optional<std::string> hint) {
            // Collects the language each new Parakeet is given: nothing for the automatic setting,
            // "de" for German.
            parakeetHints.push_back(hint);
            return parakeet;
        };
        s.makeWhisper = [this](const fs::path& file) {
            whisperFiles.push_back(file);
            return whisper;
        };
        s.parakeetCached = [this] { return parakeetCached; };
        s.parakeetFetchable = [this] { return parakeetFetchable; };
        s.fileExists = [this](const fs::path&) { return whisperFilePresent; };
        s.confirmDownload = [this](const std::string& message, const std::string& informative) {
            // The title and the explanation are joined by a bar, so one comparison covers both.
            questions.push_back(message + "|" + informative);
            return acceptDownload;
        };
        // The controller follows this object by pointer. A test plays the download's progress by
        // calling apply() on it, and it has to outlive the controller.
        s.download = &download;
        s.remoteTranscribe = [this](const LorvanCore::CloudEndpoint& endpoint, const std::string& token,
                                    const std::vector<float>&, TranscriptionLanguage, std::stop_token) {
            // The call is noted with its token before it can fail, so a refused request still
            // shows up in `remoteCalls`.
            remoteCalls.push_back(endpoint.url + " " + token);
            if (remoteFailure) throw platform::LocalizedError(*remoteFailure);
            TranscriptionResult result;
            result.segments.push_back({0, 1, "hello from the test server", LorvanCore::AudioTrack::microphone, 0});
            return result;
        };
        // The speech and text endpoints get different tokens, so a mix-up of the two would show in
        // the calls noted.
        s.speechToken = [](const LorvanCore::CloudEndpoint&) { return std::string("speech-key"); };
        s.textToken = [this](const LorvanCore::CloudEndpoint& endpoint) {
            textTokenAsked.push_back(endpoint.url);
            return std::string("text-key");
        };
        s.makeEndpointPolisher = [this](const LorvanCore::CloudEndpoint&, std::string token, double timeout) {
            polisherTokens.push_back(token);
            polisherTimeouts.push_back(timeout);
            return polisher;
        };
        s.playSound = [this](DictationSound sound) { sounds.push_back(sound); };
        s.notify = [this](const std::string& text) { notifications.push_back(text); };
        s.logFile = [this](std::string_view line) { logLines.emplace_back(line); };
        s.meetingDictationBegan = [this] { ++meetingBegan; };
        s.meetingDictationEnded = [this] { ++meetingEnded; };
        s.setupShowing = [this] { return setupShowing; };
        s.showMainWindow = [this] { ++mainWindowShown; };
        s.preferredLanguages = [] { return std::vector<std::string>{"en-US"}; };
        // Every controller made in one test gets this same folder, and the tests read the history
        // file straight from it.
        s.historyFolder = root / "history";
        return s;
    }

    // Gives a controller that listens for the key but has loaded no engine, so a press now ends in
    // a notice or the download question rather than a recording. Use ready() for a dictation that
    // works.
    DictationController& make() {
        controller.reset();  // the old one's key monitor lets go of the listener first
        controller = std::make_unique<DictationController>(*settings, services());
        controller->startHotkey();
        return *controller;
    }

    // A controller whose chosen engine (Parakeet unless said otherwise) is loaded.
    DictationController& ready() {
        make();
        // warmUp() only queues the loading; the engine is there once the queued jobs have run.
        controller->warmUp();
        runJobs();
        EXPECT_TRUE(controller->modelReady());
        return *controller;
    }

    // Each job is taken off the queue before it runs, so it may add others, and those run in the
    // same loop: a transcription queues the polishing, which is then done before this returns. The
    // clock does not move meanwhile.
    void runJobs() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
    // The main thread gets back to the jobs it could not run while busy.
    void catchUp() {
        // Cleared before the waiting jobs run, so what they post to the main queue runs at once
        // instead of lining up behind key events that came later.
        mainBusy = false;
        while (!mainJobs.empty()) {
            auto job = std::move(mainJobs.front());
            mainJobs.pop_front();
            job();
        }
    }
    // Results that never come back.
    void dropJobs() { jobs.clear(); }

    // Moves the virtual clock and lets the timers that fall due on the way fire. The seconds are
    // cut to whole nanoseconds, so tests step a little past a limit, as with 120.01 for 120,
    // rather than land on its edge.
    void advance(double seconds) { clock.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9))); }
    void press() { keys->press(rightAlt); }
    void release() { keys->release(rightAlt); }
    // Hold the key for `seconds` and let go.
    void hold(double seconds) {
        // The length decides what this is. 1.0 s ends in transcribing, while 0.1 or 0.2 s is a tap
        // that leaves the recording open for a second press.
        press();
        advance(seconds);
        release();
    }
    // One whole dictation: held 1 s, transcribed and polished by the background jobs.
    void dictate() {
        hold(1.0);
        runJobs();
    }
    DictationState::Kind kind() const { return controller->state().kind; }
    bool logged(const std::string& line) const {
        return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
    }
    // For log lines that go on with a measured value or a message the test does not pin down.
    bool loggedStart(const std::string& start) const {
        return std::any_of(logLines.begin(), logLines.end(), [&](const auto& l) { return l.rfind(start, 0) == 0; });
    }
    // The endpoint is saved first and then made the active one by its id. The request itself goes
    // to the fake in services(), so no server is needed.
    void useSpeechEndpoint() {
        LorvanCore::SavedEndpoint endpoint(platform::UUID::random(), "Test Server", "http://127.0.0.1:9/v1",
                                           "whisper-1", LorvanCore::CloudAPIFormat::openAICompatible, "custom");
        settings->setSavedSpeechEndpoints({endpoint});
        settings->setActiveSpeechEndpointID(endpoint.id.uuidString());
    }
    // Address, model and backend are all set, so that the next dictation is polished. A test that
    // leaves this out gets the plain transcription pasted.
    void useTextEndpoint() {
        settings->setCloudEndpoint("https://models.example/v1");
        settings->setCloudModel("writer");
        settings->setPolishBackend(LorvanCore::PolishBackendKind::endpoint);
    }

    // Declared before `root`, which reads its path: members are initialised in the order of their
    // declaration.
    platform::testing::ScratchFolder scratch{"dictation"};
    const fs::path root = scratch.path();
    platform::VirtualClock clock;
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<AppSettings> settings;
    std::shared_ptr<platform::testing::FakeKeyListener> keys = std::make_shared<platform::testing::FakeKeyListener>();
    // Null unless a test sets it before make(), so by default there is no second listener to take
    // over.
    std::shared_ptr<platform::testing::FakeKeyListener> keyFallback;
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    // The two engines answer with different texts, so what is pasted tells which of them heard the
    // recording.
    std::shared_ptr<FakeRecognizer> parakeet = std::make_shared<FakeRecognizer>("hello world");
    std::shared_ptr<FakeRecognizer> whisper = std::make_shared<FakeRecognizer>("hello from whisper");
    std::shared_ptr<FakePolisher> polisher = std::make_shared<FakePolisher>();
    LorvanVirel::ParakeetDownload download;
    std::deque<std::function<void()>> jobs;
    // An empty value would mean that no window is in front. Tests change this during a recording
    // to show which moment counts.
    std::optional<Target> front = Target(std::string("editor"), "Editor");
    bool injectFailure = false;
    bool notCopied = false;  // the failure left the text nowhere
    std::vector<std::string> notifications;
    bool parakeetCached = true;
    bool parakeetFetchable = true;
    bool whisperFilePresent = true;
    bool acceptDownload = true;
    bool setupShowing = false;
    // While set, the main thread is busy: keys wait in `mainJobs` as they wait in the event loop.
    bool mainBusy = false;
    std::deque<std::function<void()>> mainJobs;
    // Where the microphone opens as the key goes down.
    std::deque<std::function<void()>> recorderJobs;
    void runRecorderJobs() {
        while (!recorderJobs.empty()) {
            auto job = std::move(recorderJobs.front());
            recorderJobs.pop_front();
            job();
        }
    }
    std::optional<std::string> remoteFailure;
    std::function<void()> onPaste;
    std::vector<std::string> pasted;
    std::vector<std::optional<Target>> pastedInto;
    std::vector<std::optional<std::string>> parakeetHints;
    std::vector<fs::path> whisperFiles;
    std::vector<std::string> questions;
    std::vector<std::string> remoteCalls;
    std::vector<std::string> textTokenAsked;
    std::vector<std::string> polisherTokens;
    std::vector<double> polisherTimeouts;
    std::vector<DictationSound> sounds;
    std::vector<std::string> logLines;
    int meetingBegan = 0;
    int meetingEnded = 0;
    int mainWindowShown = 0;
    // Declared last, so it is destroyed first even without TearDown: its hooks capture the fixture
    // and it holds pointers to the clock and the download.
    std::unique_ptr<DictationController> controller;
};

// --- the key and the state machine

TEST_F(Dictation, HoldRecordsTranscribesAndPastesIntoTheWindowThatWasInFront) {
    ready();
    press();
    EXPECT_EQ(kind(), DictationState::Kind::recording);
    EXPECT_EQ(controller->activeMicrophone(), "Test Microphone");
    EXPECT_EQ(meetingBegan, 1);
    front = Target(std::string("terminal"), "Terminal");  // what is in front at the end does not matter
    advance(1.0);
    release();
    EXPECT_EQ(kind(), DictationState::Kind::transcribing);
    EXPECT_EQ(meetingEnded, 1);
    // One call takes the run to its end. The transcription job posts its result to the main queue,
    // which is free and runs it in place, and the fake injector answers at once.
    runJobs();
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    ASSERT_EQ(pasted, std::vector<std::string>{"hello world"});
    // The target was taken at the press, so the text goes to the editor although the terminal is
    // in front by the time the key is let go.
    EXPECT_EQ(pastedInto[0]->name, "Editor");
    EXPECT_EQ(sounds, (std::vector<DictationSound>{DictationSound::start, DictationSound::finish}));
    ASSERT_EQ(controller->history().size(), 1u);
    const auto& record = controller->history()[0];
    EXPECT_EQ(record.text, "hello world");
    EXPECT_EQ(record.targetApp, "Editor");
    EXPECT_EQ(record.language, "en");
    // The hold is the 1000 ms. The other steps show 0 because the virtual clock stands still while
    // the jobs run, and the latency therefore comes to the same 1000. Only the start of the line
    // is compared.
    EXPECT_EQ(record.timings.rfind("record 1000ms | stt 0ms | polish 0ms | inject 0ms", 0), 0u) << record.timings;
    EXPECT_EQ(record.latencyMs, 1000);
}

// The length is judged by the samples, not by how long the key was down: the hold is 1 s in both
// cases. At 16000 samples a second, 5440 are 0.34 s and are dropped, while 5600 are exactly 0.35 s
// and are kept.
TEST_F(Dictation, RecordingShorterThanTheMinimumIsDroppedWithoutSound) {
    struct Case {
        std::size_t samples;
        DictationState::Kind after;
        bool finishSound;
    };
    for (const auto& c : {Case{5440, DictationState::Kind::idle, false},            // 0.34 s
                          Case{5600, DictationState::Kind::transcribing, true}}) {  // 0.35 s
        sounds.clear();
        ready();
        recorder->samples = std::vector<float>(c.samples, 0.3f);
        hold(1.0);
        EXPECT_EQ(kind(), c.after) << c.samples;
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), DictationSound::finish), c.finishSound ? 1 : 0);
        // The second case leaves a transcription queued. It is thrown away here, as only the state
        // right after the release matters.
        dropJobs();
    }
}

TEST_F(Dictation, TapWithoutSecondPressCancelsSilentlyAfterTheWindow) {
    ready();
    hold(0.2);
    EXPECT_EQ(kind(), DictationState::Kind::recording);
    // The release starts a wait for the second press. It is still running 0.35 s later and is over
    // at 0.361 s, so the window closes between the two.
    advance(0.35);
    EXPECT_EQ(kind(), DictationState::Kind::recording);
    advance(0.011);
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    EXPECT_EQ(sounds, std::vector<DictationSound>{DictationSound::start});
    EXPECT_TRUE(controller->history().empty());
    EXPECT_TRUE(logged("dictation cancelled"));
    // A tap that leads nowhere must not leave a transcription behind.
    EXPECT_TRUE(jobs.empty());
}

// The keys are timed when the listener hears them, not when a busy main thread gets to them: a quick
// double tap still locks although opening the microphone held the main thread for half a second.
TEST_F(Dictation, ADoubleTapHeardWhileTheMainThreadIsBusyStillLocks) {
    ready();
    // The keys are heard at 0, 0.05, 0.15 and 0.2 s, but the first is handled only at 0.2 s, and
    // opening the microphone moves the clock on to 0.7 s. Timed by when they are handled, the
    // first tap would seem to last 0.5 s instead of 0.05 s and the lock could be missed.
    recorder->whileStarting = [this] { advance(0.5); };
    mainBusy = true;
    hold(0.05);
    advance(0.1);
    hold(0.05);
    catchUp();
    EXPECT_TRUE(controller->handsFree());
    EXPECT_EQ(kind(), DictationState::Kind::recording);
    EXPECT_EQ(recorder->starts, 1);
}

// A main thread busy for seconds (a window being built on a loaded machine) holds the press back: the
// microphone opens as the key goes down all the same, so what is said meanwhile is recorded, not cut to
// the moment the main thread gets to the press with the release right behind it.
TEST_F(Dictation, TheMicrophoneOpensAsTheKeyGoesDownWhileTheMainThreadIsBusy) {
    settings->setMicrophoneUID("usb-headset");
    ready();
    mainBusy = true;
    press();
    // The press itself still waits in `mainJobs`, so a microphone running after this line can only
    // have been opened by the recorder's queue.
    runRecorderJobs();
    EXPECT_TRUE(recorder->running) << "the microphone waited for the main thread";
    EXPECT_EQ(recorder->preferred, std::optional<std::string>("usb-headset"));
    advance(3);
    release();
    // Press and release arrive here back to back. The recording still counts as a real one,
    // because the keys carry the times at which they were heard, 3 s apart.
    catchUp();
    EXPECT_EQ(kind(), DictationState::Kind::transcribing);
    // The main thread's handling of the press takes over the microphone that is already open, so
    // there is one start and one stop for the whole dictation.
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(recorder->stops, 1);
    runJobs();
    EXPECT_EQ(pasted, std::vector<std::string>{"hello world"});

    // With the main thread quick, it opens the microphone itself; the job queued for that press, run
    // after the recording ended, opens nothing.
    press();
    advance(1);
    release();
    ASSERT_EQ(kind(), DictationState::Kind::transcribing);
    runRecorderJobs();
    EXPECT_FALSE(recorder->running);
    // One start was made ahead of the first press and one by the main thread for the second. A
    // third would mean that the stale job had opened a microphone that nobody would close.
    EXPECT_EQ(recorder->starts, 2);
}

// Opened ahead of a press that then begins no recording, the microphone is closed again; where no
// press would begin one, it is not opened at all.
TEST_F(Dictation, AMicrophoneOpenedAheadOfAPressThatRecordsNothingIsClosed) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;  // while the main thread is busy
        // The counts expected after the main thread has caught up. When another microphone is
        // chosen meanwhile there are two starts and one stop: the one opened ahead on the old
        // device is closed, and the recording begins on the new one.
        int starts, stops;
        bool recording;
    };
    const Case cases[] = {
        {"setup showing", [this] { setupShowing = true; }, 1, 1, false},
        {"key listener stopped", [this] { controller->stopHotkey(); }, 1, 1, false},
        {"another microphone chosen", [this] { settings->setMicrophoneUID("usb-headset"); }, 2, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setupShowing = false;
        settings->setMicrophoneUID("");
        // A fresh recorder sets the counts back to zero for each case. It has to be in place
        // before ready(), which hands the pointer to the new controller.
        recorder = std::make_shared<FakeRecorder>();
        recorder->samples = speech(1.0);
        ready();
        mainBusy = true;
        press();
        runRecorderJobs();
        ASSERT_TRUE(recorder->running);
        // This happens after the microphone has opened and before the press is handled, the gap in
        // which what was opened ahead can turn out to be wrong.
        c.meanwhile();
        catchUp();
        EXPECT_EQ(recorder->starts, c.starts);
        EXPECT_EQ(recorder->stops, c.stops);
        EXPECT_EQ(recorder->running, c.recording);
        EXPECT_EQ(kind() == DictationState::Kind::recording, c.recording);
        if (c.recording) {
            EXPECT_EQ(recorder->preferred, std::optional<std::string>("usb-headset"));
        }
        release();
        runJobs();
        recorderJobs.clear();
    }

    // Transcribing: a press now begins nothing, so nothing opens ahead of it.
    recorder = std::make_shared<FakeRecorder>();
    recorder->samples = speech(1.0);
    ready();
    hold(1.0);
    ASSERT_EQ(kind(), DictationState::Kind::transcribing);
    // The hold's own recorder job is still waiting as well, because nothing has run that queue.
    // The next line runs both jobs, and neither may open the microphone: the single start is the
    // one the main thread made for the hold.
    press();
    runRecorderJobs();
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_FALSE(recorder->running);
}

TEST_F(Dictation, DoubleTapLocksHandsFreeAndTheNextPressFinishes) {
    ready();
    hold(0.1);
    advance(0.1);
    press();
    // The lock comes with the second press, not with its release, which then no longer ends the
    // recording.
    EXPECT_TRUE(controller->handsFree());
    EXPECT_TRUE(logged("hands-free dictation"));
    release();
    advance(5);
    EXPECT_EQ(kind(), DictationState::Kind::recording);
    // Going down is enough to finish a hands-free dictation; the test does not need to let go of
    // the key.
    press();
    EXPECT_FALSE(controller->handsFree());
    EXPECT_EQ(kind(), DictationState::Kind::transcribing);
    runJobs();
    EXPECT_EQ(pasted.size(), 1u);
}

TEST_F(Dictation, HandsFreeEndsAtItsLimitOrAfterSilence) {
    struct Case {
        // Zero switches the stop after silence off: in the first case 30 s at level 0 end nothing.
        // With 3, the dictation goes on at 2.9 s of silence and is finished at 3.1 s.
        std::int64_t silenceSetting;
        float level;
        double duration;
        double wait;
        bool finished;
        std::string line;
    };
    for (const auto& c : {Case{0, 0.0f, 599.0, 30.0, false, ""},
                          Case{0, 0.0f, 600.0, 0.05, true, "hands-free dictation reached its limit; finishing"},
                          Case{3, 0.0f, 10.0, 2.9, false, ""},
                          Case{3, 0.0f, 10.0, 3.1, true, "hands-free dictation: nothing said for 3s; finishing"}}) {
        logLines.clear();
        settings->setHandsFreeSilenceStopSeconds(c.silenceSetting);
        // A new recording's length starts at nothing, as the microphone's does.
        recorder->currentDuration = 0;
        ready();
        hold(0.1);
        advance(0.1);
        press();
        release();
        ASSERT_TRUE(controller->handsFree());
        // Set only once the dictation is locked, so the taps that begin it do not run into the
        // limits. Silence is timed by the clock while the length stays where it is put: at 10 s
        // the recording is far from its limit, and only the silence can end it.
        recorder->currentLevel = c.level;
        recorder->currentDuration = c.duration;
        advance(c.wait);
        EXPECT_EQ(kind() == DictationState::Kind::transcribing, c.finished) << c.silenceSetting << " " << c.wait;
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line)) << c.line;
        }
        dropJobs();
    }
}

// The key's release never comes (the desktop's road lost it): the dictation ends at the longest a dictation may
// last, and the next press of the key starts the next one rather than being taken for the key still down.
TEST_F(Dictation, AHoldWhoseReleaseNeverComesEndsAtTheLimitAndTheNextPressIsAPress) {
    ready();
    press();
    recorder->samples = speech(2.0);
    // The limit goes by the recorder's own length. 30 s on the clock change nothing at 599, and
    // 0.05 s are enough for the controller to notice 600.
    recorder->currentDuration = 599;
    advance(30);
    EXPECT_EQ(kind(), DictationState::Kind::recording);
    recorder->currentDuration = 600;
    advance(0.05);
    EXPECT_EQ(kind(), DictationState::Kind::transcribing);
    EXPECT_TRUE(logged("push-to-talk held as long as a dictation may last, its release never heard; finishing"));
    runJobs();
    EXPECT_EQ(pasted.size(), 1u);
    recorder->currentDuration = 1;
    // No release was ever sent for the first press, so this is a second press of a key that was
    // never seen to come up. It must still start a recording.
    hold(1.0);
    EXPECT_EQ(kind(), DictationState::Kind::transcribing) << "the next press was taken for the key still down";
}

TEST_F(Dictation, EscapeCancelsOnlyARecording) {
    ready();
    // With nothing being recorded Escape belongs to the program in front: the controller changes
    // no state and logs no cancellation.
    keys->press(escapeKey);
    keys->release(escapeKey);
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    EXPECT_FALSE(logged("dictation cancelled"));
    // Hands-free, so no modifier is held when Escape comes.
    hold(0.1);
    advance(0.1);
    press();
    release();
    advance(1);
    keys->press(escapeKey);
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    // A cancel by Escape is heard, unlike a tap that runs out, which ends without a second sound.
    EXPECT_EQ(sounds, (std::vector<DictationSound>{DictationSound::start, DictationSound::cancel}));
    EXPECT_TRUE(logged("dictation cancelled"));
    EXPECT_FALSE(controller->handsFree());
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(pasted.empty());
}

TEST_F(Dictation, SoundsStayOffWhenTheSettingSaysSo) {
    settings->setPlaySounds(false);
    ready();
    dictate();
    EXPECT_EQ(pasted.size(), 1u);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(Dictation, TypingWithTheKeyHeldCancelsTheRecording) {
    ready();
    press();
    advance(0.5);
    keys->press(30);  // "a" with right Alt held: AltGr typing
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    keys->release(30);
    release();
    advance(1);
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    EXPECT_TRUE(jobs.empty());
    // The key's release comes after the cancel and must not stop the microphone a second time or
    // send the half second of audio to be transcribed.
    EXPECT_EQ(recorder->stops, 1);
}

TEST_F(Dictation, APressDuringARunIsIgnoredUntilTheRunIsStuck) {
    struct Case {
        bool polishing;
        double after;
        bool reset;
    };
    // A run counts as stuck a little after its own time limit should have ended it. Transcribing 1
    // s of audio is limited to 120 s, and a press resets it at 126 s but not at 125 s. For
    // polishing, 35 s is still ignored and 36 s resets.
    for (const auto& c : {Case{false, 100, false}, Case{false, 125, false}, Case{false, 126, true},
                          Case{true, 35, false}, Case{true, 36, true}}) {
        logLines.clear();
        pasted.clear();
        useTextEndpoint();
        ready();
        hold(1);
        if (c.polishing) {
            jobs.front()();  // the transcription comes back; the polish job stays pending
            jobs.pop_front();
            ASSERT_EQ(kind(), DictationState::Kind::polishing);
        }
        // The deadlines are far off in these cases only when the press comes first: time passes on the
        // absolute clock alone.
        clock.setAbsolute(clock.absolute().now() + std::chrono::milliseconds(static_cast<int>(c.after * 1000)));
        press();
        const std::string name = c.polishing ? "polishing" : "transcribing";
        if (c.reset) {
            EXPECT_EQ(kind(), DictationState::Kind::recording) << c.after;
            // The reset's text is set, and cleared again by the recording that starts at once.
            EXPECT_FALSE(controller->lastError());
            // The old run finishes late and changes nothing.
            runJobs();
            EXPECT_EQ(kind(), DictationState::Kind::recording);
            EXPECT_TRUE(pasted.empty());
        } else {
            EXPECT_EQ(kind(), c.polishing ? DictationState::Kind::polishing : DictationState::Kind::transcribing);
            EXPECT_TRUE(logged("push-to-talk ignored: state=" + name)) << c.after;
            release();
            runJobs();
            EXPECT_EQ(pasted.size(), 1u);
        }
        dropJobs();
        // Gone before the next case changes the settings and makes its own controller, so a run
        // left in the middle cannot reach into that case.
        controller.reset();
    }
}

TEST_F(Dictation, ANoticeClearsThreeAndAHalfSecondsAfterTheNewestOne) {
    settings->setDictationModelRaw("ggml-small.bin");
    whisperFilePresent = false;
    make();
    press();  // no model: the notice
    release();
    EXPECT_EQ(controller->state(), DictationState::notice(DictationController::downloadModelNotice));
    // The first notice would end at 3.5 s. The second press, at 2 s, starts the time over, so the
    // notice is still there at 5.4 s and gone at 5.51 s. A timer left over from the first one
    // would have cleared it too early.
    advance(2);
    press();
    release();
    advance(3.4);
    EXPECT_EQ(kind(), DictationState::Kind::notice);
    advance(0.11);
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    // The idle state has no time of entry, so nothing can count how long it has lasted.
    EXPECT_FALSE(controller->stateEnteredAt());
}

TEST_F(Dictation, AMicrophoneThatCannotStartIsAnErrorUntilTheNextPress) {
    ready();
    recorder->failure = "The microphone is busy.";
    press();
    EXPECT_EQ(controller->state(), DictationState::error("The microphone is busy."));
    EXPECT_EQ(controller->lastError(), "The microphone is busy.");
    release();
    // An error does not run out like a notice; it stays until something replaces it.
    advance(1);
    EXPECT_EQ(kind(), DictationState::Kind::error);
    recorder->failure.reset();
    // One press is enough: it clears the error and its text and starts recording, without a press
    // spent on dismissing it.
    press();
    EXPECT_EQ(kind(), DictationState::Kind::recording);
    EXPECT_FALSE(controller->lastError());
}

TEST_F(Dictation, DuringSetupAPressShowsTheMainWindow) {
    ready();
    setupShowing = true;
    press();
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    EXPECT_EQ(mainWindowShown, 1);
    // The press is used up by showing the window, so the microphone stays closed during setup.
    EXPECT_EQ(recorder->starts, 0);
}

TEST_F(Dictation, TheKeyListenerStartsOnceAndAFailureIsRetried) {
    make();
    // make() has already started the listener, so this second call must do nothing: the count
    // stays at 1.
    controller->startHotkey();
    EXPECT_EQ(keys->starts, 1);
    controller->stopHotkey();
    keys->startFailure = platform::KeyListenerError::Kind::unavailable;
    controller->startHotkey();
    EXPECT_FALSE(controller->hotkeyActive());
    EXPECT_EQ(kind(), DictationState::Kind::error);
    EXPECT_TRUE(loggedStart("hotkey tap FAILED: "));
    keys->startFailure.reset();
    controller->startHotkey();
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    // The retry ends the error state but leaves the text of the last error in place. A change of
    // key through setTrigger(), by contrast, clears both.
    EXPECT_TRUE(controller->lastError());
    EXPECT_TRUE(logged("hotkey tap installed, trigger Right Alt"));
}

// A key the listener cannot hear is not armed: the window says why at once (the error, and the key named in
// the published state), and the next key that can be heard clears it.
TEST_F(Dictation, AKeyTheListenerCannotHearIsSaidAtOnceAndTheNextKeyClearsIt) {
    make();
    controller->startHotkey();
    int changes = 0;
    QObject::connect(controller.get(), &DictationController::changed, [&] { ++changes; });
    EXPECT_EQ(controller->unheardReason(LorvanInject::HotkeyTrigger::fn), "fake keyboard never reports it");
    EXPECT_EQ(controller->unheardReason(LorvanInject::HotkeyTrigger::rightControl), "");

    controller->setTrigger(LorvanInject::HotkeyTrigger::fn);
    EXPECT_GT(changes, 0);
    // The choice is kept and stored although it cannot be used, so the settings show what the user
    // picked next to the reason why it is not heard.
    EXPECT_EQ(controller->currentTrigger(), LorvanInject::HotkeyTrigger::fn);
    EXPECT_EQ(settings->hotkeyTriggerRaw(), "fn");
    EXPECT_FALSE(controller->hotkeyActive());
    EXPECT_FALSE(keys->listening);
    EXPECT_EQ(kind(), DictationState::Kind::error);
    EXPECT_EQ(controller->lastError().value_or(""),
              "Fn cannot be heard here: fake keyboard never reports it. Choose another push-to-talk key under "
              "Settings \u2192 Dictation.");

    changes = 0;
    controller->setTrigger(LorvanInject::HotkeyTrigger::rightControl);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_TRUE(keys->listening);
    EXPECT_EQ(kind(), DictationState::Kind::idle);
    EXPECT_EQ(controller->lastError(), std::nullopt);
    EXPECT_TRUE(logged("hotkey tap installed, trigger Right Ctrl"));
}

// Where the desktop's shortcuts choose the key, the controller names what the desktop bound and tells every
// change at once; when the desktop ends its shortcut the keyboard listener takes over and the user is told once.
TEST_F(Dictation, TheDesktopsKeyIsNamedAndItsEndIsToldOnce) {
    // The kind of listener and the fallback are set before make(), which copies both pointers into
    // the controller's services and starts listening.
    keys->choosesKey = true;
    keys->kind = platform::KeySource::globalShortcuts;
    keyFallback = std::make_shared<platform::testing::FakeKeyListener>();
    keyFallback->kind = platform::KeySource::xInput;
    make();
    int changes = 0;
    QObject::connect(controller.get(), &DictationController::changed, [&] { ++changes; });
    // Until the desktop has named a key there is none to show, and the controller reports that it
    // is still asking.
    EXPECT_TRUE(controller->keyInForce().asking);
    keys->rebind("Pause");
    EXPECT_EQ(controller->keyInForce().name, "Pause");
    EXPECT_GE(changes, 1);
    // While the desktop chooses the key, the controller's own triggers do not count as heard, not
    // even one the fake could report. They count again once the fallback listens.
    EXPECT_FALSE(controller->hears(LorvanInject::HotkeyTrigger::rightControl));
    ASSERT_TRUE(controller->canAskDesktopForKey());
    controller->askDesktopForKey();
    EXPECT_EQ(keys->asked, 1);

    keys->end("the desktop closed the global shortcuts session");
    // The listener's reason is given a capital letter and made the first sentence of the message,
    // followed by which listener takes over.
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].rfind("The desktop closed the global shortcuts session. Push-to-talk listens through X "
                                     "input",
                                     0),
              0u)
        << notifications[0];
    EXPECT_TRUE(keyFallback->listening);
    EXPECT_EQ(controller->keyInForce().name, "Right Alt");
    EXPECT_TRUE(controller->hears(LorvanInject::HotkeyTrigger::rightControl));
    EXPECT_TRUE(controller->hotkeyActive());
    controller->askDesktopForKey();
    // The first start was in make(), the second is this request. The fallback stops as the
    // desktop's listener returns, so one key press is never heard by both.
    EXPECT_EQ(keys->starts, 2);
    EXPECT_FALSE(keyFallback->listening);
    EXPECT_EQ(notifications.size(), 1u);
}

TEST_F(Dictation, AStoredTriggerThatNamesNoKeyIsRightAlt) {
    // A stored name that matches no trigger falls back to the default key instead of leaving
    // push-to-talk without one. The next choice made through setTrigger() then replaces the stored
    // name.
    settings->setHotkeyTriggerRaw("leftOption");
    make();
    EXPECT_EQ(controller->currentTrigger(), LorvanInject::HotkeyTrigger::rightOption);
    controller->setTrigger(LorvanInject::HotkeyTrigger::rightControl);
    EXPECT_EQ(settings->hotkeyTriggerRaw(), "rightControl");
}

// --- the run

TEST_F(Dictation, SilenceAndTextsWithoutWordsEndTheRunQuietly) {
    struct Case {
        std::vector<float> samples;
        std::string text;
        std::string logStart;
    };
    // Three ways to end with nothing to paste: audio without any sound, a recogniser that returns
    // no segment, and a text that is only a bracketed tag. In the first the fake would answer
    // "hello", so an empty `pasted` shows that the silence was caught by its samples.
    for (const auto& c :
         {Case{std::vector<float>(16000, 0.0f), "hello", "dictation discarded: no speech (peak 0.00000"},
          Case{speech(1), "", ""}, Case{speech(1), "[Music]", "dictation discarded as empty: [Music]"}}) {
        logLines.clear();
        ready();
        recorder->samples = c.samples;
        parakeet->text = c.text;
        dictate();
        EXPECT_EQ(kind(), DictationState::Kind::idle) << c.text;
        EXPECT_TRUE(pasted.empty());
        EXPECT_TRUE(controller->history().empty());
        if (!c.logStart.empty()) {
            EXPECT_TRUE(loggedStart(c.logStart)) << c.logStart;
        }
        EXPECT_FALSE(controller->lastError());
    }
}

TEST_F(Dictation, TheSpeechEndpointFirstAndThisComputerAfterItsFailure) {
    useSpeechEndpoint();
    ready();
    dictate();
    EXPECT_EQ(pasted.back(), "hello from the test server");
    EXPECT_EQ(remoteCalls, std::vector<std::string>{"http://127.0.0.1:9/v1 speech-key"});
    // The local engine is loaded as well, yet it is not asked while the server answers.
    EXPECT_EQ(parakeet->calls, 0);

    remoteFailure = "The server answered 500.";
    dictate();
    // The same recording is transcribed again by the local engine, so the text still arrives. The
    // state is nevertheless an error, which is how the user learns that the server was left out.
    EXPECT_EQ(pasted.back(), "hello world");
    EXPECT_EQ(controller->lastError(), "Test Server: The server answered 500. Transcribed on this computer instead.");
    EXPECT_TRUE(logged("remote transcription failed, using the local model: The server answered 500."));
    EXPECT_EQ(controller->state(),
              DictationState::error("Test Server: The server answered 500. Transcribed on this computer instead."));
    press();  // the notice gives way to the next dictation
    EXPECT_EQ(kind(), DictationState::Kind::recording);
}

TEST_F(Dictation, AnEndpointWithoutModelIsNotAskedAtAll) {
    useSpeechEndpoint();
    auto endpoints = settings->savedSpeechEndpoints();
    // An endpoint without a model cannot be asked for a transcription, so the run goes straight to
    // the local engine. That is not a failure, and no error is shown.
    endpoints[0].model = "";
    settings->setSavedSpeechEndpoints(endpoints);
    ready();
    dictate();
    EXPECT_TRUE(remoteCalls.empty());
    EXPECT_EQ(pasted.back(), "hello world");
    EXPECT_FALSE(controller->lastError());
}

TEST_F(Dictation, PolishingAndItsFailuresKeepTheText) {
    struct Case {
        bool endpoint;
        std::optional<std::string> failure;
        bool timesOut;
        std::string pasted;
        std::optional<std::string> error;
    };
    const std::string suffix = " Pasted the plain transcription instead.";
    for (const auto& c : {
             Case{false, {}, false, "hello world", {}},
             Case{true, {}, false, "Polished: hello world", {}},
             Case{true, "The model is overloaded.", false, "hello world",
                  "Endpoint: The model is overloaded." + suffix},
             Case{true, {}, true, "hello world", "Endpoint: Endpoint did not finish within 20s." + suffix},
         }) {
        pasted.clear();
        // The settings outlive the controller of each case, so the endpoint stays chosen once set.
        // The case without one must therefore come first.
        if (c.endpoint) useTextEndpoint();
        polisher->failure = c.failure;
        ready();
        hold(1);
        // Runs the transcription only. The polishing it queues stays pending, so that a case can
        // let it run or let its time run out.
        jobs.front()();
        jobs.pop_front();
        if (c.timesOut) {
            // The polisher is never run here: 20.01 s on the clock pass its limit of 20 s, and the
            // plain text is pasted while the job still waits. dropJobs() then discards it.
            advance(20.01);
        } else {
            runJobs();
        }
        ASSERT_EQ(pasted.size(), 1u) << c.pasted;
        EXPECT_EQ(pasted[0], c.pasted);
        EXPECT_EQ(controller->lastError(), c.error);
        // A failure is shown on the panel, which the tray-less desktop has too.
        EXPECT_EQ(controller->state(), c.error ? DictationState::error(*c.error) : DictationState::idle());
        dropJobs();
        controller.reset();
    }
}

TEST_F(Dictation, TheRawTextIsInTheHistoryFileBeforePolishingStarts) {
    // A crash while the polisher works must not lose what was said.
    useTextEndpoint();
    std::optional<std::string> onDisk;
    // Reads the file from inside the polisher, the one moment at which the plain text must already
    // be on disk and the polished one cannot be.
    polisher->onPolish = [&] {
        const auto bytes = platform::readFileContents(root / "history" / LorvanCore::DictationStore::historyFileName);
        if (bytes) onDisk = nlohmann::json::parse(*bytes).at(0).at("text").get<std::string>();
    };
    ready();
    dictate();
    EXPECT_EQ(onDisk, "hello world");
    EXPECT_EQ(pasted.back(), "Polished: hello world");
    controller.reset();
    const auto bytes = platform::readFileContents(root / "history" / LorvanCore::DictationStore::historyFileName);
    ASSERT_TRUE(bytes);
    // The polished text has replaced the plain one in the same first record.
    EXPECT_EQ(nlohmann::json::parse(*bytes).at(0).at("text"), "Polished: hello world");
}

TEST_F(Dictation, WithoutPolishingThePasteDoesNotWaitForTheHistoryWhichHasTheRecordAfterIt) {
    // The history file is rewritten whole, so writing it before the paste made a long history slow
    // every dictation down.
    const auto file = root / "history" / LorvanCore::DictationStore::historyFileName;
    // Stays empty if nothing is pasted at all, so the later comparison with 0 also proves that the
    // paste took place.
    std::optional<std::size_t> recordsAtPaste;
    onPaste = [&] { recordsAtPaste = controller->history().size(); };
    ready();
    dictate();
    EXPECT_EQ(recordsAtPaste, 0u);
    ASSERT_EQ(controller->history().size(), 1u);
    // The time of the paste can be part of the record only because the record is made after it.
    EXPECT_NE(controller->history()[0].timings.find("inject"), std::string::npos);
    const auto bytes = platform::readFileContents(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(nlohmann::json::parse(*bytes).at(0).at("text"), "hello world");
}

TEST_F(Dictation, TheTextEndpointsPolisherGetsItsTokenAndTime) {
    useTextEndpoint();
    ready();
    dictate();
    EXPECT_EQ(textTokenAsked, std::vector<std::string>{"https://models.example/v1"});
    EXPECT_EQ(polisherTokens, std::vector<std::string>{"text-key"});
    // The same 20 s that the controller names when polishing does not finish in time.
    EXPECT_EQ(polisherTimeouts, std::vector<double>{20});
}

TEST_F(Dictation, TheVocabularyIsAppliedToThePastedText) {
    LorvanCore::Vocabulary vocabulary;
    // The recogniser's "hello world" is the spoken form and "Hello, World" the written one. The
    // replacement happens before the text is pasted and stored, so both places have the written
    // form.
    vocabulary.terms.push_back({platform::UUID::random(), "hello world", "Hello, World"});
    settings->setVocabulary(vocabulary);
    ready();
    dictate();
    EXPECT_EQ(pasted.back(), "Hello, World");
    EXPECT_EQ(controller->history()[0].text, "Hello, World");
}

// Neither pasted nor copied: the panel says what failed, never "Copied".
TEST_F(Dictation, ATextThatCouldNotBeCopiedEitherIsAnErrorNotACopiedNotice) {
    ready();
    injectFailure = true;
    // Only together with `injectFailure` does this choose the failure in which the text is not on
    // the clipboard either.
    notCopied = true;
    dictate();
    EXPECT_EQ(controller->state(),
              DictationState::error("The keys could not be sent. The text could not be put on the clipboard either."));
}

TEST_F(Dictation, APasteThatIsRefusedLeavesTheTextCopiedWithANotice) {
    ready();
    injectFailure = true;
    dictate();
    EXPECT_EQ(controller->state(), DictationState::notice("Copied — press Ctrl+V to paste"));
    EXPECT_EQ(controller->lastError(),
              LorvanInject::TextInjector::InjectError::targetChanged("Editor", "Terminal").what());
    ASSERT_EQ(controller->history().size(), 1u);
    // A refused paste still leaves a full record, with the time spent on the attempt, so the text
    // can be found in the history.
    EXPECT_NE(controller->history()[0].timings.find("inject"), std::string::npos);
    advance(3.5);
    EXPECT_EQ(kind(), DictationState::Kind::idle);
}

TEST_F(Dictation, ATranscriptionThatTimesOutIsStoppedAndTheNextDictationWorks) {
    ready();
    hold(1);
    ASSERT_EQ(jobs.size(), 1u);
    // Taken from the queue without being run, this job plays a recogniser that is still working
    // when its time is up.
    auto late = std::move(jobs.front());
    jobs.pop_front();
    advance(120.01);
    const std::string notice =
        "Transcription did not finish within 120s. The recording is kept in History: "
        "transcribe it again from there.";
    EXPECT_EQ(controller->state(), DictationState::error(notice));
    EXPECT_EQ(controller->lastError(), notice);
    late();  // the recogniser sees its stop token fired and its late result is dropped
    EXPECT_TRUE(parakeet->lastStop.stop_requested());
    EXPECT_TRUE(pasted.empty());
    EXPECT_EQ(kind(), DictationState::Kind::error);
    // Starts from the error state. The old run has already ended, so only the new text is pasted.
    dictate();
    EXPECT_EQ(pasted, std::vector<std::string>{"hello world"});
    EXPECT_EQ(kind(), DictationState::Kind::idle);
}

// The audio of a timed-out dictation is not lost: its history row transcribes it again.
TEST_F(Dictation, ATimedOutRecordingIsKeptAndTranscribedAgainFromItsRow) {
    ready();
    hold(1);
    auto late = std::move(jobs.front());
    jobs.pop_front();
    advance(120.01);
    runJobs();  // the recording is written
    ASSERT_EQ(controller->history().size(), 1u);
    // A copy, because the retry below changes the row itself, and the old file name and id are
    // needed to compare with.
    const auto kept = controller->history()[0];
    ASSERT_TRUE(kept.audioFile);
    EXPECT_EQ(kept.text, "");
    EXPECT_EQ(kept.targetApp, "Editor");
    const auto file = root / "history" / DictationController::unfinishedFolder / *kept.audioFile;
    ASSERT_TRUE(fs::exists(file));

    // An id that names no row is refused and starts nothing.
    EXPECT_FALSE(controller->retry(platform::UUID::random()));
    ASSERT_TRUE(controller->retry(kept.id));
    EXPECT_EQ(kind(), DictationState::Kind::transcribing);
    runJobs();
    ASSERT_EQ(controller->history().size(), 1u);
    EXPECT_EQ(controller->history()[0].text, "hello world");
    // The row keeps its id and gets the text in place. With the recording used up, its file is
    // deleted and the row no longer points to one, which is also why a second retry is refused.
    EXPECT_FALSE(controller->history()[0].audioFile);
    EXPECT_EQ(controller->history()[0].id, kept.id);
    EXPECT_FALSE(fs::exists(file));
    // What it heard is what was recorded, give or take the trim of the edges.
    EXPECT_NEAR(static_cast<double>(parakeet->lastSampleCount), 16000.0, 1600.0);
    // No field was recorded for it: the injector leaves the text on the clipboard and says so.
    ASSERT_EQ(pastedInto.size(), 1u);
    EXPECT_FALSE(pastedInto[0]);
    // The first run comes back only now, after its recording has been transcribed through the row.
    late();

    // A row whose recording is gone, and one never kept: nothing to transcribe.
    EXPECT_FALSE(controller->retry(kept.id));
}

TEST_F(Dictation, TheTranscriptionLimitGrowsWithTheRecording) {
    struct Case {
        double seconds;
        double limit;
    };
    // The cases fit 30 s plus one and a half times the recording, but never less than 120 s. 60 s
    // of audio give exactly 120, 100 s give 180, and 600 s give 930.
    for (const auto& c : {Case{1, 120}, Case{60, 120}, Case{100, 180}, Case{300, 480}, Case{600, 930}}) {
        EXPECT_DOUBLE_EQ(DictationController::transcriptionLimit(c.seconds), c.limit) << c.seconds;
    }
}

// Five minutes hands-free on a busy computer: recognition takes longer than the old fixed two minutes.
TEST_F(Dictation, ALongRecordingIsNeitherTimedOutNorResetAfterTwoMinutes) {
    ready();
    recorder->samples = speech(300);
    // The recorder's own length stays at 0, so the limit on a hold does not end this one. The 300
    // s of audio come from the samples, which give a limit of 480 s.
    hold(300);
    ASSERT_EQ(jobs.size(), 1u);
    auto slow = std::move(jobs.front());
    jobs.pop_front();
    advance(200);
    EXPECT_EQ(kind(), DictationState::Kind::transcribing);
    // The timer for the limit has been tested by the 200 s before. This moves the absolute clock
    // alone, by which a press judges whether the run is stuck.
    clock.setAbsolute(clock.absolute().now() + std::chrono::seconds(200));
    press();  // not stuck: its limit is 480 s
    EXPECT_EQ(kind(), DictationState::Kind::transcribing);
    release();
    slow();
    runJobs();
    EXPECT_EQ(pasted, std::vector<std::string>{"hello world"});
    EXPECT_EQ(kind(), DictationState::Kind::idle);
}

TEST_F(Dictation, RecognitionErrorsAndAMissingEngineAreErrors) {
    ready();
    parakeet->failure = "inference failed";
    dictate();
    EXPECT_EQ(controller->state(), DictationState::error("inference failed"));
    EXPECT_TRUE(controller->history().empty());

    // Reloading drops the engine at once while its replacement only waits in the queue. A press in
    // between gets a notice, and the microphone is not opened: the one start is from the dictation
    // before.
    controller->reloadModel();  // engines dropped; the load has not come back yet
    press();
    EXPECT_EQ(kind(), DictationState::Kind::notice);
    EXPECT_EQ(recorder->starts, 1);
}

TEST_F(Dictation, TheSettledLanguageIsPublishedWhenTheRecognizerReportsOne) {
    ready();
    parakeet->text = "Guten Morgen, wie geht es dir heute";
    parakeet->reported = "de";
    dictate();
    EXPECT_EQ(controller->lastDetectedLanguage(), TranscriptionLanguage::german);
    EXPECT_EQ(controller->history()[0].language, "de");
    // The line names the language settled on, what the recogniser reported, and the setting, so a
    // wrong choice can be traced to its source.
    EXPECT_TRUE(loggedStart("dictation language: de (reported de, setting auto)"));
}

// --- engines

TEST_F(Dictation, BothEnginesLoadedParakeetIsUsed) {
    settings->setDictationModelRaw("ggml-small.bin");
    ready();  // Whisper
    settings->setDictationModelRaw("parakeet-ultra");
    // Warming up after a change of setting adds the newly chosen engine to the one already loaded.
    // With both present it is Parakeet that gets the audio.
    controller->warmUp();
    runJobs();  // Parakeet too; Whisper stays
    dictate();
    EXPECT_EQ(pasted.back(), "hello world");
    EXPECT_EQ(whisper->calls, 0);
    EXPECT_EQ(parakeet->calls, 1);
}

TEST_F(Dictation, WarmUpOutcomes) {
    struct Case {
        std::string model;
        TranscriptionLanguage language;
        bool parakeetFails;
        bool whisperFails;
        bool whisperMultilingual;
        bool ready;
        bool multilingual;
        // The value "german" only marks a case. The test replaces it by the full sentence, which
        // contains the file name of the model in force.
        std::optional<std::string> error;
        bool errorState;
    };
    const std::string fallback = "Parakeet Ultra could not be loaded. Dictating with Whisper instead.";
    for (const auto& c : {
             Case{"parakeet-ultra", TranscriptionLanguage::automatic, false, false, true, true, true, {}, false},
             Case{"parakeet-ultra", TranscriptionLanguage::automatic, true, false, true, true, true, fallback, false},
             // Parakeet's own failure, not its stand-in's.
             Case{"parakeet-ultra", TranscriptionLanguage::automatic, true, true, true, false, false,
                  "Parakeet Ultra could not be loaded: no network", true},
             Case{"ggml-base.en.bin", TranscriptionLanguage::automatic, false, false, false, true, false, "german",
                  false},
             Case{"ggml-base.en.bin", TranscriptionLanguage::german, false, false, false, true, false, "german", false},
             Case{"ggml-base.en.bin", TranscriptionLanguage::english, false, false, false, true, false, {}, false},
         }) {
        settings->setDictationModelRaw(c.model);
        settings->setLanguage(c.language);
        parakeet->loadFailure = c.parakeetFails ? std::optional<std::string>("no network") : std::nullopt;
        whisper->loadFailure = c.whisperFails ? std::optional<std::string>("no file") : std::nullopt;
        whisper->multilingual = c.whisperMultilingual;
        make();
        controller->warmUp();
        // Loading is reported from the call on, not from the moment the queued job begins.
        EXPECT_TRUE(controller->modelLoading());
        runJobs();
        EXPECT_FALSE(controller->modelLoading());
        EXPECT_EQ(controller->modelReady(), c.ready) << c.model;
        EXPECT_EQ(controller->modelIsMultilingual(), c.multilingual) << c.model;
        const auto expected = c.error == "german"
                                  ? settings->effectiveDictationModelFile() +
                                        " cannot transcribe German. Pick a multilingual model under Models."
                                  : c.error;
        EXPECT_EQ(controller->lastError(), expected) << c.model;
        EXPECT_EQ(kind() == DictationState::Kind::error, c.errorState) << c.model;
        // A model that loaded, but not the one asked for: told by a desktop notification.
        EXPECT_EQ(notifications, c.ready && expected ? std::vector<std::string>{*expected} : std::vector<std::string>{})
            << c.model;
        notifications.clear();
        if (c.parakeetFails) {
            EXPECT_TRUE(loggedStart("Parakeet unavailable for dictation, using Whisper: no network"));
        }
        controller.reset();
    }
}

TEST_F(Dictation, ReloadGivesParakeetTheLanguageHint) {
    ready();
    settings->setLanguage(TranscriptionLanguage::german);
    controller->reloadModel();
    // Between the reload and the end of its job no engine is ready, so the old one cannot be used
    // with the old language.
    EXPECT_FALSE(controller->modelReady());
    runJobs();
    EXPECT_TRUE(controller->modelReady());
    // The first hint is from ready() under the automatic setting, the second from the reload after
    // the language was changed.
    EXPECT_EQ(parakeetHints, (std::vector<std::optional<std::string>>{std::nullopt, std::string("de")}));
}

TEST_F(Dictation, APressBeforeTheModelIsReadyExplainsWhatIsMissing) {
    struct Case {
        std::string model;
        bool cached;
        std::optional<std::string> notice;
        bool asked;
        // The default lets the other cases leave this out; only the last one says that the model
        // cannot be fetched.
        bool fetchable = true;
    };
    for (const auto& c : {Case{"parakeet-ultra", true, DictationController::loadingNotice, false},
                          Case{"ggml-small.bin", true, DictationController::loadingNotice, false},
                          Case{"ggml-small.bin", false, DictationController::downloadModelNotice, false},
                          Case{"parakeet-ultra", false, std::nullopt, true},
                          // No download is offered that could not run here: where its bundle goes instead.
                          Case{"parakeet-ultra", false, LorvanVirel::ParakeetTranscriber::missingBundleText(), false,
                               false}}) {
        questions.clear();
        settings->setDictationModelRaw(c.model);
        parakeetCached = c.cached;
        parakeetFetchable = c.fetchable;
        whisperFilePresent = c.cached;
        // The user declines, so the case with the question ends there and no download is queued.
        acceptDownload = false;
        make();
        press();
        EXPECT_EQ(recorder->starts, 0);
        if (c.notice) {
            EXPECT_EQ(controller->state(), DictationState::notice(*c.notice)) << c.model;
        }
        EXPECT_EQ(questions.size(), c.asked ? 1u : 0u);
        // make() does not load anything, so the one job is the load that the press itself set
        // going. Where the model is not on disk there is nothing to load, and the queue stays
        // empty.
        EXPECT_EQ(jobs.size(), c.notice == DictationController::loadingNotice ? 1u : 0u);
        dropJobs();
        release();
        controller.reset();
    }
}

TEST_F(Dictation, TheRecommendedModelIsDownloadedWithProgressAsANotice) {
    parakeetCached = false;
    make();
    press();
    release();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "Download the speech model?|Miravo needs a speech model before it can dictate. Parakeet Ultra is "
              "recommended: fast, and it runs on this computer. The download is 630 MB; you can choose a smaller "
              "model under Settings → Models instead.");
    EXPECT_TRUE(controller->fetchingModel());
    EXPECT_EQ(controller->state(), DictationState::notice("Downloading the speech model…"));
    // Progress reaches the controller through the shared download object, and the notice takes its
    // text from the same summary.
    download.apply({0.42, DuzudAdeve::DownloadPhase::downloading(1, 2)});
    EXPECT_EQ(controller->state().text, *download.summary());
    advance(10);  // the progress notice does not time out
    EXPECT_EQ(kind(), DictationState::Kind::notice);
    press();  // a press during the download only refreshes the notice
    release();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(kind(), DictationState::Kind::notice);
    // The queued job fetches and loads the model. Its end replaces the progress by the ready
    // notice, which is an ordinary one again.
    runJobs();
    EXPECT_FALSE(controller->fetchingModel());
    EXPECT_EQ(controller->state(), DictationState::notice(DictationController::readyNotice));
    // Progress reported after the download has ended must not bring the old notice back.
    download.apply({1.0, DuzudAdeve::DownloadPhase::downloading(2, 2)});
    EXPECT_EQ(controller->state(), DictationState::notice(DictationController::readyNotice));
}

// Downloaded without a network for its warm-up: Whisper stands in, and the notice says so, not "Ready".
TEST_F(Dictation, ADownloadedModelThatDoesNotLoadIsNotAnnouncedAsReady) {
    parakeetCached = false;
    parakeet->loadFailure = "no network";
    make();
    press();
    release();
    runJobs();
    const std::string fallback = "Parakeet Ultra could not be loaded. Dictating with Whisper instead.";
    EXPECT_EQ(controller->state(), DictationState::notice(fallback));
    EXPECT_EQ(controller->lastError(), fallback);
    EXPECT_TRUE(notifications.empty()) << "the panel shows it already";
}

// Asked for while not on disk, with no network and no Whisper file to stand in: the download is what
// failed, and that is what the error says, not that a model nobody chose is missing.
TEST_F(Dictation, AParakeetDownloadThatFailsWithNothingToStandInSaysTheDownloadFailed) {
    parakeetCached = false;
    parakeet->loadFailure = "Could not resolve host: the hub";
    whisper->loadFailure = "ggml-small is not downloaded yet.";
    make();
    // Asked for directly rather than by a press, so the download starts without a question.
    controller->reloadModel();
    runJobs();
    // The error carries Parakeet's own reason. Whisper's, which was tried afterwards and failed
    // too, is left out.
    const std::string error = "Download of Parakeet Ultra failed: Could not resolve host: the hub";
    EXPECT_FALSE(controller->modelReady());
    EXPECT_EQ(controller->lastError(), error);
    EXPECT_EQ(controller->state(), DictationState::error(error));
}

// Missing and not to be had from the hub: nothing was downloaded, so the error is only where its bundle goes.
TEST_F(Dictation, AMissingParakeetTheHubCannotServeSaysWhereItsBundleGoes) {
    parakeetCached = false;
    parakeetFetchable = false;
    parakeet->loadFailure = LorvanVirel::ParakeetTranscriber::missingBundleText();
    whisper->loadFailure = "ggml-small is not downloaded yet.";
    make();
    controller->reloadModel();
    runJobs();
    // The text stands alone, without the words about a failed download that the case before has.
    EXPECT_EQ(controller->lastError(), LorvanVirel::ParakeetTranscriber::missingBundleText());
}

TEST_F(Dictation, ParakeetsWordsBecomeOneSegment) {
    const std::vector<LorvanCore::TimedWord> words{{"hello", 0, 0.4}, {"there", 0.5, 0.9}};
    const auto result = DictationController::parakeetResult(words, 24000, TranscriptionLanguage::german);
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].text, "hello there");
    // The segment covers the whole audio, 24000 samples at 16000 a second being 1.5 s, and not
    // just the span up to the last word at 0.9 s.
    EXPECT_EQ(result.segments[0].end, 1.5);
    // These words bring no language of their own, so it is taken from the setting. The automatic
    // setting gives none.
    EXPECT_EQ(result.detectedLanguage, "de");
    EXPECT_TRUE(result.words.empty());
    const auto empty = DictationController::parakeetResult({}, 24000, TranscriptionLanguage::automatic);
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_FALSE(empty.detectedLanguage);
}

}  // namespace

namespace {

using LorvanApp::DictationPillModel;
using Stage = LorvanVirel::ParakeetDownload::Stage;

TEST_F(Dictation, ThePillShowsThePublishedStateAndADownloadOnlyInANotice) {
    ready();
    DictationPillModel pill;
    hold(0.1);
    advance(0.1);
    press();
    release();
    recorder->currentDuration = 2.5;
    recorder->currentLevel = 0.5;
    // A short step of the clock, so that the controller picks up the new level and length before
    // they are copied to the pill.
    advance(0.05);
    // A download stage is passed although a recording is on, to show that the pill keeps it to
    // itself until there is a notice.
    LorvanApp::feedDictationPill(*controller, Stage::downloading(0.5), pill);
    EXPECT_EQ(pill.status(), DictationPillModel::Status::Recording);
    EXPECT_EQ(pill.title(), "Hands-free");
    EXPECT_EQ(pill.elapsedText(), "2.5s");
    EXPECT_FALSE(pill.showsDownload());

    parakeetCached = false;
    // The engine is dropped during the recording. Escape then ends that recording, and the next
    // press finds no engine and none on disk, which brings up the download.
    controller->reloadModel();
    keys->press(escapeKey);
    keys->release(escapeKey);
    press();  // no engine: the download is offered and its progress shown
    LorvanApp::feedDictationPill(*controller, Stage::downloading(0.5), pill);
    EXPECT_EQ(pill.status(), DictationPillModel::Status::Notice);
    EXPECT_TRUE(pill.showsDownload());
    EXPECT_EQ(pill.downloadFillWidth(), 110);
}

TEST(DictationDesktopToken, TheLocalTextEndpointSendsTheRunnersKey) {
    const LorvanCore::CloudEndpoint local{LorvanCore::CloudAPIFormat::openAICompatible,
                                          LorvanCore::LocalLLMCatalog::endpointURL(), "local"};
    EXPECT_EQ(LorvanApp::DictationDesktop::textToken(local, [] { return std::string("runner-key"); }), "runner-key");
    // A runner without a key gives an empty token, not an error.
    EXPECT_EQ(LorvanApp::DictationDesktop::textToken(local, [] { return std::string(); }), "");
    // Another program on this computer gets no key of ours.
    const LorvanCore::CloudEndpoint other{LorvanCore::CloudAPIFormat::openAICompatible, "http://127.0.0.1:9999/v1",
                                          "local"};
    // The model name is the same as the local endpoint's and only the address differs, so it is
    // the address that decides who gets the key.
    EXPECT_EQ(LorvanApp::DictationDesktop::textToken(other, [] { return std::string("runner-key"); }), "");
}

}  // namespace
