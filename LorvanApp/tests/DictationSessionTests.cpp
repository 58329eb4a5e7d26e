// Dictation on a real desktop session: PipeWire's virtual microphone, the X server's keyboard driven by
// xdotool, the clipboard and paste into a Qt line edit, a local speech endpoint and the generated
// Whisper model. Runs inside scripts/test-session.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/Controllers/Dictation/DictationDesktop.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/http/testing/LoopbackServer.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::DictationController;
using LorvanApp::DictationState;
using namespace std::chrono_literals;

const fs::path tinyWhisper = fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin";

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

class DictationSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sessiontest::env("MIRAVO_TEST_SOURCE") || !sessiontest::env("DISPLAY"))
            GTEST_SKIP() << "needs scripts/test-session";
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        store = std::make_unique<platform::UserDefaults>("app.miravo.mac", root / "defaults");
        settings = std::make_unique<LorvanCore::AppSettings>(*store, false);
        settings->setMicrophoneUID(sessiontest::env("MIRAVO_TEST_SOURCE"));
        settings->setPlaySounds(false);
        settings->setPolishBackend(LorvanCore::PolishBackendKind::passthrough);
        fs::copy_file(tinyWhisper, LorvanCore::AppSettings::modelsDirectory() / tinyWhisper.filename());
        settings->setDictationModelRaw(tinyWhisper.filename().string());

        window = std::make_unique<QLineEdit>();
        window->setWindowTitle("Dictation target");
        window->resize(400, 60);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return window->hasFocus() && QApplication::activeWindow() == window.get(); }));
    }
    void TearDown() override {
        controller.reset();
        window.reset();
        settings.reset();
        store.reset();
    }

    void start() {
        LorvanApp::DictationDesktop::Hooks hooks;
        hooks.mainQueue = [](std::function<void()> job) {
            QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
        };
        hooks.setupShowing = [] { return false; };
        hooks.showMainWindow = [] {};
        hooks.confirmDownload = [](const std::string&, const std::string&) { return false; };
        controller =
            std::make_unique<DictationController>(*settings, LorvanApp::DictationDesktop::services(std::move(hooks)));
        bool warmed = false;
        controller->warmUp([&] { warmed = true; });
        ASSERT_TRUE(pumpUntil([&] { return warmed; }, 60s));
        ASSERT_TRUE(controller->modelReady()) << controller->lastError().value_or("");
        controller->startHotkey();
        ASSERT_TRUE(controller->hotkeyActive()) << controller->lastError().value_or("");
    }

    // A voice-like tone heard by the virtual microphone for as long as the returned player lives.
    std::unique_ptr<sessiontest::Child> speak() {
        const auto wav = root / "voice.wav";
        if (!fs::exists(wav)) sessiontest::writeToneWav(wav, 220, 60, 48000, 0.4);
        return sessiontest::playIntoSource(wav, sessiontest::env("MIRAVO_TEST_SOURCE"),
                                           "miravo-voice-" + std::to_string(::getpid()));
    }

    // Holds the push-to-talk key (right Alt) for two seconds.
    void dictate() {
        xdotool("keydown Alt_R");
        ASSERT_TRUE(pumpUntil([&] { return controller->state().is(DictationState::Kind::recording); }, 5s));
        holdFor(2s);
        xdotool("keyup Alt_R");
    }
    bool idle() const { return controller->state().is(DictationState::Kind::idle); }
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
    std::unique_ptr<QLineEdit> window;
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
    ASSERT_TRUE(pumpUntil([&] { return window->text() == "hello from the test server"; }))
        << window->text().toStdString() << " / " << controller->lastError().value_or("");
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

TEST_F(DictationSession, WhisperOnThisComputerFinishesAndATimedOutRunDoesNotBlockTheNext) {
    start();
    auto voice = speak();
    ASSERT_TRUE(voice);
    dictate();
    // Whatever the generated model makes of it: pasted, or discarded as empty; never an error or a hang.
    ASSERT_TRUE(pumpUntil([&] { return idle(); }, 60s))
        << DictationState::caseName(controller->state().kind) << " " << controller->state().text;
    EXPECT_FALSE(controller->lastError());

    controller->setTranscriptionTimeout(0.001);
    dictate();
    ASSERT_TRUE(pumpUntil([&] { return controller->state().is(DictationState::Kind::error); }, 30s));
    EXPECT_EQ(controller->state().text, "Transcription did not finish within 0s.");

    controller->setTranscriptionTimeout(DictationController::transcriptionTimeout);
    const auto historyBefore = controller->history().size();
    dictate();
    ASSERT_TRUE(pumpUntil([&] { return idle(); }, 60s))
        << DictationState::caseName(controller->state().kind) << " " << controller->state().text;
    EXPECT_FALSE(controller->lastError());
    EXPECT_LE(historyBefore, controller->history().size());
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
    EXPECT_TRUE(window->text().isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    // Listing the cases needs no display; running them does (they skip without one).
    if (!std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
