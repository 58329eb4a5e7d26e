// The live meeting page of the running application, in the desktop session of scripts/test-session: a
// meeting started from the tray menu records the room from the session's test microphone with the
// tiny Whisper model (which hears "hello," in any speech), espeak-ng's sentences play into it, and the
// page is read through the accessibility bus as a screen reader reads it while xdotool clicks and types
// on it. (Scrolling a long transcript is the in-process window test's: one voice in a room makes one
// card.) Grabs of each state are left in build/<preset>/session-grabs/live-*.png. Alone: it
// owns the session's tray and its test microphone.
#include "LorvanApp/tests/ShellSessionFixture.h"
#include "LorvanApp/tests/TrayHostFixture.h"
#include "LorvanApp/tests/fixtures/MeetingTestModels.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/clipboard/X11ClipboardSnapshot.h"

#include <regex>

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/AccessibleTree.h"

namespace shell_session {
namespace {

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";

class LivePageSession : public ShellSession {
protected:
    void SetUp() override {
        ShellSession::SetUp();
        if (IsSkipped()) return;
        if (!sessiontest::env("MIRAVO_TEST_SOURCE")) GTEST_SKIP() << "needs scripts/test-session";
        if (std::system("command -v xdotool >/dev/null && command -v espeak-ng >/dev/null") != 0)
            GTEST_SKIP() << "needs xdotool and espeak-ng";
        if (!shell_session::joinAccessibilityBus()) GTEST_SKIP() << "no accessibility bus";
        // Qt's bridge joins the accessibility bus only when a reader runs, or when told to.
        variables.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        // This program's folders are the application's, so the models land where it looks for them.
        for (const auto& variable : variables) {
            if (!variable.starts_with("XDG_") || variable.starts_with("XDG_RUNTIME_DIR")) continue;
            const auto equals = variable.find('=');
            ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        fs::create_directories(grabs);
    }

    // Short sentences with pauses between them, as people speak in a room.
    fs::path speech() {
        const auto wav = home.path() / "speech.wav";
        std::string ssml = "<speak>";
        for (int i = 0; i < 6; ++i)
            ssml += "Let us look at the numbers of the third quarter before we decide. <break time=\"1800ms\"/> ";
        ssml += "</speak>";
        EXPECT_EQ(command({"espeak-ng", "-m", "-v", "en-us", "-s", "160", "-w", wav.string(), ssml}), 0);
        return wav;
    }

    std::optional<platform::DesktopWindow> mainWindow(pid_t app) {
        return windowOf(app, [](const platform::DesktopWindow& w) { return w.title == "Miravo"; });
    }
    void keep(unsigned long window, const std::string& name) {
        std::this_thread::sleep_for(300ms);  // the frame after the change reaches the X server
        grab(window, grabs / ("live-" + name + ".png"));
    }
    static bool startsWith(const Node& node, const std::string& prefix) { return node.name.starts_with(prefix); }
    // The transcript's cards: the tiny model hears "hello," in every stretch of speech.
    static int cards(const Tree& tree) {
        int count = 0;
        for (const auto& node : tree.nodes())
            if (node.showing && node.role != ATSPI_ROLE_PUSH_BUTTON && node.name.starts_with("hello,")) ++count;
        return count;
    }
};

TEST_F(LivePageSession, TheRecordedRoomIsFollowedOnTheLivePageUntilItIsStopped) {
    finishSetup();
    {
        platform::UserDefaults store(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        LorvanCore::AppSettings settings(store, false);
        meetingtest::useMeetingSettings(settings, sessiontest::env("MIRAVO_TEST_SOURCE"));
        settings.setShowWindowWhenRecording(true);
        store.synchronize();
    }
    meetingtest::installModels();
    const auto voiceFile = speech();

    TrayHost host;
    ASSERT_TRUE(host.await("ready", 30s));
    const pid_t app = launch();
    auto registered = host.await("registered");
    ASSERT_TRUE(registered) << logFile();
    const std::string item = (*registered)["registered"];

    // "Record meeting" brings the main window up on the live page: the dot, the meter, the room's
    // clock and, before anyone speaks, the listening figure.
    host.send("click " + item + " Record meeting");
    ASSERT_TRUE(host.await("clicked"));
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        return tree.shown("Recording") && tree.shown("Microphone level") &&
               tree.find([](const Node& n) { return n.showing && startsWith(n, "In the room \u00B7 "); }) &&
               tree.find([](const Node& n) {
                   return n.showing && (startsWith(n, "Ready when you are") || startsWith(n, "Listening"));
               });
    }, 60s)) << logFile();
    const auto window = mainWindow(app);
    ASSERT_TRUE(window);
    const std::string id = std::to_string(window->window);
    ASSERT_EQ(command({"xdotool", "windowactivate", "--sync", id}), 0);
    keep(window->window, "listening");
    {
        Tree tree(app);
        const Node* stop = tree.shown("Stop and transcribe");
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->role, ATSPI_ROLE_PUSH_BUTTON);
        EXPECT_EQ(tree.shown("Copy the transcript so far"), nullptr);  // no turn yet
        // The tab, beside the transcript's list of the same name.
        const Node* tab =
            tree.find([](const Node& n) { return n.name == "Live transcript" && n.role != ATSPI_ROLE_LIST; });
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(tab->selected) << atspi_role_get_name(tab->role);
    }

