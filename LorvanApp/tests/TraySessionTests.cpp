#include "DuzudAdeve/testing/LocalHub.h"
#include "LorvanApp/tests/ShellSessionFixture.h"
#include "LorvanApp/tests/TrayHostFixture.h"
#include "LorvanApp/tests/fixtures/MeetingTestModels.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "audio/Files/AudioFileReader.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/windows/ActiveWindow.h"

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"

// The tray item against a real StatusNotifier host on the session bus (scripts/tray-host, which reads
// items the way a panel does), its window as a screen reader and a keyboard meet it, and the desktop
// without any tray. These cases own the session's tray, so the program runs alone.

namespace shell_session {
namespace {

// The application launched beside a panel's tray host on the session bus, once its tray item is
// registered there.
template <class Session>
class WithTrayHost : public Session {
protected:
    ::testing::AssertionResult launchWithTray() {
        host.emplace();
        if (!host->await("ready", 30s)) return ::testing::AssertionFailure() << "the tray host did not start";
        app = this->launch();
        const auto registered = host->await("registered");
        if (!registered) return ::testing::AssertionFailure() << "no tray item registered\n" << this->logFile();
        if ((*registered)["pid"] != app)
            return ::testing::AssertionFailure() << "another process registered: " << registered->dump();
        item = (*registered)["registered"];
        return ::testing::AssertionSuccess();
    }

    std::optional<TrayHost> host;
    pid_t app = -1;
    std::string item;
};

class TraySession : public WithTrayHost<ShellSession> {};

// A screen reader meets the tray window's controls while the meeting card hides some of them, and
// keeps what it learned of each when the card shows them.
class TrayReader : public WithTrayHost<DrivenSession> {
protected:
    TrayReader() { reading = Tree::Reading::asAReaderKeepsIt; }

