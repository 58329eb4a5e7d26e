// Dictation on a real desktop session: espeak-ng's voice in PipeWire's virtual microphone, the X server's
// keyboard driven by xdotool, the clipboard and paste into a window of another program, a local speech
// endpoint, the generated Whisper model (which hears "hello," in anything) and a notification server on
// the session bus. Runs inside scripts/test-session.
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "LorvanApp/App/Desktop/DesktopNotifications.h"
#include "LorvanApp/App/Desktop/DictationDesktop.h"
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/Controllers/Dictation/DictationPillFeed.h"
#include "LorvanApp/ViewModels/Bridge/MainThreadPost.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanCore/Dictation/DictationStore.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "inject/testing/PasteTarget.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/ShellWord.h"
#include "platform/http/testing/LoopbackServer.h"
#include "platform/foundation/Processors.h"
#include "platform/foundation/testing/TestPaths.h"
#include "stt/WhisperEngine.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::DictationController;
using LorvanApp::DictationState;
using namespace std::chrono_literals;

const fs::path tinyWhisper = fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin";
const fs::path tinyEnglishWhisper = fs::path(STT_TEST_MODELS) / "ggml-tiny-test.en.bin";

// Lets the Qt event loop run until the condition holds or the bound passes.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
        QThread::msleep(10);
    }
    return condition();
}

// The key stays down for a while, the event loop running meanwhile (what a person does).
void holdFor(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// The desktop's Whisper engine on a few threads. Its own count is the machine's processors less two, and
// its threads wait for each other spinning: beside the suite's other programs on every processor, each
// would wait on the others for most of a minute. What these cases test does not depend on the count.
class FewThreadsWhisper final : public LorvanApp::DictationRecognizer {
public:
    explicit FewThreadsWhisper(const fs::path& file)
        : engine_(std::make_shared<LorvanSTT::WhisperEngine>(file, threads())) {
        ++alive;
    }
    ~FewThreadsWhisper() override { --alive; }
    // Engines not yet released: a transcription still running keeps its engine.
    static inline std::atomic<int> alive{0};
    void load() override { engine_->load(); }
    bool isMultilingual() const override { return engine_->isMultilingual(); }
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples,
                                               LorvanCore::TranscriptionLanguage language,
                                               std::stop_token stop) override {
        return engine_->transcribe(samples, LorvanCore::AudioTrack::microphone, 0, std::nullopt, language, false, stop);
    }

private:
    static int64_t threads() {
        return std::min<int64_t>(4, LorvanSTT::WhisperEngine::defaultThreadCount(platform::usableProcessorCount()));
    }
    std::shared_ptr<LorvanSTT::WhisperEngine> engine_;
};

// The engine of a machine too busy for it: its answer comes no sooner than `delay` after it was asked.
class SlowedRecognizer final : public LorvanApp::DictationRecognizer {
public:
    SlowedRecognizer(std::shared_ptr<LorvanApp::DictationRecognizer> engine, std::chrono::seconds delay)
        : engine_(std::move(engine)), delay_(delay) {}
    void load() override { engine_->load(); }
    bool isMultilingual() const override { return engine_->isMultilingual(); }
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples,
                                               LorvanCore::TranscriptionLanguage language,
                                               std::stop_token stop) override {
        const auto until = std::chrono::steady_clock::now() + delay_;
        auto result = engine_->transcribe(samples, language, stop);
        std::mutex mutex;
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        stopped.wait_until(lock, stop, until, [] { return false; });
        return result;
    }

private:
    std::shared_ptr<LorvanApp::DictationRecognizer> engine_;
    std::chrono::seconds delay_;
};

// The desktop's notification server, on a connection of its own to the session bus (a server is
// another process to the application): it keeps every Notify call and answers with a new id.
class FakeNotificationServer final : public QDBusVirtualObject {
public:
    struct Notice {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        uint id = 0;
    };
    std::vector<Notice> notices;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(LorvanApp::DesktopNotifications::service) ||
            message.member() != QLatin1String("Notify"))
            return false;
        const auto a = message.arguments();
        if (a.size() != 8)
            return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                            QStringLiteral("Notify takes eight arguments")));
        const uint id = static_cast<uint>(notices.size()) + 1;
        notices.push_back({a[0].toString(), a[1].toUInt(), a[3].toString(), a[4].toString(), id});
        return connection.send(message.createReply(QVariant::fromValue(id)));
    }
};

class DictationSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sessiontest::env("MIRAVO_TEST_SOURCE") || !sessiontest::env("DISPLAY"))
            GTEST_SKIP() << "needs scripts/test-session";
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        store = std::make_unique<platform::UserDefaults>(platform::UserDefaults::standardDomain, root / "defaults");
        settings = std::make_unique<LorvanCore::AppSettings>(*store, false);
        settings->setMicrophoneUID(sessiontest::env("MIRAVO_TEST_SOURCE"));
        settings->setPlaySounds(false);
        settings->setPolishBackend(LorvanCore::PolishBackendKind::passthrough);
        fs::copy_file(tinyWhisper, LorvanCore::AppSettings::modelsDirectory() / tinyWhisper.filename());
        settings->setDictationModelRaw(tinyWhisper.filename().string());

        window = std::make_unique<LorvanInject::testing::PasteTarget>(
            root, "Notes", true, [](const std::function<bool()>& done) { return pumpUntil(done); });
        ASSERT_TRUE(window->bringToFront());
    }
    void TearDown() override {
        controller.reset();
        // A case that failed with a transcription still running: the program must not end under it.
        EXPECT_TRUE(pumpUntil([] { return FewThreadsWhisper::alive == 0; }, 120s)) << "a transcription never ended";
        window.reset();
        settings.reset();
        store.reset();
    }

    // The desktop's services, changed by `adjust` where a case needs another machine.
    void start(const std::function<void(LorvanApp::DictationServices&)>& adjust = {}) {
        LorvanApp::DictationDesktop::Hooks hooks;
        hooks.mainQueue = LorvanApp::postToMainThread;
        hooks.setupShowing = [] { return false; };
        hooks.showMainWindow = [] {};
        hooks.confirmDownload = [](const std::string&, const std::string&) { return false; };
        auto services = LorvanApp::DictationDesktop::services(std::move(hooks));
        services.makeWhisper = [](const fs::path& file) { return std::make_shared<FewThreadsWhisper>(file); };
        if (adjust) adjust(services);
        controller = std::make_unique<DictationController>(*settings, std::move(services));
        bool warmed = false;
        controller->warmUp([&] { warmed = true; });
        ASSERT_TRUE(pumpUntil([&] { return warmed; }, 60s));
        ASSERT_TRUE(controller->modelReady()) << controller->lastError().value_or("");
        controller->startHotkey();
        ASSERT_TRUE(controller->hotkeyActive()) << controller->lastError().value_or("");
    }

    // A person speaking, heard by the virtual microphone for as long as the returned player lives.
    std::unique_ptr<sessiontest::Child> speak() {
        const auto wav = root / "voice.wav";
        if (!fs::exists(wav)) {
            const std::string render = "espeak-ng -v en-us -s 150 -w " + platform::testing::shellWord(wav) +
                                       " 'Please send the draft to the whole team before Friday, so that everyone "
                                       "can read it over the weekend.'";
            EXPECT_EQ(std::system(render.c_str()), 0) << render;
        }
        return sessiontest::playIntoSource(wav, sessiontest::env("MIRAVO_TEST_SOURCE"),
                                           "miravo-voice-" + std::to_string(::getpid()));
    }
    std::string received() const { return window->received(); }

    // Holds the push-to-talk key (right Alt), for two seconds unless told otherwise.
    void dictate(std::chrono::milliseconds hold = 2s) {
        xdotool("keydown Alt_R");
        ASSERT_TRUE(pumpUntil([&] { return controller->state().is(DictationState::Kind::recording); }, 5s))
            << whereItIs();
        holdFor(hold);
        xdotool("keyup Alt_R");
    }
    bool idle() const { return controller->state().is(DictationState::Kind::idle); }
    // The controller's state, its last error and the log, for a failure's message.
    std::string whereItIs() const {
        return std::string("state ") + DictationState::caseName(controller->state().kind) + " \"" +
               controller->state().text + "\"; hotkey " + (controller->hotkeyActive() ? "on" : "off") +
               "; last error \"" + controller->lastError().value_or("") + "\"; received \"" + received() + "\"\n" +
               log();
    }
    // The log file's lines, for a failure's message.
    std::string log() const {
        std::ifstream file(root / "state" / "Miravo" / "Miravo.log");
        std::stringstream lines;
        lines << file.rdbuf();
        return lines.str();
    }

    platform::testing::ScratchFolder scratch{"dictation-session"};
    const fs::path root = scratch.path();
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::unique_ptr<LorvanInject::testing::PasteTarget> window;
    std::unique_ptr<DictationController> controller;
};

