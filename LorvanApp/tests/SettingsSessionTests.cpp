// The setup assistant and the settings window of the binary, driven through the session's X server
// with xdotool as a new user would: a fresh profile with the tiny Whisper model in its models folder.
// Screen grabs of each step are left in the build tree's session-grabs folder, when ffmpeg is there.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LorvanApp/tests/ShellSessionFixture.h"
#include "platform/http/testing/LoopbackServer.h"

namespace shell_session {
namespace {

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";

int shell(const std::string& command) {
    return std::system(command.c_str());
}

class SettingsSession : public ShellSession {
protected:
    void SetUp() override {
        ShellSession::SetUp();
        if (IsSkipped()) return;
        if (shell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
        fs::create_directories(grabs);
        // Under one of the names the assistant offers, as if downloaded earlier.
        const fs::path models = home.path() / "data" / "Miravo" / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-tiny.bin");
    }

    // The visible window of that title, once it has its size.
    std::optional<platform::DesktopWindow> window(pid_t pid, const std::string& title) {
        std::optional<platform::DesktopWindow> found;
        eventually([&] {
            found = windowOf(pid, [&](const platform::DesktopWindow& w) { return w.title == title && w.width > 200; });
            return found.has_value();
        });
        return found;
    }
    // A click at a point of the window, in its own coordinates.
    static void click(const platform::DesktopWindow& w, int x, int y) {
        ASSERT_EQ(shell("xdotool mousemove --window " + std::to_string(w.window) + " " + std::to_string(x) + " " +
                      std::to_string(y) + " click 1"),
                  0);
        std::this_thread::sleep_for(700ms);  // the other process draws the change
    }
    // The settings window of a launched application, opened from its main window with Ctrl+comma.
    std::optional<platform::DesktopWindow> openSettings(pid_t app) {
        const auto main = window(app, "Miravo");
        if (!main) return std::nullopt;
        std::this_thread::sleep_for(1000ms);
        click(*main, 600, 400);
        if (shell("xdotool key --window " + std::to_string(main->window) + " ctrl+comma") != 0) return std::nullopt;
        const auto settings = window(app, "Settings");
        if (settings) std::this_thread::sleep_for(1000ms);
        return settings;
    }
    static void grab(const std::string& name) {
        if (shell("command -v ffmpeg >/dev/null") != 0) return;
        shell("ffmpeg -loglevel error -y -f x11grab -i \"$DISPLAY\" -frames:v 1 '" + (grabs / (name + ".png")).string() +
            "'");
    }
    bool logHas(const std::string& text) const { return logFile().find(text) != std::string::npos; }
};

TEST_F(SettingsSession, ANewUserWalksTheAssistantToAFinishedSetupAndIsNotAskedAgain) {
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    std::this_thread::sleep_for(1500ms);
    // The sheet is 640 × 560, centred on the window's content.
    const int sx = (int(main->width) - 640) / 2;
    const int sy = (int(main->height) - 560) / 2;
    const auto forward = [&] { click(*main, sx + 640 - 32 - 35, sy + 560 - 32 - 16); };
    grab("setup-0-welcome");
    forward();
    grab("setup-1-permissions");
    forward();  // both permissions are granted in the session
    grab("setup-2-model");
    click(*main, sx + 150, sy + 219);  // the picker opens with Parakeet over the field
    click(*main, sx + 150, sy + 243);  // the next entry: Whisper tiny
    grab("setup-2-whisper");
    click(*main, sx + 80, sy + 267);  // "Use this model"
    ASSERT_TRUE(eventually([&] { return logHas("model ready: ggml-tiny.bin"); })) << logFile();
    std::this_thread::sleep_for(700ms);
    grab("setup-2-loaded");
    forward();
    grab("setup-3-ready");
    forward();  // "Finish setup"
    ASSERT_TRUE(eventually([&] { return logHas("setup finished"); })) << logFile();
    grab("setup-4-finished");
    ::kill(app, SIGTERM);
    ASSERT_TRUE(exitStatus(app).has_value());

    const pid_t again = launch();
    ASSERT_TRUE(eventually([&] { return logHas("setup done"); })) << logFile();
    ::kill(again, SIGTERM);
    exitStatus(again);
}

TEST_F(SettingsSession, CtrlCommaOpensOneSettingsWindowAndOpenSetupHandsOverToTheAssistant) {
    finishSetup();
    const pid_t app = launch({"miravo://main"});
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    std::this_thread::sleep_for(1000ms);
    click(*main, 600, 400);  // the window has the keyboard
    ASSERT_EQ(shell("xdotool key --window " + std::to_string(main->window) + " ctrl+comma"), 0);
    const auto settings = window(app, "Settings");
    ASSERT_TRUE(settings) << logFile();
    std::this_thread::sleep_for(1000ms);
    grab("settings-general");
    click(*settings, 110, 84);  // the search field
    ASSERT_EQ(shell("xdotool type --delay 60 mic"), 0);
    std::this_thread::sleep_for(700ms);
    grab("settings-search-mic");
    ASSERT_EQ(shell("xdotool key ctrl+comma"), 0);  // while it shows: the same window, nothing changes
    std::this_thread::sleep_for(700ms);
    const auto windows = platform::DesktopWindows::list();
    ASSERT_TRUE(windows);
    int settingsWindows = 0;
    for (const auto& w : *windows) settingsWindows += w.pid == app && w.title == "Settings";
    EXPECT_EQ(settingsWindows, 1);
    grab("settings-ctrl-comma-again");

    // "Open setup" on General: the settings window goes, the assistant shows over the main window.
    ASSERT_EQ(shell("xdotool key --window " + std::to_string(settings->window) + " ctrl+a BackSpace"), 0);
    click(*settings, 910, 422);  // "Open setup", under the language card
    EXPECT_TRUE(eventually([&] { return !windowOf(app, [](const auto& w) { return w.title == "Settings"; }); }));
    std::this_thread::sleep_for(700ms);
    grab("settings-open-setup");
    ::kill(app, SIGTERM);
    exitStatus(app);
}

TEST_F(SettingsSession, HelpReportAndTheTranscriptsFolderReachTheDesktopThroughItsOpener) {
    finishSetup();
    // A stand-in opener first on the application's PATH writes down each link it is handed.
    const fs::path bin = home.path() / "bin";
    const fs::path handed = home.path() / "handed";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << handed.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    variables.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
    const auto links = [&] {
        std::ifstream in(handed);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    const pid_t app = launch({"miravo://main"});
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    click(*settings, 60, 415);  // Help
    grab("settings-help");
    click(*settings, 925, 380);  // "Report"
    ASSERT_TRUE(eventually([&] { return links().find("mailto:") != std::string::npos; })) << logFile();
    const std::string report = links();
    // The mail arrives whole and percent-encoded: its template, the diagnostics, no raw line feeds inside.
    EXPECT_NE(report.find("subject=Miravo%20problem%20report"), std::string::npos) << report;
    EXPECT_NE(report.find("What%20happened%3A%0A"), std::string::npos) << report;
    EXPECT_NE(report.find("Microphone%3A%20granted"), std::string::npos) << report;

    click(*settings, 60, 350);  // Storage
    grab("settings-storage");
    // The folders' card is under the bucket's: scrolled to the end of the pane.
    ASSERT_EQ(shell("xdotool mousemove --window " + std::to_string(settings->window) +
                    " 600 400 click --repeat 30 --delay 20 5"),
              0);
    std::this_thread::sleep_for(700ms);
    grab("settings-storage-folders");
    const fs::path transcripts = home.path() / "data" / "Miravo" / "Transcripts";
    fs::remove_all(transcripts);
    click(*settings, 930, 529);  // "Open" of Transcripts
    ASSERT_TRUE(eventually([&] { return links().find("/Miravo/Transcripts") != std::string::npos; })) << links();
    EXPECT_TRUE(fs::is_directory(transcripts));  // made before it was opened
    ::kill(app, SIGTERM);
    exitStatus(app);
}

TEST_F(SettingsSession, AWhisperModelAddedByLinkFromTheKeyboardIsDownloadedIntoTheModelsFolder) {
    finishSetup();
    // The tiny model served from this computer under a name of its own, slowly enough to be seen.
    std::ifstream in(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::testing::LoopbackServer server;
    server.routes().Get("/models/ggml-session.bin", [&](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(3s);
        res.set_content(bytes, "application/octet-stream");
    });
    server.start();
    const fs::path file = home.path() / "data" / "Miravo" / "Models" / "ggml-session.bin";

    const pid_t app = launch({"miravo://main"});
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    click(*settings, 60, 286);  // Models
    grab("settings-models-speech");
    // Opens "Add a custom speech model"; from there the keyboard goes on: the link field, then "Add".
    click(*settings, 610, 683);  // below the dictation chooser and "Add transcription endpoint"
    ASSERT_EQ(shell("xdotool key --window " + std::to_string(settings->window) + " Tab"), 0);
    ASSERT_EQ(shell("xdotool type --delay 20 '" + server.url("/models/ggml-session.bin") + "'"), 0);
    ASSERT_EQ(shell("xdotool key --window " + std::to_string(settings->window) + " Tab space"), 0);
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(shell("xdotool mousemove --window " + std::to_string(settings->window) +
                    " 600 400 click --repeat 30 --delay 20 5"),
              0);
    std::this_thread::sleep_for(500ms);
    grab("settings-models-added");
    EXPECT_TRUE(eventually([&] { return fs::exists(file) && fs::file_size(file) == bytes.size(); })) << logFile();
    std::this_thread::sleep_for(700ms);
    grab("settings-models-downloaded");
    ::kill(app, SIGTERM);
    exitStatus(app);
}

// The Text tab of the real window: a polishing choice clicked there is stored in the settings document.
TEST_F(SettingsSession, ThePolishingChoiceOfTheTextTabIsStored) {
    finishSetup();
    const pid_t app = launch({"miravo://main"});
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    click(*settings, 60, 286);   // Models
    click(*settings, 347, 135);  // Text
    grab("settings-models-text");
    click(*settings, 460, 656);  // "No rewriting"
    const auto stored = [&](const char* key) {
        platform::UserDefaults defaults("app.miravo.mac", home.path() / "config" / "Miravo");
        return defaults.string(key).value_or("");
    };
    EXPECT_TRUE(eventually([&] { return stored("polishBackend") == "rules"; })) << logFile();
    grab("settings-models-text-rules");
    ::kill(app, SIGTERM);
    exitStatus(app);
}

}  // namespace
}  // namespace shell_session