    // A node of that role on screen inside the tray window (the main window has buttons of the same
    // names). The window's place is read with the tree: it grows a moment after it shows.
    Finder inTray(std::string name, AtspiRole role = ATSPI_ROLE_PUSH_BUTTON) {
        return [this, name = std::move(name), role](const Tree& tree) -> const Node* {
            const auto window = windowOf(app, isTrayWindow);
            if (!window) return nullptr;
            return tree.find([&](const Node& n) {
                const ScreenBox box = screenBox(n);
                return n.showing && n.role == role && n.name == name && box.width > 0 && box.height > 0 &&
                       box.centreX() >= window->x && box.centreX() < window->x + static_cast<int>(window->width) &&
                       box.centreY() >= window->y && box.centreY() < window->y + static_cast<int>(window->height);
            });
        };
    }
    // The tray window, opened when it is closed (activating the item of an open one closes it).
    bool openTray() {
        // Another window taking the focus closes the tray window, also a moment after the tray window
        // showed when a window just closed hands the focus on; activating the item opens it again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!windowOf(app, isTrayWindow)) {
                host->send("activate " + item + " 1200 10");
                if (!host->await("activated")) continue;
            }
            if (eventually([&] { return (tray = windowOf(app, isTrayWindow)).has_value(); }, 10s) &&
                shows(app, inTray("Open Miravo"), 5s))
                return true;
            // Open, with its controls read outside it: seen a few times under load, the whole window read
            // at 0,0 while the window manager had it in the corner. Closed and opened again, as a person
            // would.
            if (windowOf(app, isTrayWindow)) {
                host->send("activate " + item + " 1200 10");
                if (host->await("activated")) eventually([&] { return !windowOf(app, isTrayWindow); }, 10s);
            }
        }
        return false;
    }
    // Opens the tray window and presses `name` there through the accessibility bus.
    bool pressInTray(const std::string& name) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (openTray() && pressOn(app, inTray(name), 5s)) return true;
        return false;
    }
    // Every button a screen reader finds on screen in the tray window lies inside it with a box of its
    // own, and `expected` are among them: one it met hidden, found again once the meeting card changed,
    // still tells where it is.
    ::testing::AssertionResult everyButtonPlaced(const std::vector<std::string>& expected) {
        std::string fault;
        const bool placedWell = eventually([&] {
            const auto window = windowOf(app, isTrayWindow);
            if (!window) {
                fault = "the tray window is closed";
                return false;
            }
            const auto inside = [&](const ScreenBox& b) {
                return b.width > 0 && b.height > 0 && b.x >= window->x && b.y >= window->y &&
                       b.x + b.width <= window->x + static_cast<int>(window->width) &&
                       b.y + b.height <= window->y + static_cast<int>(window->height);
            };
            Tree tree(app, reading);
            bool inTrayFrame = false;
            std::vector<std::string> found;
            std::ostringstream misplaced;
            for (const auto& n : tree.nodes()) {
                // The application's windows are its children; the tray window's frame has its width.
                if (n.depth == 1) inTrayFrame = screenBox(n).width == static_cast<int>(window->width);
                if (!inTrayFrame || !n.showing || n.role != ATSPI_ROLE_PUSH_BUTTON) continue;
                const ScreenBox box = screenBox(n);
                if (inside(box))
                    found.push_back(n.name);
                else
                    misplaced << " \"" << n.name << "\" at " << box.x << "," << box.y << " " << box.width << "x"
                              << box.height << ";";
            }
            std::ostringstream missing;
            for (const auto& name : expected)
                if (std::find(found.begin(), found.end(), name) == found.end()) missing << " \"" << name << "\"";
            fault = "in the window at " + std::to_string(window->x) + "," + std::to_string(window->y) + " " +
                    std::to_string(window->width) + "x" + std::to_string(window->height) +
                    ", misplaced:" + misplaced.str() + " missing:" + missing.str();
            return misplaced.str().empty() && missing.str().empty();
        }, 10s);
        if (placedWell) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << fault << placed();
    }
    // The named nodes on screen with their boxes, then the windows the window manager lists, for a
    // failure's message.
    std::string placed() {
        std::ostringstream out;
        Tree tree(app, reading);
        for (const auto& n : tree.nodes()) {
            if (!n.showing || n.name.empty()) continue;
            const ScreenBox box = screenBox(n);
            out << "\n  " << n.name << " " << box.x << "," << box.y << " " << box.width << "x" << box.height;
        }
        if (const auto windows = platform::DesktopWindows::list())
            for (const auto& w : *windows)
                out << "\n  window of " << w.pid.value_or(-1) << " (the application: " << app << ") \"" << w.title
                    << "\" " << w.x << "," << w.y << " " << w.width << "x" << w.height;
        return out.str();
    }

    std::optional<platform::DesktopWindow> tray;
};

TEST_F(TraySession, TheItemRegistersItsMenuOpensAndActivatingShowsTheTrayWindow) {
    finishSetup();
    ASSERT_TRUE(launchWithTray());
    EXPECT_TRUE(
        eventually([&] { return logFile().find("tray item in the desktop's system tray") != std::string::npos; }));

    host->send("title " + item);
    auto title = host->await("title");
    ASSERT_TRUE(title);
    EXPECT_EQ((*title)["title"], "Miravo");

    // Recording a meeting, Help, Settings and Quit live in the tray menu on a desktop without a
    // global menu bar.
    host->send("menu " + item);
    auto menu = host->await("menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ((*menu)["menu"],
              nlohmann::json::array({"Open Miravo", "Record meeting", "Help", "Help/Miravo Help",
                                     "Help/Contact Support\u2026", "Help/Report a Problem\u2026", "Help/-",
                                     "Help/Miravo Website", "Help/Privacy", "Settings\u2026", "-", "Quit Miravo"}));

    // A finished setup opens no window at launch: the tray item is the way in.
    EXPECT_FALSE(windowOf(app));
    host->send("activate " + item + " 1200 10");
    ASSERT_TRUE(host->await("activated"));
    EXPECT_TRUE(eventually([&] { return windowOf(app, isTrayWindow).has_value(); }));
    EXPECT_FALSE(windowOf(app, isMainWindow));

    host->send("click " + item + " Open Miravo");
    ASSERT_TRUE(host->await("clicked"));
    EXPECT_TRUE(eventually([&] { return windowOf(app, isMainWindow).has_value(); }));

    host->send("click " + item + " Quit Miravo");
    ASSERT_TRUE(host->await("clicked"));
    EXPECT_EQ(exitStatus(app), 0);
}

