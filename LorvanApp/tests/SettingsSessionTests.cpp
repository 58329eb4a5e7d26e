// The setup assistant and the settings window of the binary, driven through the session's X server
// as a new user would: a fresh profile with the tiny Whisper model in its models folder. Controls are
// found in the accessibility tree by their name and role, as a screen reader finds them, and clicked
// with xdotool where the tree says they are on screen; keys are typed with xdotool. Grabs of each step
// are left in the build tree's session-grabs folder.
#include <fstream>
#include <sstream>

#include "platform/http/testing/LoopbackServer.h"

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"

namespace shell_session {
namespace {

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";

// A category of the settings window's sidebar: a button of the Settings window (the main window's
// sidebar has a Meetings too).
Finder category(std::string name) {
    return [name = std::move(name)](const Tree& tree) -> const Node* {
        bool inSettings = false;
        for (const auto& node : tree.nodes()) {
            if (node.role == ATSPI_ROLE_FRAME) inSettings = node.name == "Settings";
            if (inSettings && node.showing && node.role == ATSPI_ROLE_PUSH_BUTTON && node.name == name) return &node;
        }
        return nullptr;
    };
}
class SettingsSession : public DrivenSession {
protected:
    void SetUp() override {
        DrivenSession::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(grabs);
        // Under one of the names the assistant offers, as if downloaded earlier.
        const fs::path models = home.path() / "data" / "Miravo" / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-tiny.bin");
    }

    // Tabs once and tells whether the focus landed on a control of that name.
    bool tabTo(pid_t app, const platform::DesktopWindow& w, const std::string& name) {
        if (!keys(w, "Tab")) return false;
        return eventually([&] {
            Tree tree(app);
            const Node* focused = tree.focused();
            return focused && focused->name == name;
        }, 5s);
    }
    // Scrolls the window's pane to its end with the wheel over the window's middle.
    static bool scrollToEnd(const platform::DesktopWindow& w) {
        const bool scrolled = command({"xdotool", "mousemove", "--window", std::to_string(w.window),
                                       std::to_string(w.width / 2), std::to_string(w.height / 2), "click", "--repeat",
                                       "30", "--delay", "20", "5"}) == 0;
        std::this_thread::sleep_for(700ms);
        return scrolled;
    }