TEST_F(DictationSession, TheSpeechEndpointsTextLandsInTheWindowAndTheClipboardComesBack) {
    platform::testing::LoopbackServer server;
    server.routes().Post("/v1/audio/transcriptions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"text":"hello from the test server"})", "application/json");
    });
    server.start();
    LorvanCore::SavedEndpoint endpoint(platform::UUID::random(), "Test Server", server.url("/v1/audio/transcriptions"),
                                       "whisper-1", LorvanCore::CloudAPIFormat::openAICompatible, "custom");
    settings->setSavedSpeechEndpoints({endpoint});
    settings->setActiveSpeechEndpointID(endpoint.id.uuidString());
    start();
    QGuiApplication::clipboard()->setText("what the user had copied");

    auto voice = speak();
    ASSERT_TRUE(voice);
    dictate();
    ASSERT_TRUE(pumpUntil([&] { return received() == "hello from the test server"; }))
        << received() << " / " << controller->lastError().value_or("");
    EXPECT_TRUE(pumpUntil([&] { return idle(); }));
    EXPECT_FALSE(controller->lastError());
    EXPECT_EQ(server.requests().size(), 1u);

    ASSERT_EQ(controller->history().size(), 1u);
    EXPECT_EQ(controller->history()[0].text, "hello from the test server");
    std::ifstream file(LorvanCore::AppSettings::applicationSupport() / "dictations.json");
    std::stringstream saved;
    saved << file.rdbuf();
    EXPECT_NE(saved.str().find("hello from the test server"), std::string::npos) << saved.str();
    EXPECT_TRUE(pumpUntil([] { return QGuiApplication::clipboard()->text() == "what the user had copied"; }, 5s));
}

TEST_F(DictationSession, WhisperOnThisComputerPastesAndATimedOutRunDoesNotBlockTheNext) {
    start();
    auto voice = speak();
    ASSERT_TRUE(voice);
    dictate();
    ASSERT_TRUE(pumpUntil([&] { return received() == "hello,"; }, 60s))
        << "received \"" << received() << "\"; " << DictationState::caseName(controller->state().kind) << " "
        << controller->state().text << "\n"
        << log();
    EXPECT_TRUE(pumpUntil([&] { return idle(); })) << whereItIs();
    EXPECT_FALSE(controller->lastError()) << whereItIs();

    // Timed out: the recording is kept in the history, and its row transcribes it again.
    controller->setTranscriptionTimeout(0.001);
    voice.reset();  // the sentence is said again for each dictation
    voice = speak();
    dictate();
    ASSERT_TRUE(pumpUntil([&] { return controller->state().is(DictationState::Kind::error); }, 30s)) << whereItIs();
    EXPECT_EQ(controller->state().text,
              std::string("Transcription did not finish within 0s.") + DictationController::keptNotice)
        << whereItIs();
    ASSERT_TRUE(pumpUntil([&] { return controller->history().size() == 2 && controller->history()[0].audioFile; }))
        << log();
    const auto kept = controller->history()[0];
    controller->setTranscriptionTimeout(std::nullopt);
    ASSERT_TRUE(controller->retry(kept.id)) << whereItIs();
    ASSERT_TRUE(pumpUntil([&] { return controller->history()[0].text == "hello,"; }, 60s)) << log();
    EXPECT_FALSE(controller->history()[0].audioFile);
    EXPECT_TRUE(pumpUntil([] { return QGuiApplication::clipboard()->text() == "hello,"; }))
        << QGuiApplication::clipboard()->text().toStdString() << "; " << whereItIs();
    EXPECT_EQ(received(), "hello,") << "a kept recording is not pasted into whatever is in front";

    voice.reset();
    voice = speak();
    dictate();
    ASSERT_TRUE(pumpUntil([&] { return received() == "hello,hello,"; }, 60s)) << whereItIs();
    EXPECT_TRUE(pumpUntil([&] { return idle(); })) << whereItIs();
    EXPECT_EQ(controller->history().size(), 3u);
}

