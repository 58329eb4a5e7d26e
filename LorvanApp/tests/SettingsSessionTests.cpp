// The setup assistant and the settings window of the binary, driven through the session's X server
// as a new user would: a fresh profile with the tiny Whisper model in its models folder. Controls are
// found in the accessibility tree by their name and role, as a screen reader finds them, and clicked
// with xdotool where the tree says they are on screen; keys are typed with xdotool. Grabs of each step
// are left in the build tree's session-grabs folder.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "DuzudAdeve/testing/LocalHub.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "audio/Files/AudioFileWriter.h"
#include "LorvanCore/Models/ModelHubAddress.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "inject/testing/PasteTarget.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/desktop/DesktopServices.h"
#include "platform/http/testing/LoopbackServer.h"
#include "polish/testing/LanguageModelServer.h"

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"
#include "LorvanApp/tests/TrayHostFixture.h"
#include "LorvanApp/tests/KeyringLock.h"
#include "LorvanApp/tests/SpawnArguments.h"

namespace shell_session {
namespace {

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";

// A proxy on this computer that answers nothing: the speech package's hub client reaches the hub through
// https_proxy, so every request it makes opens a connection here, whose first line (the CONNECT to the
// hub) is kept.
class RecordingProxy {
public:
    RecordingProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the recording proxy could not listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordingProxy() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            std::string head;
            pollfd reading{connection, POLLIN, 0};
            char buffer[512];
            while (head.find("\r\n") == std::string::npos && ::poll(&reading, 1, 1000) > 0) {
                const auto got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(connection);
            std::lock_guard lock(mutex_);
            requests_.push_back(head.substr(0, head.find("\r\n")));
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// What the X clipboard holds now, as a paste reads it (its owner converts it to UTF-8 text); empty when
// nobody owns it or no answer comes within five seconds.
std::string clipboardText() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "MIRAVO_TEST_PASTE", False);
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XFlush(display);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            std::this_thread::sleep_for(20ms);  // the owner is another process
            continue;
        }
        if (event.xselection.property == None) break;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data)
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        break;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return text;
}