// A hosted command-line job runs on the application's event loop without its shell: with a panel's
// tray host listening and a display at hand, it registers no item, shows no window and ends with its
// own status.
TEST_F(TraySession, AHostedCommandLineJobRegistersNoTrayItemAndShowsNoWindow) {
    finishSetup();
    host.emplace();
    ASSERT_TRUE(host->await("ready", 30s));
    const pid_t job = launch({"--watch", "3"});
    ASSERT_GT(job, 0);
    EXPECT_FALSE(eventually([&] { return hasWindowOf(job); }, 3s));
    EXPECT_EQ(exitStatus(job, 60s), 0) << logFile();
    EXPECT_FALSE(host->await("registered", 2s));
}

TEST_F(TraySession, WithoutATrayTheMainWindowShowsStaysInTheTaskbarAndClosingItQuits) {
    finishSetup();
    const pid_t app = launch();
    std::optional<platform::DesktopWindow> window;
    ASSERT_TRUE(eventually([&] { return (window = windowOf(app, isMainWindow)).has_value(); })) << logFile();
    EXPECT_EQ(platform::DesktopWindows::skipsTaskbar(window->window), std::optional<bool>(false));
    EXPECT_NE(logFile().find("no system tray"), std::string::npos);

    // With no tray item a closed window would leave a running application nobody can reach. One
    // request, as the window manager's close button sends it. The application answers it once its
    // first frame is drawn, which software rendering on a loaded machine can make slow: a wide bound.
    ASSERT_TRUE(platform::DesktopWindows::requestClose(window->window));
    EXPECT_EQ(exitStatus(app, 120s), 0) << logFile();
    EXPECT_NE(logFile().find("closing the main window quits"), std::string::npos);
}

// Without a tray the window is the only sign the application started: it shows while the speech model
// is still coming from a hub that sends its listing a byte now and then, not once the model is there.
TEST_F(TraySession, WithoutATrayTheMainWindowShowsWhileTheSpeechModelIsStillBeingFetched) {
    finishSetup();
    {
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        defaults.set("dictationModel", std::string("parakeet-ultra"));
        // The permissions were granted to this build before: no permissions step opens the window instead.
        defaults.set("permissionsIdentity", std::string(LorvanCore::AppIdentity::bundleIdentifier));
        defaults.synchronize();
    }
    DuzudAdeve::testing::LocalHub hub;
    hub.setTreeFault(DuzudAdeve::testing::LocalHub::TreeFault::drip);
    variables.push_back("REGISTRY_URL=" + hub.baseURL());
    const pid_t app = launch();
    EXPECT_TRUE(eventually([&] { return windowOf(app, isMainWindow).has_value(); })) << logFile();
    EXPECT_TRUE(eventually([&] { return hub.listingRequests() > 0; })) << logFile();
    const std::string log = logFile();
    EXPECT_EQ(log.find("Miravo ready"), std::string::npos) << log;
    EXPECT_EQ(log.find("Parakeet unavailable"), std::string::npos) << log;

    hub.releaseStalls();
    ::kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0) << logFile();
}