// A dictation of over two minutes on a machine where recognising it takes longer than two minutes:
// its limit grows with the recording, so the text still lands instead of a time-out.
TEST_F(DictationSession, ARecordingOverTwoMinutesGetsTheTimeItsRecognitionTakes) {
    start([](LorvanApp::DictationServices& s) {
        s.makeWhisper = [make = s.makeWhisper](const fs::path& file) {
            return std::make_shared<SlowedRecognizer>(make(file), 121s);
        };
    });
    auto voice = speak();
    ASSERT_TRUE(voice);
    dictate(121s);
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return received() == "hello,"; }, 150s)) << whereItIs();
    EXPECT_GE(std::chrono::steady_clock::now() - released, 120s) << "the engine was not slowed";
    EXPECT_TRUE(pumpUntil([&] { return idle(); })) << whereItIs();
    EXPECT_FALSE(controller->lastError()) << whereItIs();
    ASSERT_EQ(controller->history().size(), 1u);
    EXPECT_EQ(controller->history()[0].text, "hello,");
    EXPECT_FALSE(controller->history()[0].audioFile);
}

// An afternoon's history does not slow the next dictation down or keep it from the window.
TEST_F(DictationSession, AFullHistoryTakesTheNextDictationAtItsTop) {
    {
        LorvanCore::DictationStore history(LorvanCore::AppSettings::applicationSupport(),
                                           DictationController::historyLimit, 24);
        for (int i = 0; i < 500; ++i)
            history.add({platform::UUID::random(), std::chrono::system_clock::now(),
                         "earlier dictation " + std::to_string(i), std::string("Notes"), 900, "stt 800ms",
                         std::string("en")});
    }
    start();
    ASSERT_EQ(controller->history().size(), 500u);
    auto voice = speak();
    ASSERT_TRUE(voice);
    dictate();
    ASSERT_TRUE(pumpUntil([&] { return received() == "hello,"; }, 60s)) << received() << "\n" << log();
    EXPECT_TRUE(pumpUntil([&] { return idle(); }));
    ASSERT_EQ(controller->history().size(), 500u);
    EXPECT_EQ(controller->history().front().text, "hello,");
    EXPECT_EQ(controller->history().back().text, "earlier dictation 1");
}

// A text endpoint that answers 500: the text is pasted as recognised, and the panel says why, on a
// desktop without a tray as well.
TEST_F(DictationSession, APolishFailureIsPastedPlainAndShownOnThePanel) {
    platform::testing::LoopbackServer server;
    server.routes().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("overloaded", "text/plain");
    });
    server.start();
    settings->setCloudEndpoint(server.url("/v1"));
    settings->setCloudModel("writer");
    settings->setPolishBackend(LorvanCore::PolishBackendKind::endpoint);
    start();
    LorvanApp::DictationPillModel pill;
    auto feed = controller->didChange.connect(
        [&] { LorvanApp::feedDictationPill(*controller, LorvanVirel::ParakeetDownload::Stage::idle(), pill); });

    auto voice = speak();
    ASSERT_TRUE(voice);
    dictate();
    ASSERT_TRUE(pumpUntil([&] { return received() == "hello,"; }, 60s)) << received() << "\n" << log();
    ASSERT_TRUE(pumpUntil([&] { return controller->state().is(DictationState::Kind::error); }));
    EXPECT_FALSE(server.requests().empty());
    const auto notice = controller->state().text;
    EXPECT_NE(notice.find("Pasted the plain transcription instead."), std::string::npos) << notice;
    EXPECT_EQ(pill.status(), LorvanApp::DictationPillModel::Status::Error);
    EXPECT_EQ(pill.title().toStdString(), notice);
    EXPECT_EQ(controller->lastError(), notice);
}