// Whether the public hub's name resolves here: on this machine (and CI's) it does not, so a Whisper
// download from it fails at once; where it does, a walk that needs that failure is skipped.
bool publicHubResolves() {
    addrinfo* found = nullptr;
    const bool resolves = ::getaddrinfo(LorvanCore::ModelHubAddress::host, "443", nullptr, &found) == 0;
    if (found) ::freeaddrinfo(found);
    return resolves;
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
        return eventually(
            [&] {
                Tree tree(app);
                const Node* focused = tree.focused();
                return focused && focused->name == name;
            },
            5s);
    }
    // Scrolls the window's pane to its end with the wheel over the window's middle.
    static bool scrollToEnd(const platform::DesktopWindow& w) {
        const bool scrolled =
            command({"xdotool", "mousemove", "--window", std::to_string(w.window), std::to_string(w.width / 2),
                     std::to_string(w.height / 2), "click", "--repeat", "30", "--delay", "20", "5"}) == 0;
        std::this_thread::sleep_for(700ms);
        return scrolled;
    }

    // The settings window of a launched application, opened from its main window with Ctrl+comma.
    std::optional<platform::DesktopWindow> openSettings(pid_t app) {
        const auto main = window(app, "Miravo");
        if (!main) return std::nullopt;
        const auto settings = pressForSettings(app, *main);
        if (!settings || !shows(app, settingsCategory("General"))) return std::nullopt;
        return settings;
    }
    // Settings › Models › Text, pressed as a screen reader presses it.
    std::optional<platform::DesktopWindow> openTextModels(pid_t app) {
        auto settings = openSettings(app);
        if (!settings || !pressOn(app, settingsCategory("Models")) || !seeAndPress(app, *settings, button("Text")))
            return std::nullopt;
        return settings;
    }
    static void keep(const platform::DesktopWindow& w, const std::string& name) {
        std::this_thread::sleep_for(300ms);  // the frame after the change reaches the X server
        grab(w.window, grabs / (name + ".png"));
    }
    bool logHas(const std::string& text) const { return logFile().find(text) != std::string::npos; }
    // Brings what `find` picks on screen, then presses it as a screen reader does.
    bool seeAndPress(pid_t app, const platform::DesktopWindow& w, const Finder& find) {
        return bringIntoView(app, w, find) && pressOn(app, find);
    }
    // Tabs until the focused control satisfies `matches`, at most `steps` times.
    bool tabUntil(pid_t app, const platform::DesktopWindow& w, const std::function<bool(const Node&)>& matches,
                  int steps = 80) {
        const auto focusedMatches = [&] {
            Tree tree(app);
            const Node* focused = tree.focused();
            return focused && matches(*focused);
        };
        for (int step = 0; step < steps; ++step) {
            if (!keys(w, "Tab")) return false;
            if (eventually(focusedMatches, 1s)) return true;
        }
        return false;
    }
    // The assistant walked from its welcome to the speech-model step, pressed as a screen reader presses.
    ::testing::AssertionResult toModelStep(pid_t app) {
        for (const char* heading_ : {"Welcome to Miravo.", "Let Miravo hear and type."}) {
            if (!shows(app, heading(heading_))) return ::testing::AssertionFailure() << heading_ << onScreen(app);
            if (auto pressed = pressOn(app, button("Continue")); !pressed) return pressed;
        }
        if (!shows(app, heading("Choose a voice engine.")))
            return ::testing::AssertionFailure() << "no model step" << onScreen(app);
        return ::testing::AssertionSuccess();
    }
    // The permissions step, from the welcome step.
    ::testing::AssertionResult toPermissionsStep(pid_t app) {
        if (!shows(app, heading("Welcome to Miravo."))) return ::testing::AssertionFailure() << onScreen(app);
        if (auto pressed = pressOn(app, button("Continue")); !pressed) return pressed;
        if (!shows(app, heading("Let Miravo hear and type.")) ||
            !shows(app, startingWith("Push-to-talk and pasting, allowed:")))
            return ::testing::AssertionFailure() << "no permissions step with push-to-talk allowed" << onScreen(app);
        return ::testing::AssertionSuccess();
    }
    // The picker's entry whose title starts with `title`, chosen by pressing the picker (a combo box) and
    // the entry (a menu item).
    ::testing::AssertionResult pick(pid_t app, const std::string& title) {
        const auto startsWith = [](std::string start, AtspiRole role) {
            return [start, role](const Tree& tree) {
                return tree.find([&](const Node& n) { return n.showing && n.role == role && n.name.starts_with(start); });
            };
        };
        if (auto opened = clickOn(app, startsWith("Speech model: ", ATSPI_ROLE_COMBO_BOX)); !opened) return opened;
        if (auto chosen = clickOn(app, startsWith(title, ATSPI_ROLE_MENU_ITEM)); !chosen) return chosen;
        if (!shows(app, startsWith("Speech model: " + title, ATSPI_ROLE_COMBO_BOX)))
            return ::testing::AssertionFailure() << "the picker does not read " << title << onScreen(app);
        return ::testing::AssertionSuccess();
    }
    // A node on screen whose name starts with `start`.
    static Finder startingWith(std::string start) {
        return shownWhere([start = std::move(start)](const std::string& name) { return name.starts_with(start); });
    }

    // Types into the focused field in place of what it holds.
    static void typeOver(const platform::DesktopWindow& w, const std::string& text) {
        keys(w, "ctrl+a");
        keys(w, "BackSpace");
        typeText(w, text);
    }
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
        for (const auto& node : tree.nodes()) allowed += node.showing && node.name.find(", allowed: ") != std::string::npos;
        return allowed == 2;
    })) << onScreen(app);
    // Nothing on the step asks for them or says how to get them: the note says what push-to-talk listens
    // through (X input, in this session), and the microphone's help, pressed, says what decides it.
    EXPECT_TRUE(shows(app, startingWith("Push-to-talk listens through X input."))) << onScreen(app);
    ASSERT_TRUE(pressOn(app, button("How to Change"))) << onScreen(app);
    EXPECT_TRUE(shows(app, startingWith("Miravo can record from the microphone now."))) << onScreen(app);
    EXPECT_FALSE(shows(app, button("How to Allow"), 1s));
    EXPECT_FALSE(shows(app, startingWith("Push-to-talk needs"), 1s));
    EXPECT_FALSE(shows(app, startingWith("Microphone access denied"), 1s));
    keep(*main, "setup-1-permissions");
    ASSERT_TRUE(clickOn(app, button("Continue")));

    // The picker opens on the Whisper model in the folder, the tiny one.
    ASSERT_TRUE(shows(app, heading("Choose a voice engine."))) << onScreen(app);
    keep(*main, "setup-2-model");
    const auto isPicker = [](const Node& n) { return n.name.starts_with("Speech model: "); };
    ASSERT_TRUE(clickOn(app, [&](const Tree& tree) {
        return tree.find([&](const Node& n) { return n.showing && n.role == ATSPI_ROLE_COMBO_BOX && isPicker(n); });
    }));
    ASSERT_TRUE(clickOn(app, [&](const Tree& tree) {
        return tree.find([&](const Node& n) {
            return n.showing && n.role == ATSPI_ROLE_MENU_ITEM && n.name.starts_with("Whisper tiny");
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

// With no microphone at all (the session's one source removed, as unplugged, leaving the daemon its
// drivers and a sink), the microphone's line says at once that none is connected and how to go on, never
// that access was denied, offers nothing to allow, and the step goes on without one.
TEST_F(SettingsSession, WithoutAMicrophoneThePermissionsStepSaysNoneIsConnectedAndGoesOn) {
    const std::string source = sessiontest::env("MIRAVO_TEST_SOURCE");
    ASSERT_TRUE(sessiontest::destroyNode(source));
    ASSERT_TRUE(eventually([&] { return sessiontest::nodeID(sessiontest::daemonObjects(), source) < 0; }));
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(toPermissionsStep(app));
    EXPECT_TRUE(shows(app, startingWith("No microphone is connected. Plug one in, or choose one as the input in "
                                        "your desktop's sound settings")))
        << onScreen(app);
    EXPECT_FALSE(shows(app, button("Allow"), 1s)) << onScreen(app);
    EXPECT_FALSE(shows(app, startingWith("Microphone access denied"), 1s));
    keep(*main, "setup-1-no-microphone");
    ASSERT_TRUE(pressOn(app, button("Continue"))) << onScreen(app);
    EXPECT_TRUE(shows(app, heading("Choose a voice engine."))) << onScreen(app);
    ::kill(app, SIGTERM);
    EXPECT_TRUE(exitStatus(app).has_value());

    // Once set up, a launch still without one asks for nothing again: no permission was lost.
    finishSetup();
    const pid_t again = launch();
    ASSERT_TRUE(eventually([&] { return logHas("setup done"); })) << logFile();
    ASSERT_TRUE(window(again, "Miravo")) << logFile();
    EXPECT_FALSE(shows(again, heading("Allow Miravo again."), 3s)) << onScreen(again);
    ::kill(again, SIGTERM);
    EXPECT_TRUE(exitStatus(again).has_value());
}

// A microphone the sound server keeps from Miravo (the source's permissions taken from its client, as a
// sandbox's policy does) is a refusal: the assistant, shown again from Settings, says at once that access
// was denied and where it is allowed, offers no "Allow" that could not change it, and holds the step.
TEST_F(SettingsSession, AMicrophoneTheServerKeepsFromMiravoIsReportedAsRefusedAndHoldsTheStep) {
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(shows(app, heading("Welcome to Miravo."))) << onScreen(app);
    ASSERT_TRUE(eventually([&] { return sessiontest::hideNodeFrom(app, sessiontest::env("MIRAVO_TEST_SOURCE")) > 0; }));
    // The assistant looks again each time it is shown.
    ASSERT_TRUE(pressOn(app, button("Set up later")));
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    // General offers no switch for a usage count that no reporter sends here.
    EXPECT_TRUE(shows(app, button("Open setup"))) << onScreen(app);
    EXPECT_FALSE(shows(app, startingWith("Count this computer"), 1s)) << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Open setup")));
    ASSERT_TRUE(toPermissionsStep(app));
    EXPECT_TRUE(shows(app, startingWith("Microphone access denied. PipeWire refused the recording stream")))
        << onScreen(app);
    EXPECT_FALSE(shows(app, button("Allow"), 1s)) << onScreen(app);
    EXPECT_FALSE(shows(app, startingWith("No microphone is connected"), 1s));
    keep(*main, "setup-1-microphone-refused");
    // "Continue" stays off: pressed as a reader presses it, it leaves the step where it is.
    static_cast<void>(pressOn(app, button("Continue"), 2s));
    EXPECT_FALSE(shows(app, heading("Choose a voice engine."), 2s)) << onScreen(app);
    EXPECT_TRUE(shows(app, heading("Let Miravo hear and type."))) << onScreen(app);
    ::kill(app, SIGTERM);
    EXPECT_TRUE(exitStatus(app).has_value());
}

// The assistant by keyboard alone: Tab reaches each step's controls, Space and Return press them, and the
// focus is always on something on screen: each new step takes it (back on the first step the hidden "Back"
// does not keep it), once the model asked for has loaded it is on the forward button, not on the hidden
// "Use this model", and Return in a step presses the forward button.
TEST_F(SettingsSession, AKeyboardUserWalksTheAssistantAndAlwaysSeesTheFocus) {
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(shows(app, heading("Welcome to Miravo."))) << onScreen(app);
    ASSERT_TRUE(activate(*main));
    const auto named = [](std::string name) { return [name](const Node& n) { return n.name == name; }; };
    const auto focusShows = [&](const std::function<bool(const Node&)>& matches) {
        return eventually(
            [&] {
                Tree tree(app);
                const Node* focused = tree.focused();
                return focused && focused->showing && matches(*focused);
            },
            10s);
    };
    ASSERT_TRUE(tabUntil(app, *main, named("Continue"), 6)) << onScreen(app);
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(shows(app, heading("Let Miravo hear and type."))) << onScreen(app);
    ASSERT_TRUE(tabUntil(app, *main, named("Back"), 8)) << onScreen(app);
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(shows(app, heading("Welcome to Miravo."))) << onScreen(app);
    EXPECT_TRUE(focusShows(named("Welcome to Miravo."))) << "the hidden Back kept the focus";
    keep(*main, "setup-keyboard-welcome-again");

    ASSERT_TRUE(tabUntil(app, *main, named("Continue"), 6)) << onScreen(app);
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(shows(app, heading("Let Miravo hear and type."))) << onScreen(app);
    ASSERT_TRUE(tabUntil(app, *main, named("Continue"), 8)) << onScreen(app);
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(shows(app, heading("Choose a voice engine."))) << onScreen(app);
    ASSERT_TRUE(tabUntil(
        app, *main, [](const Node& n) { return n.name.starts_with("Speech model: "); }, 8))
        << onScreen(app);
    ASSERT_TRUE(keys(*main, "space"));
    ASSERT_TRUE(tabUntil(
        app, *main, [](const Node& n) { return n.name.starts_with("Whisper tiny"); }, 6))
        << onScreen(app);
    keep(*main, "setup-keyboard-picker");
    ASSERT_TRUE(keys(*main, "Return"));
    EXPECT_TRUE(focusShows([](const Node& n) { return n.name.starts_with("Speech model: Whisper tiny"); }))
        << "the choice left the focus out of sight";
    ASSERT_TRUE(tabUntil(app, *main, named("Use this model"), 4)) << onScreen(app);
    ASSERT_TRUE(keys(*main, "space"));
    ASSERT_TRUE(eventually([&] { return logHas("model ready: ggml-tiny.bin"); })) << logFile();
    ASSERT_TRUE(shows(app, [](const Tree& tree) { return tree.shown("Model loaded successfully"); })) << onScreen(app);
    EXPECT_TRUE(focusShows(named("Continue"))) << "the focus was left out of sight once the model loaded";
    keep(*main, "setup-keyboard-loaded");
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(shows(app, heading("You're ready to begin."))) << onScreen(app);
    ASSERT_TRUE(focusShows(named("You're ready to begin."))) << onScreen(app);
    ASSERT_TRUE(keys(*main, "Return"));
    EXPECT_TRUE(eventually([&] { return logHas("setup finished"); })) << logFile();
    ::kill(app, SIGTERM);
    exitStatus(app);
}

// A new user who put an English model from the README's list in the models folder: the model step opens on
// it, lists it first as on this computer, and setup finishes with it, no download offered first. While the
// sheet is up nothing behind it is on screen for a reader, let alone pressable.
TEST_F(SettingsSession, AnEnglishModelOnDiskIsChosenAndFinishesSetupWithNothingPressableBehindTheSheet) {
    const fs::path models = home.path() / "data" / "Miravo" / "Models";
    fs::remove(models / "ggml-tiny.bin");
    fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-base.en.bin");
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(shows(app, heading("Welcome to Miravo."))) << onScreen(app);

    // Behind the sheet: the main window's controls are in the tree (Qt lists what it hides) but none is
    // on screen, and nothing outside the sheet is both on screen and pressable.
    std::string behind;
    const bool hidden = eventually(
        [&] {
            Tree tree(app);
            behind.clear();
            for (const char* name : {"Quit Miravo", "Settings", "Home", "Meetings"}) {
                const Node* node = tree.named(name);
                if (!node || node->showing) behind += std::string(" ") + name + (node ? " (showing)" : " (absent)");
            }
            int sheetDepth = -1;
            for (const auto& node : tree.nodes()) {
                if (sheetDepth >= 0 && node.depth <= sheetDepth) sheetDepth = -1;
                if (node.role == ATSPI_ROLE_DIALOG && node.showing) sheetDepth = node.depth;
                if (sheetDepth >= 0 || node.depth <= 1 || !node.showing || !node.enabled) continue;
                if (offers(node, "org.a11y.atspi.Action")) behind += " \"" + node.name + "\" pressable";
            }
            return behind.empty();
        },
        20s);
    EXPECT_TRUE(hidden) << behind;
    keep(*main, "setup-behind-the-sheet");

    ASSERT_TRUE(toModelStep(app));
    // Listed with the size of the file in the folder, not the catalogue's.
    const std::string size = LorvanCore::fileSizeDescription(std::int64_t(fs::file_size(models / "ggml-base.en.bin")));
    EXPECT_TRUE(shows(app, startingWith("Speech model: Whisper base (English only) · " + size + " · on this computer")))
        << onScreen(app);
    EXPECT_TRUE(shows(app, button("Use this model"))) << onScreen(app);
    EXPECT_FALSE(startingWith("Download model")(Tree(app))) << onScreen(app);
    keep(*main, "setup-2-model-on-disk");
    ASSERT_TRUE(pressOn(app, button("Use this model")));
    ASSERT_TRUE(eventually([&] { return logHas("model ready: ggml-base.en.bin"); })) << logFile();
    EXPECT_TRUE(shows(app, [](const Tree& tree) { return tree.shown("Model loaded successfully"); })) << onScreen(app);
    ASSERT_TRUE(pressOn(app, button("Continue")));
    ASSERT_TRUE(shows(app, heading("You're ready to begin."))) << onScreen(app);
    // This session's desktop has no tray: the ready step does not promise one.
    EXPECT_TRUE(shows(app, startingWith("You can change the shortcut in Settings → Dictation. This desktop shows no "
                                        "tray, so Miravo stays in the taskbar; closing its window quits it.")))
        << onScreen(app);
    ASSERT_TRUE(pressOn(app, button("Finish setup")));
    ASSERT_TRUE(eventually([&] { return logHas("setup finished"); })) << logFile();
    // With the sheet gone the window is the reader's again.
    EXPECT_TRUE(shows(app, button("Quit Miravo"))) << onScreen(app);
    ::kill(app, SIGTERM);
    exitStatus(app);
}

// A mirror named in REGISTRY_URL that holds no Parakeet: the assistant offers Parakeet's download as it
// would from one that serves it, and asks the mirror for it; its failure is what the step shows, not a
// sentence about a Whisper model nobody chose. Then Whisper small fails too: the step shows that one
// failure alone, and the sidebar behind the sheet grows no row for either.
TEST_F(SettingsSession, FromAMirrorTheParakeetDownloadIsOfferedAndEachFailureShowsAlone) {
    DuzudAdeve::testing::LocalHub mirror;
    variables.push_back("REGISTRY_URL=" + mirror.baseURL());
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(toModelStep(app));
    // The main window's nodes by name (Qt lists hidden ones too), without or with the sheet's.
    const auto inMainWindow = [&](bool sheet) {
        Tree tree(app);
        std::vector<std::string> names;
        bool main = false;
        int sheetDepth = -1;
        for (const auto& node : tree.nodes()) {
            if (node.depth == 1) main = node.role == ATSPI_ROLE_FRAME && node.name == "Miravo";
            if (sheetDepth >= 0 && node.depth <= sheetDepth) sheetDepth = -1;
            if (node.role == ATSPI_ROLE_DIALOG && node.showing) sheetDepth = node.depth;
            // The texts, not the notifications that said them to a reader.
            if (main && node.depth > 1 && (sheet || sheetDepth < 0) && node.role != ATSPI_ROLE_NOTIFICATION)
                names.push_back(node.name);
        }
        return names;
    };
    // What stands behind the sheet: the sidebar's rows among it.
    const auto behindTheSheet = [&] { return inMainWindow(false); };
    const auto rowsBefore = behindTheSheet();
    const auto failureLines = [&] {
        int lines = 0;
        for (const auto& name : inMainWindow(true)) lines += name.starts_with("Download of ");
        return lines;
    };
    ASSERT_TRUE(pick(app, "Parakeet Ultra · 630 MB · fastest"));
    EXPECT_TRUE(shows(app, startingWith("Parakeet needs its model bundle, a folder holding model.onnx, in ")))
        << onScreen(app);
    ASSERT_TRUE(pressOn(app, button("Download model · 630 MB")));
    EXPECT_TRUE(shows(app, startingWith("Download of Parakeet Ultra failed: "), 90s)) << onScreen(app) << logFile();
    EXPECT_FALSE(mirror.server().requests().empty());
    EXPECT_EQ(failureLines(), 1) << onScreen(app);
    EXPECT_EQ(behindTheSheet(), rowsBefore) << onScreen(app);
    keep(*main, "setup-2-parakeet-offline");
    EXPECT_FALSE(shownWhere(
        [](const std::string& name) { return name.find("is not downloaded yet") != std::string::npos; })(Tree(app)))
        << onScreen(app);
    // Setup cannot go on without a model: a reader's press on "Continue" leaves the step where it is.
    {
        Tree tree(app);
        const Node* forward = button("Continue")(tree);
        ASSERT_NE(forward, nullptr);
        press(*forward);
    }
    EXPECT_FALSE(shows(app, heading("You're ready to begin."), 3s)) << onScreen(app);

    if (publicHubResolves()) {
        ::kill(app, SIGTERM);
        exitStatus(app);
        GTEST_SKIP() << "the public hub resolves here: a Whisper download would not fail";
    }
    ASSERT_TRUE(pick(app, "Whisper small · 488 MB"));
    ASSERT_TRUE(pressOn(app, button("Download model · 488 MB")));
    EXPECT_TRUE(shows(app, startingWith("Download of Whisper small failed: "), 60s)) << onScreen(app) << logFile();
    EXPECT_TRUE(shows(app, button("Download model · 488 MB"))) << onScreen(app);
    EXPECT_EQ(failureLines(), 1) << onScreen(app);
    EXPECT_EQ(behindTheSheet(), rowsBefore) << onScreen(app);
    keep(*main, "setup-2-two-failures");

    // At the window's smallest size the sheet stays inside the window, its buttons whole, and the failure
    // line is read in a step that scrolls rather than cut at an edge.
    command({"xdotool", "windowsize", std::to_string(main->window), "100", "100"});
    std::optional<platform::DesktopWindow> smallest;
    ASSERT_TRUE(eventually([&] {
        smallest = windowOf(app, [&](const platform::DesktopWindow& w) { return w.window == main->window; });
        return smallest && smallest->height < main->height;
    })) << "the window kept its size";
    std::this_thread::sleep_for(1s);
    keep(*smallest, "setup-2-failure-smallest");
    const auto inside = [&](const Finder& find) {
        Tree tree(app);
        const Node* node = find(tree);
        if (!node) return false;
        const ScreenBox box = screenBox(*node);
        return box.height > 0 && box.y >= smallest->y && box.y + box.height <= smallest->y + int(smallest->height);
    };
    const auto boxes = [&] {
        std::string out = "window " + std::to_string(smallest->y) + "+" + std::to_string(smallest->height);
        Tree tree(app);
        for (const auto& node : tree.nodes())
            if (node.role == ATSPI_ROLE_DIALOG || node.name == "Continue" || node.name == "Back") {
                const ScreenBox box = screenBox(node);
                out += "\n  " + node.name + " " + std::to_string(box.y) + "+" + std::to_string(box.height);
            }
        return out;
    };
    EXPECT_TRUE(eventually([&] { return inside(button("Continue")) && inside(button("Back")); })) << boxes();
    EXPECT_TRUE(Tree(app).find([](const Node& n) { return n.name.starts_with("Download of Whisper small failed: "); }))
        << onScreen(app);
    ::kill(app, SIGTERM);
    exitStatus(app);
}

// A new user from empty folders with no mirror named, the hub out of reach: the hub's Parakeet stays listed
// but is offered for no download, and says where its converted bundle goes; a Whisper file copied into the
// models folder while the step shows is found when the step shows again and is used, and setup finishes.
// Nothing asks the hub for the Parakeet or speaker-separation models: not the step, not setup's end.
TEST_F(SettingsSession, WithoutAMirrorNothingUnusableIsFetchedAndAModelCopiedInIsFound) {
    const fs::path models = home.path() / "data" / "Miravo" / "Models";
    fs::remove_all(models);
    RecordingProxy hub;
    ::unsetenv("REGISTRY_URL");
    ::unsetenv("MODEL_REGISTRY_URL");
    for (const char* name : {"https_proxy=", "http_proxy=", "HTTPS_PROXY=", "no_proxy=", "NO_PROXY="})
        variables.push_back(std::string(name) + (std::string(name).ends_with("proxy=") ? hub.url() : ""));
    // An English locale: the step says what the default "Automatic" covers and offers English alone.
    for (const char* name : {"LC_ALL=", "LANG=", "LANGUAGE="}) variables.push_back(std::string(name) + "en_US.UTF-8");
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(toModelStep(app));
    EXPECT_TRUE(shows(app, startingWith("The spoken language is Automatic: Miravo listens for German and English")))
        << onScreen(app);
    ASSERT_TRUE(pressOn(app, button("Dictate in English only"))) << onScreen(app);
    EXPECT_TRUE(shows(app, startingWith("Miravo listens for English only."))) << onScreen(app);
    EXPECT_FALSE(shows(app, button("Dictate in English only"), 1s)) << onScreen(app);
    EXPECT_TRUE(shows(app, button("Download model · 488 MB"))) << onScreen(app);
    EXPECT_TRUE(shows(app, startingWith("A Whisper model file you already have (ggml-small.bin, say) goes into " +
                                        models.string() + ";")))
        << onScreen(app);
    EXPECT_TRUE(shows(app, button("Open models folder"))) << onScreen(app);
    EXPECT_FALSE(startingWith("Speech is recognised on this computer. Parakeet is the fastest")(Tree(app)))
        << onScreen(app);

    ASSERT_TRUE(pick(app, "Parakeet Ultra · needs its converted bundle"));
    EXPECT_TRUE(shows(app, startingWith("The hub publishes Parakeet compiled for another platform"))) << onScreen(app);
    // A build tree's copy sends the user to its own manual page by path: `man Miravo` finds none.
    const std::string manual = "(man " + (fs::path(MIRAVO_APP_BINARY).parent_path() / "Install" / "Miravo.1.gz").string() +
                               ", “MODELS”)";
    EXPECT_TRUE(shows(app, shownWhere([&](const std::string& name) { return name.find(manual) != std::string::npos; })))
        << onScreen(app);
    EXPECT_FALSE(startingWith("Download model")(Tree(app))) << onScreen(app);
    EXPECT_FALSE(startingWith("Use this model")(Tree(app))) << onScreen(app);
    keep(*main, "setup-2-parakeet-needs-bundle");

    // Copied in while the step shows Whisper small to download: without a press the step says it is on
    // this computer, with the file's own size, and offers to use it.
    ASSERT_TRUE(pick(app, "Whisper small · 488 MB"));
    ASSERT_TRUE(shows(app, button("Download model · 488 MB"))) << onScreen(app);
    fs::create_directories(models);
    fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
    const std::string found = "Speech model: Whisper small · " +
                              LorvanCore::fileSizeDescription(std::int64_t(fs::file_size(models / "ggml-small.bin"))) +
                              " · on this computer";
    EXPECT_TRUE(shows(app, shown(found, ATSPI_ROLE_COMBO_BOX))) << onScreen(app);
    EXPECT_TRUE(shows(app, button("Use this model"))) << onScreen(app);
    EXPECT_FALSE(startingWith("Download model")(Tree(app))) << onScreen(app);
    keep(*main, "setup-2-copied-in");
    ASSERT_TRUE(pressOn(app, button("Use this model")));
    ASSERT_TRUE(eventually([&] { return logHas("model ready: ggml-small.bin"); })) << logFile();
    ASSERT_TRUE(pressOn(app, button("Continue")));
    ASSERT_TRUE(shows(app, heading("You're ready to begin."))) << onScreen(app);
    // The speaker models' folder and what goes in it are said in the window, and its path goes on the
    // clipboard, which works where no file manager would show the folder.
    const std::string speakers = (home.path() / "data" / "DuzudAdeve" / "Models" / "speaker-diarization").string();
    std::string note;
    EXPECT_TRUE(shows(app, [&](const Tree& tree) {
        const Node* found = tree.find([&](const Node& n) {
            return n.showing && n.name.starts_with("Meetings tell speakers apart by the sound of their voices.");
        });
        if (found) note = found->name;
        return found;
    })) << onScreen(app);
    EXPECT_NE(note.find(speakers + ": Segmentation.mlmodelc, FBank.mlmodelc, Embedding.mlmodelc and "
                                   "PldaRho.mlmodelc (each a folder holding model.onnx), and plda-parameters.json ("),
              std::string::npos)
        << note;
    keep(*main, "setup-3-ready-no-download");
    ASSERT_TRUE(pressOn(app, button("Copy path"))) << onScreen(app);
    EXPECT_TRUE(shows(app, button("Path copied"))) << onScreen(app);
    EXPECT_EQ(clipboardText(), speakers);
    // Where it sends the user for more is a command that works for this copy, a build tree's: its manual
    // page by path, whose MODELS section is there.
    const auto command = note.find("(man ");
    const auto end = note.find(", “MODELS”)");
    ASSERT_TRUE(command != std::string::npos && end != std::string::npos) << note;
    const std::string page = note.substr(command + 5, end - command - 5);
    EXPECT_TRUE(fs::exists(page)) << page;
    EXPECT_NE(commandOutput("MANWIDTH=100 man -P cat '" + page + "' 2>&1").find("\nMODELS\n"), std::string::npos)
        << page;
    ASSERT_TRUE(pressOn(app, button("Finish setup")));
    ASSERT_TRUE(eventually([&] { return logHas("setup finished"); })) << logFile();
    // Setup's background fetch would have asked by now.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(hub.requests(), std::vector<std::string>{}) << logFile();
    ::kill(app, SIGTERM);
    exitStatus(app);
    platform::UserDefaults stored(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
    EXPECT_EQ(stored.string("language"), std::optional<std::string>("en"));
}

// A new user from empty folders, with no capture node and no route to the hub (a proxy that answers
// nothing): "Get" in Settings › Models says in its row, in one line, why the download failed; "Record
// meeting", on Home and on the Meetings page, says in one line that no microphone is connected and leaves
// no folder under Recordings. A relaunch removes a folder an earlier start left empty, and keeps and offers
// one that holds audio.
TEST_F(SettingsSession, OfflineWithoutAMicrophoneEachPressSaysWhyAndLeavesNothingBehind) {
    const fs::path data = home.path() / "data" / "Miravo";
    fs::remove_all(data / "Models");
    const fs::path recordings = data / "Recordings";
    RecordingProxy hub;
    ::unsetenv("REGISTRY_URL");
    ::unsetenv("MODEL_REGISTRY_URL");
    for (const char* name : {"https_proxy=", "http_proxy=", "HTTPS_PROXY=", "no_proxy=", "NO_PROXY="})
        variables.push_back(std::string(name) + (std::string(name).ends_with("proxy=") ? hub.url() : ""));
    const std::string source = sessiontest::env("MIRAVO_TEST_SOURCE");
    ASSERT_TRUE(sessiontest::destroyNode(source));
    ASSERT_TRUE(eventually([&] { return sessiontest::nodeID(sessiontest::daemonObjects(), source) < 0; }));
    finishSetup();
    // The texts shown, not the notifications that said them to a reader.
    const auto shownTimes = [&](pid_t app, const std::function<bool(const std::string&)>& matches) {
        int count = 0;
        const Tree tree(app);
        for (const auto& node : tree.nodes())
            count += node.showing && node.role != ATSPI_ROLE_NOTIFICATION && matches(node.name);
        return count;
    };
    const auto nothingRecorded = [&] {
        std::error_code ec;
        return !fs::exists(recordings, ec) || fs::is_empty(recordings, ec);
    };
    const std::string why = "The meeting could not start: No microphone is connected.";
    const auto saysWhy = [&](const std::string& name) { return name == why; };

    pid_t app = launch();
    auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(eventually([&] { return logHas("setup done"); })) << logFile();
    // The sidebar names what is missing; nothing was refused.
    EXPECT_TRUE(shows(app, shownWhere([](const std::string& n) { return n == "No microphone is connected"; })))
        << onScreen(app);
    EXPECT_FALSE(shownWhere([](const std::string& n) { return n == "Permissions needed"; })(Tree(app)));

    // Home's tile.
    ASSERT_TRUE(pressOn(app, [](const Tree& tree) {
        return tree.find([](const Node& n) {
            return n.showing && n.role == ATSPI_ROLE_PUSH_BUTTON && n.name.starts_with("Record meeting");
        });
    })) << onScreen(app);
    EXPECT_TRUE(shows(app, shownWhere(saysWhy))) << onScreen(app) << logFile();
    EXPECT_EQ(shownTimes(app, saysWhy), 1) << onScreen(app);
    keep(*main, "home-no-microphone");
    EXPECT_TRUE(logHas("meeting: cannot start: No microphone is connected.")) << logFile();
    EXPECT_TRUE(nothingRecorded());

    // The Meetings page's button.
    ASSERT_TRUE(openMeetings(app));
    ASSERT_TRUE(pressOn(app, button("Record meeting"))) << onScreen(app);
    EXPECT_TRUE(shows(app, shownWhere(saysWhy))) << onScreen(app);
    EXPECT_EQ(shownTimes(app, saysWhy), 1) << onScreen(app);
    keep(*main, "meetings-no-microphone");
    EXPECT_TRUE(nothingRecorded());

    // "Get" in Settings › Models, the hub out of reach.
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(pressOn(app, settingsCategory("Models")));
    ASSERT_TRUE(seeAndPress(app, *settings, startingWith("Browse models · "))) << onScreen(app);
    ASSERT_TRUE(seeAndPress(app, *settings, button("Get Whisper tiny"))) << onScreen(app);
    const auto failure = [](const std::string& name) { return name.starts_with("Download of Whisper tiny failed: "); };
    EXPECT_TRUE(shows(app, shownWhere(failure), 60s)) << onScreen(app) << logFile();
    EXPECT_EQ(shownTimes(app, failure), 1) << onScreen(app);
    EXPECT_TRUE(shows(app, button("Get Whisper tiny"))) << onScreen(app);
    EXPECT_TRUE(logHas("models: Download of Whisper tiny failed: ")) << logFile();
    keep(*settings, "models-get-offline");
    ::kill(app, SIGTERM);
    ASSERT_TRUE(exitStatus(app).has_value());

    // What earlier starts left: one folder without a second of audio, one that holds audio (its meeting
    // still recording when the program ended).
    const auto leftover = [&](const std::string& id, std::size_t samples) {
        const auto folder = recordings / id;
        fs::create_directories(folder);
        LorvanCore::RecordingSession{"New note", std::chrono::system_clock::now(), 0, 0,
                                     LorvanCore::MeetingMode::inPerson}
            .save(folder);
        LorvanAudio::AudioFileWriter writer(folder / "local.wav", 16000);
        writer.append(std::vector<float>(samples, 0.1f));
        writer.close();
        LorvanCore::MeetingDatabase(folder, id).createMeeting("New note", std::chrono::system_clock::now(), "me");
        return folder;
    };
    const auto empty = leftover("0A5E0000-0000-4000-8000-000000000001", 0);
    const auto heard = leftover("0A5E0000-0000-4000-8000-000000000002", 32000);
    app = launch();
    ASSERT_TRUE(window(app, "Miravo")) << logFile();
    EXPECT_TRUE(eventually([&] { return !fs::exists(empty); })) << logFile();
    EXPECT_TRUE(eventually([&] { return logHas("meeting: offered " + heard.filename().string()); })) << logFile();
    EXPECT_TRUE(fs::exists(heard / "local.wav"));
    ::kill(app, SIGTERM);
    EXPECT_TRUE(exitStatus(app).has_value());
}

// Help's buttons on a desktop that cannot open what they hand it: with no xdg-open at all (an install
// without recommended packages) and with one that finds no handler and exits 1. The row says so, and
// the log has it; so do the Models page's folder, at the window's foot, and the main window's Help menu,
// in its sidebar. What the opener printed is in the log too, and not in the terminal the copy was started
// from.
TEST_F(SettingsSession, AHelpLinkTheDesktopCannotOpenSaysSoUnderItsRowAndInTheLog) {
    finishSetup();
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    const std::string website = LorvanCore::AppIdentity::website();
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "xdg-open exits 1" : "no xdg-open");
        if (present) {
            std::ofstream(bin / "xdg-open")
                << "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 1\n";
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        }
        // Only this folder on the path: the desktop's own opener is out of reach.
        std::erase_if(variables, [](const std::string& v) { return v.starts_with("PATH="); });
        variables.push_back("PATH=" + bin.string());
        auto failures = newLogLines("No program opens web links here: " + website);
        auto printed = newLogLines("xdg-open printed: xdg-open: no method available for opening");
        terminal = home.path() / (present ? "terminal-opener-fails.txt" : "terminal-no-opener.txt");
        const pid_t app = launch({"miravo://main"});
        const auto settings = openSettings(app);
        ASSERT_TRUE(settings) << logFile();
        ASSERT_TRUE(pressOn(app, settingsCategory("Help")));
        ASSERT_TRUE(pressOn(app, button("Website")));
        EXPECT_TRUE(shows(app, startingWith("No program opens web links here: " + website))) << onScreen(app);
        EXPECT_TRUE(eventually([&] { return failures.count() == 1; }, 10s)) << logFile();
        ASSERT_TRUE(pressOn(app, button("Write email")));
        EXPECT_TRUE(shows(app, startingWith("No program opens mail links here: mailto:support@miravo.app")))
            << onScreen(app);
        keep(*settings, present ? "settings-help-opener-fails" : "settings-help-no-opener");
        // The models folder of the Models page: said at the window's foot, with what would show it.
        ASSERT_TRUE(pressOn(app, settingsCategory("Models")));
        auto folderFailures = newLogLines("No program opens folders here: ");
        ASSERT_TRUE(clickOn(app, button("Add a custom speech model")));
        ASSERT_TRUE(seeAndPress(app, *settings, button("Open models folder"))) << onScreen(app);
        EXPECT_TRUE(shows(app, shownWhere([](const std::string& name) {
                              return name.starts_with("No program opens folders here: ") &&
                                     name.ends_with("Install a file manager (and xdg-utils) to show it.");
                          })))
            << onScreen(app);
        EXPECT_TRUE(eventually([&] { return folderFailures.count() == 1; }, 10s)) << logFile();
        // The main window's Help menu says it in its sidebar, and the log has it.
        const auto main = window(app, "Miravo");
        ASSERT_TRUE(main) << logFile();
        auto mainFailures = newLogLines("No program opens web links here: " + website);
        ASSERT_TRUE(pressOn(app, button("Help and support")));
        ASSERT_TRUE(pressOn(app, menuEntry("Miravo Website")));
        EXPECT_TRUE(shows(app, startingWith("No program opens web links here: " + website + ". Install a web browser")))
            << onScreen(app);
        EXPECT_TRUE(eventually([&] { return mainFailures.count() == 1; }, 10s)) << logFile();
        ASSERT_TRUE(pressOn(app, button("Help and support")));
        ASSERT_TRUE(pressOn(app, menuEntry("Contact Support\u2026")));
        EXPECT_TRUE(shows(app, startingWith("No program opens mail links here: mailto:support@miravo.app")))
            << onScreen(app);
        keep(*main, present ? "main-help-opener-fails" : "main-help-no-opener");
        ::kill(app, SIGTERM);
        ASSERT_TRUE(exitStatus(app).has_value());
        // Five presses, each a run of the opener.
        EXPECT_EQ(printed.count(), present ? 5u : 0u) << logFile();
        const std::string said = contents(terminal);
        EXPECT_EQ(said.find("no method available"), std::string::npos) << said;
    }
}

// "Report a Problem…" where no program opens mail links: the report the mail would have held comes up in a
// window of its own, saying where to send it; "Copy" puts it on the clipboard under the address and subject,
// and "Save as…" writes the same text where the desktop's file chooser says. From Settings › Help and from
// the main window's Help menu alike.
TEST_F(SettingsSession, AReportNoMailProgramTakesIsShownToCopyAndSave) {
    finishSetup();
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    std::erase_if(variables, [](const std::string& v) { return v.starts_with("PATH="); });
    variables.push_back("PATH=" + bin.string());
    ScriptPeer portal("file-chooser-portal");
    ASSERT_TRUE(portal.await("ready", 30s)) << "the file chooser portal did not start";
    const fs::path saved = home.path() / "report.txt";
    nlohmann::json answer = nlohmann::json::parse(R"({"response": 0})");
    answer["uris"] = nlohmann::json::array({platform::DesktopServices::fileLink(saved)});
    portal.send(answer.dump());
    ASSERT_TRUE(portal.await("set", 10s));

    const pid_t app = launch({"miravo://main"});
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(pressOn(app, settingsCategory("Help")));
    ASSERT_TRUE(pressOn(app, button("Report")));
    const auto report = window(app, "Problem report");
    ASSERT_TRUE(report) << onScreen(app) << logFile();
    EXPECT_TRUE(shows(app, startingWith("No program opens mail links here, so the report is not in a mail.")))
        << onScreen(app);
    EXPECT_TRUE(shows(app, startingWith("Subject: Miravo problem report"))) << onScreen(app);
    keep(*report, "problem-report");
    ASSERT_TRUE(pressOn(app, button("Copy"))) << onScreen(app);
    EXPECT_TRUE(shows(app, startingWith("Copied. Paste it into a mail to support@miravo.app."))) << onScreen(app);
    const std::string copied = clipboardText();
    EXPECT_TRUE(copied.starts_with("To: support@miravo.app\nSubject: Miravo problem report\n\nWhat happened:\n"))
        << copied;
    EXPECT_NE(copied.find("\nMicrophone: "), std::string::npos) << copied;

    ASSERT_TRUE(pressOn(app, button("Save as\u2026"))) << onScreen(app);
    const auto asked = portal.await("SaveFile", 15s);
    ASSERT_TRUE(asked) << "the portal was not asked" << logFile();
    EXPECT_EQ((*asked)["SaveFile"]["options"]["current_name"], "Miravo problem report.txt");
    ASSERT_TRUE(eventually([&] { return fs::exists(saved); }, 20s)) << logFile();
    EXPECT_EQ(contents(saved), copied);
    EXPECT_TRUE(shows(app, startingWith("Saved as " + saved.string() + "."))) << onScreen(app);
    ASSERT_TRUE(platform::DesktopWindows::requestClose(report->window));
    ASSERT_TRUE(eventually([&] { return !windowOf(app, [](const platform::DesktopWindow& w) {
                                            return w.title == "Problem report";
                                        }); }));

    // The main window's Help menu brings it up again, with a fresh report.
    ASSERT_TRUE(window(app, "Miravo")) << logFile();
    ASSERT_TRUE(pressOn(app, button("Help and support")));
    ASSERT_TRUE(pressOn(app, menuEntry("Report a Problem\u2026")));
    EXPECT_TRUE(window(app, "Problem report")) << onScreen(app) << logFile();
    EXPECT_FALSE(shows(app, startingWith("Saved as "), 1s)) << onScreen(app);
    ::kill(app, SIGTERM);
    ASSERT_TRUE(exitStatus(app).has_value());
}

// On a desktop without a tray (this session's), closing the window quits: General offers no switch to hide
// Miravo from the taskbar, and its row says what closing the window does instead.
TEST_F(SettingsSession, WithoutATrayGeneralOffersNoTaskbarSwitchAndSaysWhy) {
    finishSetup();
    const pid_t app = launch({"miravo://main"});
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(logHas("no system tray on this desktop")) << logFile();
    EXPECT_TRUE(shows(app, startingWith("In the taskbar"))) << onScreen(app);
    const auto described = [](const Tree& tree) {
        return tree.find([](const Node& n) {
            return n.showing && n.name == "In the taskbar" &&
                   n.description == "This desktop shows no tray, so Miravo stays in the taskbar; closing its window "
                                    "quits it.";
        });
    };
    EXPECT_TRUE(shows(app, described)) << onScreen(app);
    EXPECT_FALSE(shows(app, startingWith("Hide from the taskbar"), 1s)) << onScreen(app);
    keep(*settings, "settings-general-no-tray");
    ::kill(app, SIGTERM);
    ASSERT_TRUE(exitStatus(app).has_value());
}

TEST_F(SettingsSession, CtrlCommaOpensOneSettingsWindowAndOpenSetupHandsOverToTheAssistant) {
    finishSetup();
    const pid_t app = launch({"miravo://main"});
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    const auto settings = pressForSettings(app, *main);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* general = settingsCategory("General")(tree);
        return general && general->selected;
    })) << onScreen(app);
    keep(*settings, "settings-general");

    // "mic" in the search leaves Dictation and Permissions in the sidebar.
    const std::vector<std::string> all{"General", "Dictation", "Meetings", "Models", "Permissions", "Storage", "Help"};
    const auto sidebarShows = [&](const std::vector<std::string>& wanted) {
        return eventually(
            [&] {
                Tree tree(app);
                std::vector<std::string> listed;
                for (const auto& name : all)
                    if (settingsCategory(name)(tree)) listed.push_back(name);
                return listed == wanted;
            },
            10s);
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

// A reader hears the chosen push-to-talk key checked, and the others not, the first time the Dictation pane
// shows (the buttons' own accessibility, switched on as a reader is there, once wrote "not checked" over it),
// and the choice moves the mark.
TEST_F(SettingsSession, AReaderHearsWhichPushToTalkKeyIsChosen) {
    finishSetup();
    const pid_t app = launch({"miravo://main"});
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(pressOn(app, settingsCategory("Dictation")));
    const auto checkedKeys = [&] {
        Tree tree(app);
        std::vector<std::string> checked;
        for (const char* key : {"Right Alt", "Right Super", "Right Ctrl", "Fn"})
            if (const Node* card = button(key)(tree); card && card->checked) checked.push_back(key);
        return checked;
    };
    ASSERT_TRUE(shows(app, button("Right Ctrl"))) << onScreen(app);
    EXPECT_TRUE(eventually([&] { return checkedKeys() == std::vector<std::string>{"Right Alt"}; }, 10s));
    ASSERT_TRUE(pressOn(app, button("Right Ctrl")));
    EXPECT_TRUE(eventually([&] { return checkedKeys() == std::vector<std::string>{"Right Ctrl"}; }, 10s));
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
    ASSERT_TRUE(clickOn(app, settingsCategory("Help")));
    keep(*settings, "settings-help");
    ASSERT_TRUE(clickOn(app, button("Report")));
    ASSERT_TRUE(eventually([&] { return links().find("mailto:") != std::string::npos; })) << logFile();
    const std::string report = links();
    // The mail arrives whole and percent-encoded: its template, the diagnostics, no raw line feeds inside.
    EXPECT_NE(report.find("subject=Miravo%20problem%20report"), std::string::npos) << report;
    EXPECT_NE(report.find("What%20happened%3A%0A"), std::string::npos) << report;
    EXPECT_NE(report.find("Microphone%3A%20granted"), std::string::npos) << report;

    ASSERT_TRUE(clickOn(app, settingsCategory("Storage")));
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

// Settings › Models as a new user meets it: it opens on Speech; a Whisper model added by link from
// the keyboard downloads with its progress on its row; chosen while it downloads it waits ("used once
// downloaded") and becomes the dictation model, loaded, once its file is whole; the meeting row's own
// chooser then changes the meeting model and nothing of dictation.
TEST_F(SettingsSession, AWhisperModelAddedByLinkIsChosenWhileItDownloadsAndTheMeetingChooserIsItsOwn) {
    const char* microphone = sessiontest::env("MIRAVO_TEST_SOURCE");
    if (!microphone) GTEST_SKIP() << "needs scripts/test-session";
    finishSetup();
    const fs::path models = home.path() / "data" / "Miravo" / "Models";
    fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
    const auto stored = [&](const char* key) {
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        return defaults.string(key).value_or("");
    };
    {
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        defaults.set("dictationModel", std::string("ggml-tiny.bin"));
        defaults.set("meetingModel", std::string("ggml-tiny.bin"));
        defaults.set("microphoneUID", std::string(microphone));
        defaults.set("polishBackend", std::string("rules"));
        defaults.set("playSounds", false);
        defaults.synchronize();
    }
    // The model served from this computer under a name of its own: its first half at once, the rest
    // only once the test has chosen it, so the row is seen part-way. It is the English-only model, so a
    // dictation tells which of the two it ran on.
    std::ifstream in(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.en.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::atomic<bool> released{false};
    platform::testing::LoopbackServer server;
    server.routes().Get("/models/ggml-session.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(bytes.size(), "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const size_t half = bytes.size() / 2;
                                     for (int wait = 0; offset >= half && !released && wait < 600; ++wait)
                                         std::this_thread::sleep_for(100ms);
                                     const size_t end = std::min(offset + length, offset < half ? half : bytes.size());
                                     sink.write(bytes.data() + offset, end - offset);
                                     return true;
                                 });
    });
    server.start();
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{released};
    const fs::path file = models / "ggml-session.bin";
    const auto modelsReady = [&](const std::string& name) {
        const std::string log = logFile(), line = "model ready: " + name;
        int count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };

    const pid_t app = launch({"miravo://main"});
    ASSERT_TRUE(eventually([&] { return modelsReady("ggml-tiny.bin") == 1; })) << logFile();
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    const auto seeAndPress = [&](const Finder& find) { return this->seeAndPress(app, *settings, find); };
    ASSERT_TRUE(pressOn(app, settingsCategory("Models")));
    ASSERT_TRUE(shows(app, [](const Tree& tree) {
        const Node* speech = tree.tab("Speech");
        return speech && speech->selected ? speech : nullptr;
    })) << onScreen(app);
    ASSERT_TRUE(shows(app, heading("Dictation model"))) << onScreen(app);
    keep(*settings, "settings-models-speech");

    // Opens "Add a custom speech model"; from there the keyboard goes on: the link field, then "Add".
    ASSERT_TRUE(clickOn(app, button("Add a custom speech model")));
    ASSERT_TRUE(tabTo(app, *settings, "Add a Whisper model by link")) << onScreen(app);
    ASSERT_EQ(command({"xdotool", "type", "--delay", "20", server.url("/models/ggml-session.bin")}), 0);
    ASSERT_TRUE(tabTo(app, *settings, "Add")) << onScreen(app);
    ASSERT_TRUE(keys(*settings, "space"));

    // The new row waits behind "Browse models", with its progress half-way.
    ASSERT_TRUE(seeAndPress(shownWhere([](const std::string& name) { return name.starts_with("Browse models"); })));
    ASSERT_TRUE(
        bringIntoView(app, *settings, shownWhere([](const std::string& name) { return name == "session 50%"; }), 30s))
        << onScreen(app) << logFile();
    EXPECT_FALSE(fs::exists(file));
    keep(*settings, "settings-models-downloading");

    // Chosen while it downloads: the pick waits for the file, dictation keeps its model meanwhile.
    ASSERT_TRUE(pressOn(app, button("session")));
    EXPECT_TRUE(shows(app, shownWhere([](const std::string& name) { return name == "used once downloaded"; })))
        << onScreen(app);
    EXPECT_EQ(stored("dictationModel"), "ggml-tiny.bin");
    keep(*settings, "settings-models-used-once-downloaded");

    released = true;
    EXPECT_TRUE(eventually([&] { return stored("dictationModel") == "ggml-session.bin"; })) << logFile();
    EXPECT_EQ(fs::file_size(file), bytes.size());
    // The engine loaded the new file for the next dictation.
    EXPECT_TRUE(eventually([&] { return modelsReady("ggml-session.bin") == 1; })) << logFile();
    EXPECT_TRUE(eventually([&] { return Tree(app).named("used once downloaded") == nullptr; }, 5s)) << onScreen(app);
    EXPECT_EQ(stored("meetingModel"), "ggml-tiny.bin");
    keep(*settings, "settings-models-downloaded");

    // The meeting row's chooser: its button names the meeting model and opens its own list.
    const auto inMeeting = [](std::function<bool(const Node&)> matches) {
        return after("Meeting transcription", std::move(matches));
    };
    const auto pushButton = [](std::function<bool(const std::string&)> named) {
        return [named = std::move(named)](const Node& n) { return n.role == ATSPI_ROLE_PUSH_BUTTON && named(n.name); };
    };
    ASSERT_TRUE(seeAndPress(inMeeting(pushButton([](const std::string& name) { return name == "Whisper tiny"; }))));
    ASSERT_TRUE(
        seeAndPress(inMeeting(pushButton([](const std::string& name) { return name.starts_with("Browse models"); }))));
    ASSERT_TRUE(seeAndPress(inMeeting(pushButton([](const std::string& name) { return name == "Whisper small"; }))))
        << logFile();
    EXPECT_TRUE(eventually([&] { return stored("meetingModel") == "ggml-small.bin"; })) << logFile();
    keep(*settings, "settings-models-meeting-chosen");
    std::this_thread::sleep_for(1s);  // a reload of dictation, were there one, would have begun
    EXPECT_EQ(stored("dictationModel"), "ggml-session.bin");
    EXPECT_EQ(modelsReady("ggml-session.bin"), 1) << logFile();
    EXPECT_EQ(modelsReady("ggml-small.bin"), 0) << logFile();

    // The next dictation runs on the new model: push-to-talk held while espeak-ng speaks into the
    // session's microphone, the text pasted into another program's window (opened only now: over the
    // settings window it would have taken the pointer's clicks). The log line names the language the
    // model reported: English, where the multilingual model the application started with says German.
    LorvanInject::testing::PasteTarget notes(home.path(), "Notes", true,
                                             [](const std::function<bool()>& done) { return eventually(done); });
    ASSERT_TRUE(bringInFront([&] { return notes.bringToFront(); },
                             [&] {
                                 const auto front = platform::ActiveWindow::read();
                                 return front && front->window == notes.window();
                             }));
    const fs::path voice = home.path() / "voice.wav";
    ASSERT_EQ(command({"espeak-ng", "-v", "en-us", "-s", "150", "-w", voice.string(),
                       "Please send the draft to the whole team before Friday."}),
              0);
    {
        auto speaking = sessiontest::playIntoSource(voice, microphone, "miravo-voice");
        ASSERT_TRUE(speaking);
        command({"xdotool", "keydown", "Alt_R"});
        std::this_thread::sleep_for(3s);
        command({"xdotool", "keyup", "Alt_R"});
    }
    const std::string line = "dictation language: ";
    EXPECT_TRUE(eventually([&] { return logHas(line) && !notes.received().empty(); }, 60s)) << logFile();
    const std::string log = logFile();
    const auto reported = log.find("(reported ", log.find(line));
    ASSERT_NE(reported, std::string::npos) << log;
    EXPECT_EQ(log.substr(reported, log.find_first_of(",)", reported) - reported), "(reported en") << log;
    ::kill(app, SIGTERM);
    exitStatus(app);
}

// The Text tab of the real window: a polishing choice clicked there is stored in the settings document.
TEST_F(SettingsSession, ThePolishingChoiceOfTheTextTabIsStored) {
    finishSetup();
    const pid_t app = launch({"miravo://main"});
    const auto settings = openSettings(app);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(clickOn(app, settingsCategory("Models")));
    ASSERT_TRUE(clickOn(app, button("Text")));
    keep(*settings, "settings-models-text");
    ASSERT_TRUE(clickOn(app, button("No rewriting")));
    const auto stored = [&](const char* key) {
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        return defaults.string(key).value_or("");
    };
    EXPECT_TRUE(eventually([&] { return stored("polishBackend") == "rules"; })) << logFile();
    keep(*settings, "settings-models-text-rules");
    ::kill(app, SIGTERM);
    exitStatus(app);
}

// The Text tab with a language-model server on this computer: a custom endpoint typed in by keyboard
// with its token lists the server's text models, tests "Reachable" and keeps the token in the keyring
// under the server's host; polishing says what the next dictation gets and shows the formatting prompt
// with the user's own instructions at its end; the notes take a listed model and edited instructions;
// the next launch lists the endpoint's models again and says so in the log.
TEST_F(SettingsSession, ACustomTextEndpointIsTypedInTestedAndUsedForPolishingAndNotes) {
    const sessiontest::KeyringLock keyring;
    finishSetup();
    LorvanPolish::testing::LanguageModelServer server;
    const std::vector<std::string> textModels{
        "qwen2.5-7b-instruct", "llama-3.1-8b-instruct", "mistral-small", "gemma-2-9b-it", "phi-3-mini",
        "command-r",           "granite-3-8b",          "olmo-2-13b",    "deepseek-chat"};
    auto listed = textModels;
    for (const char* other : {"text-embedding-3-small", "whisper-1", "tts-1"}) listed.emplace_back(other);
    server.listModels(listed);
    const std::string count = std::to_string(textModels.size());
    const std::string token = "endpoint-token-5K9";

    const pid_t app = launch({"miravo://main"});
    const auto settings = openTextModels(app);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(seeAndPress(app, *settings, button("Add endpoint")));
    ASSERT_TRUE(pressOn(app, shownWhere([](const std::string& name) { return name == "Custom endpoint"; })));

    // The form by keyboard: the address, the model, then the token, a password field.
    ASSERT_TRUE(tabUntil(app, *settings, [](const Node& n) { return n.name == "Endpoint"; })) << onScreen(app);
    typeOver(*settings, server.openAIURL());
    ASSERT_TRUE(tabUntil(
        app, *settings, [](const Node& n) { return n.name == "Model"; }, 3))
        << onScreen(app);
    typeOver(*settings, "qwen2.5-7b-instruct");
    ASSERT_TRUE(tabUntil(
        app, *settings, [](const Node& n) { return n.role == ATSPI_ROLE_PASSWORD_TEXT; }, 12))
        << onScreen(app);
    typeOver(*settings, token);
    ASSERT_TRUE(tabUntil(
        app, *settings, [](const Node& n) { return n.name == "Save"; }, 3))
        << onScreen(app);
    ASSERT_TRUE(keys(*settings, "space"));

    // The saved token lists the models at once; the filter leaves the text models.
    EXPECT_TRUE(bringIntoView(app, *settings, shownWhere([&](const std::string& name) {
                                  return name == count + " models offered by this endpoint";
                              })))
        << onScreen(app);
    EXPECT_TRUE(eventually([&] { return keyringToken("cloud-token-127.0.0.1") == token; }, 10s));
    bool listedWithToken = false;
    for (const auto& request : server.requests())
        listedWithToken = listedWithToken || (request.path == "/v1/models" &&
                                              request.headers.value("Authorization").value_or("") == "Bearer " + token);
    EXPECT_TRUE(listedWithToken);
    ASSERT_TRUE(seeAndPress(app, *settings, button("Test connection")));
    EXPECT_TRUE(bringIntoView(app, *settings, shownWhere([](const std::string& name) { return name == "Reachable"; })))
        << onScreen(app);
    keep(*settings, "settings-models-text-endpoint");
    ASSERT_TRUE(seeAndPress(app, *settings, button("Done")));

    // Polishing through the endpoint: what the next dictation gets, and the prompt as it will be sent.
    const auto polishing = [](std::function<bool(const Node&)> matches) {
        return after("Dictation polishing", std::move(matches));
    };
    ASSERT_TRUE(seeAndPress(app, *settings, polishing([](const Node& n) {
                                return n.role == ATSPI_ROLE_PUSH_BUTTON && n.name != "No rewriting";
                            })));
    EXPECT_TRUE(bringIntoView(app, *settings, polishing([](const Node& n) {
                                  return n.name.starts_with(
                                      "A language model running on this computer rewrites each dictation");
                              })))
        << onScreen(app);
    ASSERT_TRUE(seeAndPress(app, *settings, button("Formatting prompt and email options")));
    ASSERT_TRUE(tabUntil(app, *settings, [](const Node& n) { return n.name == "Your own formatting instructions"; }))
        << onScreen(app);
    const std::string own = "Always write lists with hyphens.";
    ASSERT_EQ(command({"xdotool", "type", "--delay", "30", own}), 0);
    std::string prompt;
    EXPECT_TRUE(eventually(
        [&] {
            Tree tree(app);
            const Node* preview = tree.named("Formatting prompt as sent to the model");
            prompt = preview ? textOf(*preview) : "";
            // After every built-in rule, as typed.
            const auto heading = prompt.find("Eigene Anweisungen des Nutzers");
            return heading != std::string::npos && prompt.find(own, heading) != std::string::npos;
        },
        10s))
        << prompt;
    keep(*settings, "settings-models-text-polishing");

    // The notes: a listed model from the menu, then the instructions edited and saved.
    const auto notes = [](std::function<bool(const Node&)> matches) {
        return after("Meeting summary", std::move(matches));
    };
    ASSERT_TRUE(seeAndPress(app, *settings, notes([](const Node& n) {
                                return n.role == ATSPI_ROLE_PUSH_BUTTON && n.name != "No summary";
                            })));
    ASSERT_TRUE(seeAndPress(app, *settings, notes([](const Node& n) {
                                return n.role == ATSPI_ROLE_PUSH_BUTTON &&
                                       n.name.starts_with("Model for notes and questions");
                            })));
    // The menu stays inside the window, whatever the scroll left below its button: the pointer reaches
    // its entry.
    const Finder listedModel = menuEntry("mistral-small");
    ASSERT_TRUE(shows(app, listedModel)) << onScreen(app);
    keep(*settings, "settings-models-text-notes-menu");
    {
        Tree tree(app);
        const auto box = screenBox(*listedModel(tree));
        EXPECT_GE(box.y, settings->y);
        EXPECT_LE(box.y + box.height, settings->y + static_cast<int>(settings->height));
        EXPECT_GE(box.x, settings->x);
        EXPECT_LE(box.x + box.width, settings->x + static_cast<int>(settings->width));
    }
    ASSERT_TRUE(clickOn(app, listedModel));
    EXPECT_TRUE(bringIntoView(app, *settings, button("Model for notes and questions mistral-small"))) << onScreen(app);
    // Opened with a click, which leaves the keyboard there: Tab goes on into the instructions.
    const Finder instructions =
        notes([](const Node& n) { return n.role == ATSPI_ROLE_PUSH_BUTTON && n.name == "Instructions"; });
    ASSERT_TRUE(bringIntoView(app, *settings, instructions));
    ASSERT_TRUE(clickOn(app, instructions));
    ASSERT_TRUE(tabUntil(
        app, *settings, [](const Node& n) { return n.name == "Instructions" && n.role != ATSPI_ROLE_PUSH_BUTTON; }, 3))
        << onScreen(app);
    ASSERT_EQ(command({"xdotool", "key", "ctrl+End"}), 0);
    ASSERT_EQ(command({"xdotool", "type", "--delay", "30", " Also list the open questions."}), 0);
    std::string draft;
    EXPECT_TRUE(eventually(
        [&] {
            Tree tree(app);
            const Node* node =
                notes([](const Node& n) { return n.name == "Instructions" && n.role != ATSPI_ROLE_PUSH_BUTTON; })(tree);
            draft = node ? textOf(*node) : "";
            return draft.ends_with("Output only the notes. Also list the open questions.");
        },
        10s))
        << draft;
    ASSERT_TRUE(seeAndPress(app, *settings,
                            notes([](const Node& n) { return n.role == ATSPI_ROLE_PUSH_BUTTON && n.name == "Save"; })));
    EXPECT_TRUE(bringIntoView(app, *settings, button("Instructions · customised"))) << onScreen(app);
    keep(*settings, "settings-models-text-notes");
    ::kill(app, SIGTERM);
    ASSERT_TRUE(exitStatus(app).has_value());

    // The next launch asks the endpoint for its models and writes what it found.
    auto found =
        newLogLines("endpoint models: " + count + " listed; dictation qwen2.5-7b-instruct, notes mistral-small");
    const std::size_t listings = server.requestCount();
    const pid_t again = launch();
    EXPECT_TRUE(eventually([&] { return found.count() > 0; })) << logFile();
    EXPECT_GT(server.requestCount(), listings);
    ::kill(again, SIGTERM);
    exitStatus(again);
    command({"secret-tool", "clear", "service", "app.miravo.mac.tokens", "account", "cloud-token-127.0.0.1"});
}

// A GGUF model added by link on the Text tab, downloaded from this computer and served by the stand-in
// runtime, which loads it until the test has seen it loading: "Start" shows the model loading, then runs it
// on the runner's port; "Stop" takes it back to downloaded and no longer starts it at launch.
TEST_F(SettingsSession, AGgufModelAddedByLinkIsDownloadedStartedAndStopped) {
    finishSetup();
    variables.push_back(std::string("LORVAN_LLAMA_SERVER=") + FAKE_LLAMA_SERVER);
    // Within the runner's two minutes; a loaded machine may take a while to read the window.
    variables.push_back("FAKE_SERVER_LOAD_MS=90000");
    const fs::path loaded = home.path() / "model-loaded";
    variables.push_back("FAKE_SERVER_LOADED=" + loaded.string());
    const std::string gguf = "GGUF" + std::string(64 * 1024, '\1');
    platform::testing::LoopbackServer server;
    server.routes().Get("/models/pocket-test.gguf", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(gguf, "application/octet-stream");
    });
    server.start();

    const pid_t app = launch({"miravo://main"});
    const auto settings = openTextModels(app);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(seeAndPress(app, *settings, button("Add a custom text model")));
    ASSERT_TRUE(tabUntil(app, *settings, [](const Node& n) { return n.name == "Add a GGUF model by link"; }))
        << onScreen(app);
    ASSERT_EQ(command({"xdotool", "type", "--delay", "20", server.url("/models/pocket-test.gguf")}), 0);
    ASSERT_TRUE(keys(*settings, "Return"));
    ASSERT_TRUE(bringIntoView(app, *settings, button("pocket-test"))) << onScreen(app);

    ASSERT_TRUE(seeAndPress(app, *settings, [](const Tree& tree) {
        return tree.find([](const Node& n) {
            return n.showing && n.role == ATSPI_ROLE_PUSH_BUTTON && n.name.starts_with("Download");
        });
    }));
    ASSERT_TRUE(bringIntoView(
        app, *settings, shownWhere([](const std::string& name) { return name == "Downloaded, not running."; }), 30s))
        << onScreen(app) << logFile();
    EXPECT_EQ(fs::file_size(home.path() / "data" / "Miravo" / "Models" / "pocket-test.gguf"), gguf.size());
    keep(*settings, "settings-models-text-local-ready");

    ASSERT_TRUE(seeAndPress(app, *settings, button("Start"))) << onScreen(app) << logFile();
    // Where "Start" was, while the runtime loads the model.
    EXPECT_TRUE(shows(app, shownWhere([](const std::string& name) {
                          return name == "Loading the model — this takes a few seconds.";
                      }),
                      60s))
        << onScreen(app) << logFile();
    keep(*settings, "settings-models-text-local-loading");
    std::ofstream(loaded).put('\n');
    const std::string running = "Running on localhost:8080";
    EXPECT_TRUE(
        bringIntoView(app, *settings, shownWhere([&](const std::string& name) { return name == running; }), 60s))
        << onScreen(app) << logFile();
    const auto startsAtLaunch = [&] {
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        return defaults.boolean("localModelEnabled");
    };
    const Finder launchToggle = [](const Tree& tree) {
        return tree.find([](const Node& n) {
            return n.showing && n.role != ATSPI_ROLE_LABEL && n.name == "Start it when Miravo launches";
        });
    };
    ASSERT_TRUE(bringIntoView(app, *settings, launchToggle));
    ASSERT_TRUE(clickOn(app, launchToggle));
    EXPECT_TRUE(eventually([&] { return startsAtLaunch(); }, 10s)) << logFile();
    keep(*settings, "settings-models-text-local-running");
    ASSERT_TRUE(seeAndPress(app, *settings, button("Stop")));
    EXPECT_TRUE(bringIntoView(
        app, *settings, shownWhere([](const std::string& name) { return name == "Downloaded, not running."; }), 30s))
        << onScreen(app);
    EXPECT_FALSE(startsAtLaunch());
    ::kill(app, SIGTERM);
    exitStatus(app);
}

}  // namespace
}  // namespace shell_session