    // The user speaks: cards of the speech appear, with the copy command.
    auto voice = sessiontest::playIntoSource(voiceFile, sessiontest::env("MIRAVO_TEST_SOURCE"),
                                             "miravo-live-voice-" + std::to_string(::getpid()));
    ASSERT_TRUE(voice);
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        return tree.shown("Copy the transcript so far") && cards(tree) >= 1 &&
               !tree.find([](const Node& n) { return n.showing && startsWith(n, "Ready when you are"); });
    }, 120s)) << logFile();
    keep(window->window, "cards");
    // Following the newest text, there is nothing to jump to.
    EXPECT_EQ(Tree(app).shown("Jump to latest"), nullptr);

    // Copying puts one line per turn on the clipboard: "[m:ss] Name: text".
    {
        Tree tree(app);
        const Node* copy = tree.shown("Copy the transcript so far");
        ASSERT_NE(copy, nullptr);
        const auto box = screenBox(*copy);
        ASSERT_EQ(command({"xdotool", "mousemove", "--sync", std::to_string(box.centreX()),
                           std::to_string(box.centreY()), "click", "1"}),
                  0);
    }
    std::string copied;
    ASSERT_TRUE(eventually([&] {
        const auto items = platform::readX11Clipboard(2s);
        if (!items || items->empty()) return false;
        const auto text = items->front().find("text/plain");
        if (text == items->front().end()) return false;
        copied = text->second;
        return copied.starts_with("[0:");
    }, 10s)) << copied;
    const std::regex line(R"(\[\d+:\d\d\] [^:\n]+: [^\n]*)");
    std::istringstream lines(copied);
    int count = 0;
    for (std::string text; std::getline(lines, text); ++count) EXPECT_TRUE(std::regex_match(text, line)) << text;
    EXPECT_GE(count, 1);
    EXPECT_FALSE(copied.ends_with("\n"));

    // The sidebar leads with the meeting under way, its red dot beside the name; the dictionary says
    // its changes reach this meeting. Back on the live page through that entry.
    {
        Tree tree(app);
        const Node* live = tree.tab("Live Meeting");
        const Node* home = tree.tab("Home");
        ASSERT_TRUE(live && home) << logFile();
        const auto entry = screenBox(*live);
        EXPECT_LT(entry.y, screenBox(*home).y);
        for (const auto& node : tree.nodes()) {
            const auto box = screenBox(node);
            if (node.showing && node.role == ATSPI_ROLE_PUSH_BUTTON && box.x == entry.x && box.y < entry.y)
                ADD_FAILURE() << node.name << " stands above the live entry";
        }
        const QImage screen = picture(0);
        int red = 0;
        for (int y = entry.y; y < entry.y + entry.height; ++y)
            for (int x = entry.x; x < entry.x + entry.width; ++x) {
                const QRgb c = screen.pixel(x, y);
                red += qRed(c) > 200 && qGreen(c) < 110 && qBlue(c) < 110;
            }
        EXPECT_GE(red, 12) << "no red dot on the live entry";
        const Node* dictionary = tree.tab("Dictionary");
        ASSERT_TRUE(dictionary && press(*dictionary));
    }
    EXPECT_TRUE(eventually([&] {
        return Tree(app).shown("Changes reach the meeting being recorded right now.") != nullptr;
    }, 10s)) << logFile();
    keep(window->window, "dictionary");
    {
        Tree tree(app);
        const Node* back = tree.tab("Live Meeting");
        ASSERT_TRUE(back && press(*back));
    }
    ASSERT_TRUE(eventually([&] { return Tree(app).shown("Stop and transcribe") != nullptr; }, 10s));

    // Away on Home, the tray panel's "Open transcript" brings the window back to the live page.
    const auto selected = [&](const std::string& section) {
        Tree tree(app);
        const Node* tab = tree.tab(section);
        return tab && tab->selected;
    };
    const auto pressShown = [&](const std::string& name) {
        Tree tree(app);
        const Node* node = tree.find([&](const Node& n) {
            return n.showing && n.name == name && (n.role == ATSPI_ROLE_PUSH_BUTTON || n.role == ATSPI_ROLE_PAGE_TAB);
        });
        return node && press(*node);
    };
    ASSERT_TRUE(eventually([&] { return pressShown("Home"); }, 15s)) << logFile();
    ASSERT_TRUE(eventually([&] { return selected("Home"); }, 15s)) << logFile();
    // Another window taking the focus a moment after the tray window showed closes it again; the item
    // is activated once more then, as a user clicks it again.
    const auto trayOpen = [&] { return windowOf(app, isTrayWindow).has_value(); };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        if (!trayOpen()) {
            host.send("activate " + item + " 1200 10");
            ASSERT_TRUE(host.await("activated"));
        }
        // A press whose answer came late still did its work: the live page is chosen.
        opened = eventually([&] { return pressShown("Open transcript") || selected("Live Meeting"); }, 10s);
    }
    ASSERT_TRUE(opened) << "the tray window is " << (trayOpen() ? "open" : "closed") << "\n" << logFile();
    EXPECT_TRUE(eventually([&] { return selected("Live Meeting"); }, 15s)) << logFile();

    // Ctrl+. stops the recording: the controller's processing lines replace the clock, the stop and
    // the dot go, and once the meeting is filed the window leaves for Meetings.
    ASSERT_EQ(command({"xdotool", "windowactivate", "--sync", id}), 0);
    ASSERT_EQ(command({"xdotool", "key", "--clearmodifiers", "ctrl+period"}), 0);
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        return !tree.shown("Stop and transcribe") && !tree.shown("Recording") &&
               !tree.find([](const Node& n) { return n.showing && startsWith(n, "In the room"); });
    }, 20s)) << logFile();
    keep(window->window, "processing");
    voice.reset();
    EXPECT_TRUE(eventually([&] {
        const Node* meetings = nullptr;
        Tree tree(app);
        meetings = tree.tab("Meetings");
        return meetings && meetings->selected;
    }, 180s)) << logFile();
    keep(window->window, "filed");

    host.send("click " + item + " Quit Miravo");
    ASSERT_TRUE(host.await("clicked"));
    EXPECT_EQ(exitStatus(app), 0);
}

}  // namespace
}  // namespace shell_session