// The tray window with a panel's tray host on the session bus: each of its buttons is on the bus by its
// name, reached with Tab where the picture shows the focus, and pressed by a reader or by Space.
TEST_F(TrayReader, EveryButtonOfTheTrayWindowIsReadReachedAndPressed) {
    finishSetup();
    ASSERT_TRUE(launchWithTray());
    const auto closeWindow = [&](const std::function<bool(const platform::DesktopWindow&)>& which) {
        const auto window = windowOf(app, which);
        return window && platform::DesktopWindows::requestClose(window->window) &&
               eventually([&] { return !windowOf(app, which); }, 10s);
    };
    const auto isSettings = [](const platform::DesktopWindow& w) { return w.title == "Settings"; };
    // Each is pressed below but "Record meeting", which the next case presses.
    const std::vector<std::string> buttons{"Record meeting", "Open Miravo", "Help and support", "Settings",
                                           "Quit Miravo"};

    ASSERT_TRUE(openTray()) << onScreen(app) << logFile();
    EXPECT_TRUE(shows(app, heading("Miravo"), 3s)) << onScreen(app);
    for (const auto& name : buttons) EXPECT_TRUE(shows(app, inTray(name), 3s)) << name << onScreen(app);

    // Tab walks the window; where the focus arrives the picture changes.
    ASSERT_TRUE(activate(*tray));
    const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "previews" / "tray-keyboard";
    fs::create_directories(grabs);
    std::vector<std::string> reached;
    QImage before = picture(0);
    const auto walked = [&](const std::string& name) {
        return std::find(reached.begin(), reached.end(), name) != reached.end();
    };
    for (int step = 0; step < 12 && !std::all_of(buttons.begin(), buttons.end(), walked); ++step) {
        ASSERT_TRUE(keys(*tray, "Tab"));
        std::optional<std::pair<std::string, ScreenBox>> now;
        eventually([&] {
            Tree tree(app, reading);
            const Node* node = tree.focused();
            if (node) now = std::pair(node->name, screenBox(*node));
            return node && (reached.empty() || node->name != reached.back());
        }, 3s);
        ASSERT_TRUE(now) << "nothing has the focus after " << ::testing::PrintToString(reached);
        std::this_thread::sleep_for(400ms);  // the ring is drawn and faded in
        const QImage after = picture(0);
        grab(tray->window, grabs / ("tray-" + std::to_string(step) + ".png"));
        const auto& [name, box] = *now;
        reached.push_back(name);
        const QRect area = QRect(box.x - 3, box.y - 3, box.width + 6, box.height + 6).intersected(after.rect());
        bool changed = false;
        for (int y = area.top(); y <= area.bottom() && !changed; ++y)
            for (int x = area.left(); x <= area.right() && !changed; ++x)
                changed = before.pixel(x, y) != after.pixel(x, y);
        EXPECT_TRUE(changed) << "no visible focus on \"" << name << "\" at step " << step;
        before = after;
    }
    for (const auto& name : buttons)
        EXPECT_TRUE(walked(name)) << name << " is not reached; the walk: " << ::testing::PrintToString(reached);

    // Space on "Help and support" opens the settings window at its help.
    const auto focusedName = [&] {
        Tree tree(app, reading);
        const Node* node = tree.focused();
        return node ? node->name : std::string();
    };
    for (int step = 0; step < 10 && focusedName() != "Help and support"; ++step) keys(*tray, "Tab");
    ASSERT_EQ(focusedName(), "Help and support");
    ASSERT_TRUE(keys(*tray, "space"));
    ASSERT_TRUE(eventually([&] { return windowOf(app, isSettings).has_value(); }, 15s)) << logFile();
    ASSERT_TRUE(closeWindow(isSettings));

    // A reader's press on each of the others does what the button says.
    ASSERT_TRUE(pressInTray("Settings")) << onScreen(app) << logFile();
    ASSERT_TRUE(eventually([&] { return windowOf(app, isSettings).has_value(); }, 15s)) << logFile();
    ASSERT_TRUE(closeWindow(isSettings));

    ASSERT_TRUE(pressInTray("Open Miravo")) << onScreen(app) << logFile();
    ASSERT_TRUE(eventually([&] { return windowOf(app, isMainWindow).has_value(); }, 15s)) << logFile();
    ASSERT_TRUE(closeWindow(isMainWindow));  // with a tray item, closing it hides it

    ASSERT_TRUE(pressInTray("Quit Miravo")) << onScreen(app) << logFile();
    EXPECT_EQ(exitStatus(app), 0) << logFile();
}

