// The running application as a blind user meets it: Orca reading, by keys alone typed into the window in
// front (the test session's X server), in the desktop session of scripts/test-session. The cases check
// what Orca says, as its own record of each utterance has it.
#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"
#include "LorvanApp/tests/ScreenReader.h"

namespace shell_session {
namespace {

class ScreenReaderSession : public DrivenSession {
protected:
    void SetUp() override {
        DrivenSession::SetUp();
        if (IsSkipped()) return;
        // The application as its launcher starts it: nothing tells Qt's bridge to stay on.
        std::erase(variables, std::string("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"));
        const std::string missing = ScreenReader::missingPrograms();
        ASSERT_TRUE(missing.empty()) << "scripts/bootstrap installs " << missing;
    }

    // Types keys on the session's keyboard (the X server's test extension) into the window in front, as
    // the user's keyboard does. Not sent to a window by name: a key sent so is echoed by the reader but
    // does nothing in the window while a reader listens to the keyboard.
    static void type(const std::string& keys) {
        command({"xdotool", "key", "--delay", "120", keys});
        std::this_thread::sleep_for(400ms);  // the application and then the reader handle the key
    }
    // Types keys and gives the mark of what Orca says from then on.
    std::size_t after(const std::string& keys) {
        const auto mark = reader.mark();
        type(keys);
        return mark;
    }

    // Orca's record of each case stays in the build tree (build/<preset>/screen-reader/), for a person to read.
    void TearDown() override {
        reader.stop();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        reader.keepRecord(fs::path(MIRAVO_BINARY_DIR) / "screen-reader" / (std::string(test->name()) + ".orca.txt"));
        DrivenSession::TearDown();
    }