    // The settings window of a launched application, opened from its main window with Ctrl+comma.
    std::optional<platform::DesktopWindow> openSettings(pid_t app) {
        const auto main = window(app, "Miravo");
        if (!main || !activate(*main) || !keys(*main, "ctrl+comma")) return std::nullopt;
        const auto settings = window(app, "Settings");
        if (!settings || !shows(app, category("General"))) return std::nullopt;
        return settings;
    }
    static void keep(const platform::DesktopWindow& w, const std::string& name) {
        std::this_thread::sleep_for(300ms);  // the frame after the change reaches the X server
        grab(w.window, grabs / (name + ".png"));
    }
    bool logHas(const std::string& text) const { return logFile().find(text) != std::string::npos; }
};

TEST_F(SettingsSession, ANewUserWalksTheAssistantToAFinishedSetupAndIsNotAskedAgain) {
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(shows(app, heading("Welcome to Miravo."))) << onScreen(app);
    keep(*main, "setup-0-welcome");
    ASSERT_TRUE(clickOn(app, button("Continue")));

    // Both permissions are granted in the session.
    ASSERT_TRUE(shows(app, heading("Let Miravo hear and type."))) << onScreen(app);
    EXPECT_TRUE(eventually([&] {
        Tree tree(app);
        int allowed = 0;
        for (const auto& node : tree.nodes()) allowed += node.showing && node.name.ends_with(", allowed");
        return allowed == 2;
    })) << onScreen(app);
    keep(*main, "setup-1-permissions");
    ASSERT_TRUE(clickOn(app, button("Continue")));

    // The picker opens on Parakeet; the Whisper model in the folder is the tiny one.
    ASSERT_TRUE(shows(app, heading("Choose a voice engine."))) << onScreen(app);
    keep(*main, "setup-2-model");
    const auto isPicker = [](const Node& n) { return n.name.starts_with("Speech model: "); };
    ASSERT_TRUE(clickOn(app, [&](const Tree& tree) {
        return tree.find([&](const Node& n) { return n.showing && n.role == ATSPI_ROLE_PUSH_BUTTON && isPicker(n); });
    }));
    ASSERT_TRUE(clickOn(app, [&](const Tree& tree) {
        return tree.find([&](const Node& n) {
            return n.showing && n.role == ATSPI_ROLE_PUSH_BUTTON && n.name.starts_with("Whisper tiny");
        });
    }));
    // The field reads as its choice to a screen reader.
    EXPECT_TRUE(shows(app, [&](const Tree& tree) {
        return tree.find([](const Node& n) { return n.showing && n.name.starts_with("Speech model: Whisper tiny"); });
    })) << onScreen(app);
    keep(*main, "setup-2-whisper");
    ASSERT_TRUE(clickOn(app, button("Use this model")));
    ASSERT_TRUE(eventually([&] { return logHas("model ready: ggml-tiny.bin"); })) << logFile();
    EXPECT_TRUE(shows(app, [](const Tree& tree) { return tree.shown("Model loaded successfully"); })) << onScreen(app);
    keep(*main, "setup-2-loaded");
    ASSERT_TRUE(clickOn(app, button("Continue")));
    ASSERT_TRUE(shows(app, heading("You're ready to begin."))) << onScreen(app);
    keep(*main, "setup-3-ready");
    ASSERT_TRUE(clickOn(app, button("Finish setup")));
    ASSERT_TRUE(eventually([&] { return logHas("setup finished"); })) << logFile();
    keep(*main, "setup-4-finished");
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
    ASSERT_TRUE(activate(*main));
    ASSERT_TRUE(keys(*main, "ctrl+comma"));
    const auto settings = window(app, "Settings");
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* general = category("General")(tree);
        return general && general->selected;
    })) << onScreen(app);
    keep(*settings, "settings-general");

    // "mic" in the search leaves Dictation and Permissions in the sidebar.
    const std::vector<std::string> all{"General", "Dictation", "Meetings", "Models", "Permissions", "Storage", "Help"};
    const auto sidebarShows = [&](const std::vector<std::string>& wanted) {
        return eventually([&] {
            Tree tree(app);
            std::vector<std::string> listed;
            for (const auto& name : all)
                if (category(name)(tree)) listed.push_back(name);
            return listed == wanted;
        }, 10s);
    };
    ASSERT_TRUE(clickOn(app, shown("Search", ATSPI_ROLE_TEXT)));
    ASSERT_EQ(command({"xdotool", "type", "--delay", "60", "mic"}), 0);
    EXPECT_TRUE(sidebarShows({"Dictation", "Permissions"})) << onScreen(app);
    keep(*settings, "settings-search-mic");

    // Ctrl+, while it shows: the same window, nothing changes.
    ASSERT_EQ(command({"xdotool", "key", "ctrl+comma"}), 0);
    std::this_thread::sleep_for(700ms);
    const auto windows = platform::DesktopWindows::list();
    ASSERT_TRUE(windows);
    int settingsWindows = 0;
    for (const auto& w : *windows) settingsWindows += w.pid == app && w.title == "Settings";
    EXPECT_EQ(settingsWindows, 1);
    EXPECT_TRUE(sidebarShows({"Dictation", "Permissions"})) << onScreen(app);
    keep(*settings, "settings-ctrl-comma-again");

    // "Open setup" on General: the settings window goes, the assistant shows over the main window.
    ASSERT_TRUE(keys(*settings, "ctrl+a"));
    ASSERT_TRUE(keys(*settings, "BackSpace"));
    EXPECT_TRUE(sidebarShows(all)) << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Open setup")));
    EXPECT_TRUE(eventually([&] { return !windowOf(app, [](const auto& w) { return w.title == "Settings"; }); }));
    EXPECT_TRUE(shows(app, heading("Welcome to Miravo."))) << onScreen(app);
    keep(*main, "settings-open-setup");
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
    ASSERT_TRUE(clickOn(app, category("Help")));
    keep(*settings, "settings-help");
    ASSERT_TRUE(clickOn(app, button("Report")));
    ASSERT_TRUE(eventually([&] { return links().find("mailto:") != std::string::npos; })) << logFile();
    const std::string report = links();
    // The mail arrives whole and percent-encoded: its template, the diagnostics, no raw line feeds inside.
    EXPECT_NE(report.find("subject=Miravo%20problem%20report"), std::string::npos) << report;
    EXPECT_NE(report.find("What%20happened%3A%0A"), std::string::npos) << report;
    EXPECT_NE(report.find("Microphone%3A%20granted"), std::string::npos) << report;

    ASSERT_TRUE(clickOn(app, category("Storage")));
    keep(*settings, "settings-storage");
    // The folders' card is under the bucket's, at the end of the pane.
    ASSERT_TRUE(scrollToEnd(*settings));
    keep(*settings, "settings-storage-folders");
    const fs::path transcripts = home.path() / "data" / "Miravo" / "Transcripts";
    fs::remove_all(transcripts);
    // The "Open" of the Transcripts row: the first one after the row's name.
    ASSERT_TRUE(clickOn(app, [](const Tree& tree) -> const Node* {
        bool pastRow = false;
        for (const auto& node : tree.nodes()) {
            pastRow = pastRow || node.name == "Transcripts";
            if (pastRow && node.showing && node.role == ATSPI_ROLE_PUSH_BUTTON && node.name == "Open") return &node;
        }
        return nullptr;
    }));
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
    ASSERT_TRUE(clickOn(app, category("Models")));
    keep(*settings, "settings-models-speech");
    // Opens "Add a custom speech model"; from there the keyboard goes on: the link field, then "Add".
    ASSERT_TRUE(clickOn(app, button("Add a custom speech model")));
    ASSERT_TRUE(tabTo(app, *settings, "Add a Whisper model by link")) << onScreen(app);
    ASSERT_EQ(command({"xdotool", "type", "--delay", "20", server.url("/models/ggml-session.bin")}), 0);
    ASSERT_TRUE(tabTo(app, *settings, "Add")) << onScreen(app);
    ASSERT_TRUE(keys(*settings, "space"));
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(scrollToEnd(*settings));
    keep(*settings, "settings-models-added");
    EXPECT_TRUE(eventually([&] { return fs::exists(file) && fs::file_size(file) == bytes.size(); })) << logFile();
    keep(*settings, "settings-models-downloaded");
    ::kill(app, SIGTERM);
    exitStatus(app);
}

// The Text tab of the real window: a polishing choice clicked there is stored in the settings document.
TEST_F(SettingsSession, ThePolishingChoiceOfTheTextTabIsStored) {
    finishSetup();
    const pid_t app = launch({"miravo://main"});
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(clickOn(app, category("Models")));
    ASSERT_TRUE(clickOn(app, button("Text")));
    keep(*settings, "settings-models-text");
    ASSERT_TRUE(clickOn(app, button("No rewriting")));
    const auto stored = [&](const char* key) {
        platform::UserDefaults defaults("app.miravo.mac", home.path() / "config" / "Miravo");
        return defaults.string(key).value_or("");
    };
    EXPECT_TRUE(eventually([&] { return stored("polishBackend") == "rules"; })) << logFile();
    keep(*settings, "settings-models-text-rules");
    ::kill(app, SIGTERM);
    exitStatus(app);
}

}  // namespace
}  // namespace shell_session