// The tray window's "Settings" and "Help and support" show the main window and the settings: the
// settings end in front of it with the focus, whether the main window was made only then or was open,
// also once the main window's later requests for the focus are over.
TEST_F(TrayReader, SettingsOpenedFromTheTrayEndInFrontOfTheMainWindowWithTheFocus) {
    finishSetup();
    ASSERT_TRUE(launchWithTray());
    const auto isSettings = [](const platform::DesktopWindow& w) { return w.title == "Settings"; };
    // The settings window is as wide as the main window.
    const auto isMain = [&](const platform::DesktopWindow& w) { return isMainWindow(w) && !isSettings(w); };
    std::string seen;
    const auto settingsInFront = [&] {
        const auto windows = platform::DesktopWindows::list().value_or(std::vector<platform::DesktopWindow>{});
        const auto settings = windowOf(app, isSettings);
        const auto main = windowOf(app, isMain);
        const auto active = platform::ActiveWindow::read();
        std::ptrdiff_t settingsAt = -1;
        std::ptrdiff_t mainAt = -1;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (settings && windows[i].window == settings->window) settingsAt = static_cast<std::ptrdiff_t>(i);
            if (main && windows[i].window == main->window) mainAt = static_cast<std::ptrdiff_t>(i);
        }
        seen = "settings at " + std::to_string(settingsAt) + ", main window at " + std::to_string(mainAt) +
               " (bottom to top), active " + (active ? std::to_string(active->window) : std::string("none")) +
               ", settings " + (settings ? std::to_string(settings->window) : std::string("none"));
        return settings && main && settingsAt > mainAt && active && active->window == settings->window;
    };
    for (const char* button : {"Settings", "Help and support"}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(pressInTray(button)) << onScreen(app) << logFile();
        EXPECT_TRUE(eventually(settingsInFront, 15s)) << seen;
        // Past the main window's second request, after a declined one.
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(settingsInFront()) << seen;
        const auto settings = windowOf(app, isSettings);
        ASSERT_TRUE(settings && platform::DesktopWindows::requestClose(settings->window));
        ASSERT_TRUE(eventually([&] { return !windowOf(app, isSettings); }, 10s));
    }
    ::kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0) << logFile();
}