// A model that loads but cannot do what was asked, told while no panel of ours shows: the desktop's
// notification server gets it, and the next notice replaces that one rather than piling up. Without a
// server, dictation starts all the same.
TEST_F(DictationSession, AWarmUpFallbackReachesTheDesktopsNotificationServer) {
    // An English-only model the user added under a name that does not say so.
    const std::string file = "ggml-tiny-custom.bin";
    fs::copy_file(tinyEnglishWhisper, LorvanCore::AppSettings::modelsDirectory() / file);
    settings->setDictationModelRaw(file);
    settings->setLanguage(LorvanCore::TranscriptionLanguage::automatic);  // German among what may be spoken
    start();
    const std::string notice = file + " cannot transcribe German. Pick a multilingual model under Models.";
    EXPECT_EQ(controller->lastError(), notice);

    const QString connection = QStringLiteral("fake-notification-server");
    {
        auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
        ASSERT_TRUE(bus.isConnected());
        FakeNotificationServer server;
        ASSERT_TRUE(bus.registerVirtualObject(LorvanApp::DesktopNotifications::path, &server));
        ASSERT_TRUE(bus.registerService(LorvanApp::DesktopNotifications::service))
            << "another notification server holds the name";

        bool reloaded = false;
        controller->reloadModel([&] { reloaded = true; });
        ASSERT_TRUE(pumpUntil([&] { return reloaded && server.notices.size() == 1; }, 30s)) << whereItIs();
        const auto first = server.notices[0];
        EXPECT_EQ(first.app.toStdString(), "Miravo");
        EXPECT_EQ(first.summary.toStdString(), "Miravo");
        EXPECT_EQ(first.body.toStdString(), notice);
        EXPECT_EQ(first.replaces, 0u);

        reloaded = false;
        controller->reloadModel([&] { reloaded = true; });
        ASSERT_TRUE(pumpUntil([&] { return reloaded && server.notices.size() == 2; }, 30s)) << whereItIs();
        EXPECT_EQ(server.notices[1].body.toStdString(), notice);
        EXPECT_EQ(server.notices[1].replaces, first.id);

        bus.unregisterService(LorvanApp::DesktopNotifications::service);
        bus.unregisterObject(LorvanApp::DesktopNotifications::path);
    }
    QDBusConnection::disconnectFromBus(connection);
}

TEST_F(DictationSession, HandsFreeStopsOnSilenceAndEscapeCancels) {
    settings->setHandsFreeSilenceStopSeconds(1);
    start();
    // Two quick taps lock the recording; nobody speaks, so it ends on its own and is discarded as silence.
    xdotool("keydown Alt_R keyup Alt_R sleep 0.1 keydown Alt_R keyup Alt_R");
    ASSERT_TRUE(pumpUntil([&] { return controller->handsFree(); }, 5s))
        << log() << DictationState::caseName(controller->state().kind) << " " << controller->state().text;
    ASSERT_TRUE(pumpUntil([&] { return !controller->handsFree(); }, 10s)) << log();
    EXPECT_TRUE(pumpUntil([&] { return idle(); }));
    EXPECT_TRUE(controller->history().empty());

    settings->setHandsFreeSilenceStopSeconds(0);
    auto voice = speak();
    ASSERT_TRUE(voice);
    xdotool("keydown Alt_R keyup Alt_R sleep 0.1 keydown Alt_R keyup Alt_R");
    ASSERT_TRUE(pumpUntil([&] { return controller->handsFree(); }, 5s));
    holdFor(1s);
    xdotool("key Escape");
    ASSERT_TRUE(pumpUntil([&] { return idle(); }, 5s));
    EXPECT_FALSE(controller->handsFree());
    EXPECT_TRUE(controller->history().empty());
    EXPECT_EQ(received(), "");
}

}  // namespace

int main(int argc, char** argv) {
    // Listing the cases needs no display; running them does (they skip without one).
    if (!std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