    // A helper program of the test, its output in `log`; stopped with the application.
    pid_t spawnLogged(std::vector<std::string> words, const fs::path& log) {
        SpawnArguments spawn(std::move(words), {});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = 0;
        const bool spawned =
            ::posix_spawnp(&pid, spawn.argv[0], &actions, nullptr, spawn.argv.data(), spawn.envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!spawned) return -1;
        started.push_back(pid);
        return pid;
    }
    // The tiny test model as the README's model file: setup offers it, and dictation is ready with it.
    void putModel() {
        const auto models = home.path() / "data" / "Miravo" / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
    }
    // Orca first, then a new user's first start of the application: its window in front.
    std::optional<platform::DesktopWindow> startWithReader(pid_t& app) {
        if (!reader.start()) {
            ADD_FAILURE() << reader.problem;
            return std::nullopt;
        }
        app = launch();
        auto main = window(app, "Miravo");
        if (!main || !activate(*main)) {
            ADD_FAILURE() << "no main window in front" << logFile();
            return std::nullopt;
        }
        return main;
    }
    // Whether Orca says `text` after the mark within `limit`, with what it said when not.
    ::testing::AssertionResult hears(std::size_t since, const std::string& text, std::chrono::seconds limit = 20s) {
        if (reader.heardSince(since, text, limit)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Orca did not say \"" << text << "\"; it said:" << reader.saidSince(since);
    }

    ScreenReader reader{home.path() / "reader"};
};

// A new user walks through the setup by ear: each step is read as it comes, Return goes on, the model on
// disk is taken with the keyboard and its loading is said, and when the setup ends the focus is on the
// section on screen.
TEST_F(ScreenReaderSession, TheSetupIsReadStepByStep) {
    putModel();
    pid_t app = -1;
    const auto main = startWithReader(app);
    ASSERT_TRUE(main);
    // The sheet is read as its window comes to the front, its forward button focused.
    ASSERT_TRUE(hears(0, "Dictate into your apps and keep searchable notes from meetings.", 30s));
    ASSERT_TRUE(hears(0, "Continue push button"));

    auto mark = after("Return");
    ASSERT_TRUE(hears(mark, "Let Miravo hear and type."));
    // Each permission is one line with its state and its purpose.
    EXPECT_TRUE(hears(mark, "Microphone, allowed: Hear you when you start dictation or record a meeting."));

    // Return in the step's text presses Continue.
    mark = after("Return");
    ASSERT_TRUE(hears(mark, "Choose a voice engine."));
    EXPECT_TRUE(hears(mark, "Speech is recognised on this computer."));

    // The model in the folder is offered; taken by the keyboard, its loading is said.
    ASSERT_TRUE(hears(after("Tab"), "combo box"));
    ASSERT_TRUE(hears(after("Tab"), "Use this model push button"));
    mark = after("Return");
    ASSERT_TRUE(hears(mark, "notification Model loaded successfully", 60s));
    // The forward button has the focus once the model has loaded.
    ASSERT_TRUE(hears(mark, "Continue push button"));

    mark = after("Return");
    ASSERT_TRUE(hears(mark, "You're ready to begin."));
    EXPECT_TRUE(hears(mark, "to dictate; release to insert the text."));

    // "Finish setup" leaves the focus on the section on screen, not nowhere.
    EXPECT_TRUE(hears(after("Return"), "Home page tab"));
}

// A choice field is a combo box that says its choice; Space opens its menu on the checked item, which is
// said to be checked, the arrows move along it and Return chooses. Escape then ends the setup as "Set up
// later" does, with the focus on the section on screen.
TEST_F(ScreenReaderSession, APickerIsUsedByKeysAndEscapeEndsTheSetup) {
    pid_t app = -1;
    const auto main = startWithReader(app);
    ASSERT_TRUE(main);
    ASSERT_TRUE(hears(0, "Continue push button", 30s));
    type("Return");
    ASSERT_TRUE(hears(after("Return"), "Choose a voice engine."));

    ASSERT_TRUE(hears(after("Tab"), "Speech model: Whisper small · 488 MB combo box"));
    ASSERT_TRUE(hears(after("space"), "Whisper small · 488 MB checked"));
    ASSERT_TRUE(hears(after("Down"), "Whisper large v3 turbo"));
    ASSERT_TRUE(hears(after("Return"), "Speech model: Whisper large v3 turbo · 1.6 GB combo box"));
    // Closed, the field takes the arrows too, and says the new choice.
    ASSERT_TRUE(hears(after("Up"), "notification Whisper small · 488 MB"));

    EXPECT_TRUE(hears(after("Escape"), "Home page tab"));
}

// A dictation that fails while another program's window is in front is heard: the pill's failure is
// said over that window, and the desktop's notification carries the same words.
TEST_F(ScreenReaderSession, AFailedDictationIsHeardOverAnotherWindow) {
    putModel();
    finishSetup();
    // No sound server for the application: nothing can be recorded.
    fs::create_directories(home.path() / "no-sound-server");
    std::erase_if(variables, [](const std::string& v) { return v.starts_with("PIPEWIRE_RUNTIME_DIR="); });
    variables.push_back("PIPEWIRE_RUNTIME_DIR=" + (home.path() / "no-sound-server").string());
    // What the application asks of the desktop's notification service, as the session bus carries it.
    const auto monitorLog = home.path() / "notifications.txt";
    const pid_t monitor = spawnLogged({"dbus-monitor", "--session",
                                       "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"},
                                      monitorLog);
    ASSERT_GT(monitor, 0);
    ASSERT_TRUE(reader.start()) << reader.problem;
    const pid_t app = launch();
    // Without a tray on this desktop the main window stays open.
    ASSERT_TRUE(window(app, "Miravo")) << logFile();
    ASSERT_TRUE(eventually([&] { return logFile().find("hotkey tap installed") != std::string::npos; }, 60s))
        << logFile();

    // Another program's window in front, with the keyboard.
    const pid_t other = spawnLogged({"xmessage", "-title", "Editor", "-geometry", "500x300", "Another program"},
                                    home.path() / "editor.txt");
    ASSERT_GT(other, 0);
    // An X toolkit program names no process on its window: it is found by its title.
    std::optional<platform::DesktopWindow> front;
    ASSERT_TRUE(eventually([&] {
        if (const auto windows = platform::DesktopWindows::list())
            for (const auto& w : *windows)
                if (w.title == "Editor") front = w;
        return front.has_value();
    })) << "xmessage showed no window: " << contents(home.path() / "editor.txt");
    ASSERT_TRUE(bringInFront([&] { return activate(*front); }, [&] { return holdsInputFocus(front->window); }));

    const auto mark = reader.mark();
    command({"xdotool", "keydown", "Alt_R"});
    std::this_thread::sleep_for(1s);
    command({"xdotool", "keyup", "Alt_R"});
    const std::string failure = "Audio engine failed: The PipeWire daemon cannot be reached.";
    EXPECT_TRUE(hears(mark, "notification " + failure, 30s)) << logFile();
    EXPECT_TRUE(eventually([&] { return contents(monitorLog).find(failure) != std::string::npos; }))
        << "the desktop was asked for no notification:\n" << contents(monitorLog);
    // Said once, and the window in front stayed in front.
    std::this_thread::sleep_for(3s);
    const auto heard = reader.said();
    EXPECT_EQ(std::count(heard.begin() + mark, heard.end(), "notification " + failure), 1) << reader.saidSince(mark) << logFile();
    EXPECT_TRUE(holdsInputFocus(front->window));
}

TEST_F(ScreenReaderSession, AReaderStartedAfterTheApplicationHearsIt) {
    const pid_t app = launch();
    ASSERT_GT(app, 0);
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    // With no reader the bridge does no work.
    ASSERT_TRUE(eventually([&] { return logFile().find("accessibility bus: no screen reader is on") != std::string::npos; }))
        << logFile();

    // Orca comes up after the application, as at a login that starts both, or a reader turned on later:
    // it finds the window, and hears what the keys do there.
    ASSERT_TRUE(reader.start()) << reader.problem;
    ASSERT_TRUE(activate(*main));
    ASSERT_TRUE(reader.heard("Miravo frame", 30s)) << "Orca said:" << reader.saidSince(0) << "\n" << logFile();
    const auto before = reader.mark();
    type("Return");
    EXPECT_TRUE(reader.heardSince(before, "Let Miravo hear and type."))
        << "Orca said after Return:" << reader.saidSince(before);
    EXPECT_NE(logFile().find("accessibility bus: a screen reader is on"), std::string::npos) << logFile();
}

}  // namespace
}  // namespace shell_session