// "Record meeting" in the tray window, pressed by a reader, records the room from the session's test
// microphone, where espeak-ng speaks (the tiny model, the generated speaker models), with the main
// window on the live page; the tray window's "Stop" ends it, and the meeting is transcribed and filed
// with the room's turns.
TEST_F(TrayReader, RecordMeetingInTheTrayWindowRecordsTheRoomUntilItsStop) {
    const char* microphone = sessiontest::env("MIRAVO_TEST_SOURCE");
    if (!microphone) GTEST_SKIP() << "needs scripts/test-session";
    finishSetup();
    {
        platform::UserDefaults store(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        LorvanCore::AppSettings settings(store, false);
        meetingtest::useMeetingSettings(settings, microphone);
        settings.setShowWindowWhenRecording(true);
        store.synchronize();
    }
    // The models go where the application looks for them: this program's folders are the application's.
    for (const auto& variable : variables) {
        if (!variable.starts_with("XDG_") || variable.starts_with("XDG_RUNTIME_DIR")) continue;
        const auto equals = variable.find('=');
        ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    meetingtest::installModels();
    const fs::path data = home.path() / "data" / "Miravo";
    // Short sentences with pauses between them, as people speak in a room, from before the recording
    // starts to well after it has run long enough to stop.
    const auto voiceFile = home.path() / "voice.wav";
    std::string ssml = "<speak>";
    for (int i = 0; i < 8; ++i)
        ssml += "Let us look at the numbers of the third quarter before we decide. <break time=\"1500ms\"/> ";
    ASSERT_EQ(command({"espeak-ng", "-m", "-v", "en-us", "-s", "160", "-w", voiceFile.string(), ssml + "</speak>"}), 0)
        << "needs espeak-ng";

    ASSERT_TRUE(launchWithTray());
    auto voice = sessiontest::playIntoSource(voiceFile, microphone, "miravo-tray-voice-" + std::to_string(::getpid()));
    ASSERT_TRUE(voice);

    // The tray window is read while the card offers to record, as a reader walking it does.
    const std::vector<std::string> footer{"Open Miravo", "Help and support", "Settings", "Quit Miravo"};
    const auto with = [&](std::vector<std::string> names) {
        names.insert(names.end(), footer.begin(), footer.end());
        return names;
    };
    ASSERT_TRUE(openTray()) << placed();
    EXPECT_TRUE(everyButtonPlaced(with({"Record meeting"})));
    ASSERT_TRUE(pressInTray("Record meeting")) << placed() << logFile();
    ASSERT_TRUE(shows(app, button("Stop and transcribe"), 60s)) << onScreen(app) << logFile();
    EXPECT_TRUE(windowOf(app, isMainWindow).has_value());
    const auto track = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data / "Recordings", error))
            if (entry.is_directory()) return entry.path() / "local.wav";
        return fs::path();
    };
    ASSERT_TRUE(eventually([&] { return LorvanAudio::AudioFileReader::trackDuration(track()).value_or(0) > 8; }, 60s))
        << logFile();

    // The card changed to the recording's: its controls, those that appeared with it and those that
    // moved down under it, are where they are drawn, and so is the source it records.
    ASSERT_TRUE(openTray()) << placed();
    EXPECT_TRUE(everyButtonPlaced(with({"Stop", "Open transcript"})));
    EXPECT_TRUE(shows(app, inTray("the room", ATSPI_ROLE_LABEL), 5s)) << "the room has no place:" << placed();
    ASSERT_TRUE(pressInTray("Stop")) << placed() << logFile();
    const auto filed = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data / "Transcripts", error))
            if (entry.path().extension() == ".md") return entry.path();
        return fs::path();
    };
    ASSERT_TRUE(eventually([&] { return !filed().empty(); }, 180s)) << logFile();
    EXPECT_TRUE(eventually([&] { return !Tree(app, reading).shown("Stop and transcribe"); }, 30s)) << onScreen(app);
    voice.reset();
    // The card changed again, to the finished meeting's, which offers to record the next.
    ASSERT_TRUE(openTray()) << placed();
    EXPECT_TRUE(everyButtonPlaced(with({"Record meeting"})));
    // The room's speech is in the filed meeting: the stored transcript beside its notes holds turns.
    auto stored = filed().replace_extension("json");
    std::ifstream in(stored);
    const auto transcript = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(transcript.is_discarded()) << stored;
    EXPECT_FALSE(transcript.get<LorvanCore::MeetingTranscript>().segments.empty()) << transcript.dump();

    host->send("click " + item + " Quit Miravo");
    ASSERT_TRUE(host->await("clicked"));
    EXPECT_EQ(exitStatus(app), 0) << logFile();
}

// An X connection that hides the input extension (an untrusted one, as `ssh -X` makes): the key cannot be
// heard, and no permission stands behind that. The tray's notice, Settings › Permissions, the launch line
// and `--permissions` say the same sentence, name no other platform's permission, and offer no button
// that could not change it; `--permissions` ends with 1. The meeting card's speaker line is true of the
// road in force without the speaker model.
TEST_F(TrayReader, AnUnheardKeyboardIsSaidAsWhatTheSessionLacksWithoutAButton) {
    finishSetup();
    {
        // Never ready before: no permissions step opens the main window over the tray's.
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        defaults.set("permissionsIdentity", std::string(LorvanCore::AppIdentity::bundleIdentifier));
        defaults.synchronize();
    }
    const fs::path untrusted = home.path() / "untrusted.xauth";
    ASSERT_EQ(command({"xauth", "-q", "-f", untrusted.string(), "generate", std::getenv("DISPLAY"), ".", "untrusted",
                       "timeout", "3600"}),
              0);
    variables.push_back("XAUTHORITY=" + untrusted.string());
    const std::string unheard = "Push-to-talk cannot hear the keyboard: the X server has no input extension. ";
    const auto saysUnheard = shownWhere([&](const std::string& name) { return name.starts_with(unheard); });
    // The notice inside the tray window.
    const Finder trayNotice = [&](const Tree& tree) -> const Node* {
        const auto window = windowOf(app, isTrayWindow);
        if (!window) return nullptr;
        return tree.find([&](const Node& n) {
            const ScreenBox box = screenBox(n);
            return n.showing && n.name.starts_with(unheard) && box.width > 0 &&
                   box.centreX() >= window->x && box.centreX() < window->x + static_cast<int>(window->width) &&
                   box.centreY() >= window->y && box.centreY() < window->y + static_cast<int>(window->height);
        });
    };
    const auto namesAccessibility = shownWhere(
        [](const std::string& name) { return name.find("ccessibility") != std::string::npos; });
    const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "previews" / "keyboard-unheard";
    fs::create_directories(grabs);
    // The whole screen: the X server refuses a trusted client the picture of an untrusted one's window.
    const auto keep = [&](const std::string& name) {
        std::this_thread::sleep_for(300ms);  // the frame after the change reaches the X server
        grab(0, grabs / (name + ".png"));
    };
    ASSERT_TRUE(launchWithTray());

    ASSERT_TRUE(openTray()) << onScreen(app) << logFile();
    EXPECT_FALSE(windowOf(app, isMainWindow));
    EXPECT_TRUE(shows(app, trayNotice)) << onScreen(app);
    for (const char* name : {"Grant", "Reset", "Retry"}) EXPECT_FALSE(shows(app, inTray(name), 1s)) << name;
    EXPECT_FALSE(namesAccessibility(Tree(app))) << onScreen(app);
    // No speaker model here: the card says what the acoustic road does, which tells voices apart.
    EXPECT_TRUE(shows(app, shownWhere([](const std::string& n) { return n == "Voices told apart by their sound alone"; })))
        << onScreen(app);
    EXPECT_FALSE(shownWhere([](const std::string& n) { return n.find("one speaker") != std::string::npos; })(Tree(app)))
        << onScreen(app);
    keep("tray");
    EXPECT_NE(logFile().find(": push-to-talk key: " + unheard), std::string::npos) << logFile();

    ASSERT_TRUE(pressInTray("Settings")) << onScreen(app);
    const auto settings = window(app, "Settings");
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(pressOn(app, settingsCategory("Permissions")));
    EXPECT_TRUE(shows(app, saysUnheard)) << onScreen(app);
    for (const char* name : {"Grant", "How to Allow", "Reset"}) EXPECT_FALSE(shows(app, button(name), 1s)) << name;
    EXPECT_FALSE(namesAccessibility(Tree(app))) << onScreen(app);
    keep("settings-permissions");

    terminal = home.path() / "permissions.txt";
    const pid_t job = launch({"--permissions"});
    EXPECT_EQ(exitStatus(job, 60s), 1);
    const std::string said = contents(terminal);
    EXPECT_NE(said.find("push-to-talk key: " + unheard), std::string::npos) << said;
    EXPECT_EQ(said.find("ccessibility"), std::string::npos) << said;

    host->send("click " + item + " Quit Miravo");
    ASSERT_TRUE(host->await("clicked"));
    EXPECT_EQ(exitStatus(app), 0) << logFile();
}

}  // namespace
}  // namespace shell_session
