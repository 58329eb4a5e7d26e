// Dictation into a native Wayland editor on the real desktops of Debian 12 (GNOME, KDE Plasma, sway), each
// started headless by scripts/desktop-session with its own compositor, its own portal and a keyboard on its
// seat. The real binary, its pill included, fresh from its start; the editor the desktop ships, focused; the
// push-to-talk key held on the seat's keyboard, as a keyboard's keys go to the window in front; speech in the
// desktop's microphone, the words from a local speech endpoint; the text read back from the editor as a screen
// reader reads it (foot: from the file its shell writes), never from this process; the clipboard read back
// through the desktop afterwards. GNOME's consent is answered through the accessibility bus, as a person answers
// it. The key is heard as each desktop lets a program hear it, for a user outside the input group: KDE's
// shortcut (bound as System Settings binds it), sway's key bindings, and on GNOME Miravo's extension of the
// shell, installed before the shell started as a package installed before login is, and switched on.
// Runs as the desktop's user inside scripts/desktop-session; the layout is the desktop's (MIRAVO_DESKTOP_LAYOUT).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LorvanCore/Dictation/DictationStore.h"
#include "LorvanCore/Services/UsageReporter.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanApp/tests/fixtures/DictationThroughEndpoint.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/http/testing/LoopbackServer.h"
#include "platform/input/GlobalShortcutsPortal.h"
#include "platform/input/KeyListener.h"
// Last: X11's macros.
#include "LorvanApp/tests/AccessibleTree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using shell_session::Node;
using shell_session::Tree;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit, std::chrono::milliseconds pause = 50ms) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
    }
}

// A program of the desktop's, started with this process's environment and `extra`; killed with the test.
class Program {
public:
    Program(std::vector<std::string> words, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto name = text.substr(0, text.find('=') + 1);
            bool replaced = false;
            for (const auto& variable : extra) replaced = replaced || variable.starts_with(name);
            if (!replaced) environment.push_back(text);
        }
        environment.insert(environment.end(), extra.begin(), extra.end());
        std::vector<char*> argv, envp;
        for (auto& word : words) argv.push_back(word.data());
        for (auto& text : environment) envp.push_back(text.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // As a crash ends it: nothing of it runs after, nothing is cleaned up.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    // Whether it still runs. One found ended is reaped, and forgotten: its number is free for any process to
    // take, and the destructor must not signal that one.
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
};

// What a command prints, and whether it ended well.
std::optional<std::string> output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The processes of this desktop's user that serve the session this test runs in.
std::vector<pid_t> sessionProcesses(const std::string& name) {
    std::vector<pid_t> found;
    const auto runtime = "XDG_RUNTIME_DIR=" + env("XDG_RUNTIME_DIR");
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command != name.substr(0, 15)) continue;
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable == runtime) found.push_back(pid);
        }
    }
    return found;
}

// F10: Qt's code for it, which kglobalaccel keeps, and the Linux key code the seat's keyboard sends.
constexpr int qtF10 = 0x01000039;
constexpr std::uint32_t linuxF10 = 68;

// A thousand characters a person dictates into a letter: capitals, punctuation, umlauts, ß, an emoji, lines.
std::string aThousandCharacters() {
    const std::string paragraph =
        "Sehr geehrte Frau Müller, vielen Dank für Ihre Nachricht vom 3. März! Die Größe der Straße "
        "(ca. 12,5 m) überrascht uns: Wir prüfen das \"Gutachten\" & melden uns bis Freitag 😀.\n"
        "Dear Mr. O'Brien; the QUOTE #42 costs $1,250.00 (VAT incl.) - is that OK? Yes: 100% sure.\n";
    // Characters, not bytes: each starts at a byte that is not a continuation byte.
    std::vector<std::string> characters;
    for (unsigned char byte : paragraph) {
        if ((byte & 0xC0) != 0x80) characters.emplace_back();
        characters.back() += static_cast<char>(byte);
    }
    std::vector<std::string> taken;
    for (std::size_t i = 0; taken.size() < 999; ++i) taken.push_back(characters[i % characters.size()]);
    // A dictation's own spaces at its ends are not typed: it ends on a full stop, its thousandth character.
    while (taken.back() == " " || taken.back() == "\n") taken.back() = "x";
    std::string text;
    for (const auto& character : taken) text += character;
    return text + ".";
}

// A control's first action, as GTK 4 names it ("toggle", "click"), done as a screen reader does it.
bool act(const Node& node) {
    const std::int32_t first = 0;
    return shell_session::bus::number<dbus_bool_t>(
               shell_session::bus::one(
                   shell_session::bus::Call(node.bus, node.path, "org.a11y.atspi.Action", "DoAction")
                       .with(DBUS_TYPE_INT32, &first))
                   .get(),
               DBUS_TYPE_BOOLEAN, FALSE) != FALSE;
}

class RealDesktop : public ::testing::Test {
protected:
    const std::string desktop = env("MIRAVO_DESKTOP");

    void SetUp() override {
        ASSERT_FALSE(desktop.empty())
            << "runs inside scripts/desktop-session test KIND (see LorvanApp/tests/CMakeLists.txt)";
        ASSERT_TRUE(shell_session::joinAccessibilityBus()) << "no accessibility bus in the desktop's session";
        for (const char* name : {"config", "data", "state", "cache"}) fs::create_directories(home.path() / name);
        const auto models = home.path() / "data" / "Miravo" / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
        server.routes().Post("/v1/audio/transcriptions", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.set_content("{\"text\":" + jsonString(words) + "}", "application/json");
        });
        server.start();
        platform::UserDefaults store(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        store.set("onboardingCompleted", true);
        store.set("hasSeenMainWindow", true);
        store.set("lastLaunchedVersion", LorvanCore::UsageReporter::currentVersion());
        LorvanCore::AppSettings settings(store, false);
        app_testing::dictateThroughEndpoint(settings, env("MIRAVO_DESKTOP_SOURCE"),
                                            server.url("/v1/audio/transcriptions"));
        store.synchronize();
        speech = home.path() / "speech.wav";
        ASSERT_EQ(std::system(("timeout 60 espeak-ng -v en-us -s 160 -w " + speech.string() +
                               " 'this is what I say while the key is held down'")
                                  .c_str()),
                  0)
            << "espeak-ng did not write the speech within 60 s";
        // The user's own clipboard, which a dictation must leave as it found it.
        // wl-copy stays to serve it, holding what it inherited: nothing of ours.
        ASSERT_EQ(std::system(("timeout 15 wl-copy " + quoted(usersClipboard) + " </dev/null >/dev/null 2>&1").c_str()),
                  0)
            << "wl-copy could not set the clipboard";
        ASSERT_TRUE(eventually([&] { return clipboard() == usersClipboard; }, 10s)) << clipboard().value_or("(none)");
        // The package's extension, which GNOME found as the shell started, switched on as the user switches it on.
        if (desktop == "gnome") {
            ASSERT_EQ(std::system("gnome-extensions enable push-to-talk@miravo.app"), 0)
                << "GNOME Shell did not find Miravo's extension";
        }
    }

    void TearDown() override {
        editor.reset();
        app.reset();
        if (!HasFailure()) return;
        std::cout << "--- the application's log:\n" << log() << std::endl;
        // Where a slow dictation's time went: the steps of each that was pasted, as the application keeps them.
        const auto history = nlohmann::json::parse(
            platform::readFileContents(home.path() / "data" / "Miravo" / LorvanCore::DictationStore::historyFileName)
                .value_or(""),
            nullptr, false);
        if (!history.is_array()) return;
        std::cout << "--- the application's dictations, their steps:\n";
        for (const auto& record : history) {
            std::cout << quoted(record.value("text", "")) << ": " << record.value("timings", "") << "\n";
        }
        std::cout << std::endl;
    }

    // Miravo as a user starts it: the desktop's own variables (Qt's own choice of platform), the test's folders.
    void startApplication() {
        const auto earlier = log().size();
        app = std::make_unique<Program>(std::vector<std::string>{MIRAVO_APP_BINARY},
                                        std::vector<std::string>{"XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                                                 "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                                                 "XDG_STATE_HOME=" + (home.path() / "state").string(),
                                                                 "XDG_CACHE_HOME=" + (home.path() / "cache").string()});
        ASSERT_TRUE(app->running());
        ASSERT_TRUE(eventually([&] { return log().find("Miravo ready", earlier) != std::string::npos; }, 60s))
            << "the application did not get ready";
        // Where the desktop has no tray (GNOME, sway), the main window stays open and takes the activation back
        // for a moment after it is active: the editor is brought in front after that, as a user would. On a
        // busy machine the window is active seconds after "ready".
        if (log().find("no system tray on this desktop") != std::string::npos) {
            ASSERT_TRUE(eventually([&] { return hasActiveWindow(app->pid()); }, 60s, 200ms))
                << "the main window did not become active; in front: " << windowInFront();
        }
        std::this_thread::sleep_for(3s);
        if (desktop == "kde") bindShortcutKey();
    }

    // KDE hears push-to-talk only as the shortcut the application asked the desktop for, whose key the user
    // gives it in System Settings: F10 (free on a fresh Plasma) is given as System Settings gives it.
    void bindShortcutKey() {
        const std::string accel =
            "gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel "
            "--method org.kde.KGlobalAccel.";
        ASSERT_TRUE(eventually(
            [&] { return output(accel + "allComponents").value_or("").find("/component/Miravo") != std::string::npos; },
            30s))
            << "the application's shortcut did not reach the desktop";
        ASSERT_TRUE(output(accel + "setForeignShortcut \"['Miravo', 'push-to-talk', 'Miravo', " +
                           quoted(platform::GlobalShortcutsKeyListener::description) + "]\" \"[" +
                           std::to_string(qtF10) + "]\""))
            << "the desktop did not take the key";
        std::this_thread::sleep_for(1s);
    }

    // The push-to-talk key down or up on the seat's keyboard, as the user presses it: the desktop's shortcut (F10)
    // on KDE, Right Alt elsewhere, whatever the layout makes of it (German: AltGr).
    void pushToTalk(bool down) {
        const auto code = desktop == "kde" ? linuxF10 : platform::keycode::rightAlt;
        std::ofstream(env("MIRAVO_DESKTOP_KEYS")) << (down ? "down:" : "up:") << code << "\n";
    }

    // The desktop's editor, with an empty file, in front.
    void openEditor() {
        file = home.path() / "notes.txt";
        std::ofstream(file).close();
        if (desktop == "gnome") {
            // With a state of its own: it reopens the documents of its last session, the previous test's deleted
            // file among them, whose page could then stand in front of this one.
            editor = std::make_unique<Program>(
                std::vector<std::string>{"gnome-text-editor", "--standalone", file.string()},
                std::vector<std::string>{"XDG_DATA_HOME=" + (home.path() / "editor").string()});
        } else if (desktop == "kde") {
            editor = std::make_unique<Program>(std::vector<std::string>{"kwrite", file.string()});
        } else {
            // Every byte straight into the file, none echoed: what foot types is what the file holds.
            editor = std::make_unique<Program>(
                std::vector<std::string>{"foot", "--app-id=miravo-test-foot", "sh", "-c",
                                         "stty -icanon -echo; exec cat > " + quoted(file.string())});
        }
        ASSERT_TRUE(editor->running());
        ASSERT_TRUE(eventually([&] { return editorText().has_value(); }, 30s))
            << "the editor did not come up; in front: " << windowInFront();
        // The file is there before foot is: the editor is up once sway has given it the focus.
        if (desktop == "sway") {
            ASSERT_TRUE(eventually([&] { return swayFocuses("miravo-test-foot"); }, 30s))
                << "foot did not get the focus";
        }
    }

    // Whether a window of the process is the active one, as its toolkit tells the accessibility bus.
    static bool hasActiveWindow(pid_t pid) {
        Tree windows(pid, Tree::Reading::afresh, [](const Node&) { return false; });
        return windows.find([](const Node& n) { return n.active; }) != nullptr;
    }

    // Whether sway's focused window is the one of this app id (its tree read as swaymsg gives it).
    static bool swayFocuses(const std::string& appID) {
        return output("timeout 10 swaymsg -t get_tree | python3 -c '\n"
                      "import json, sys\n"
                      "def focused(n):\n"
                      "    if n.get(\"focused\"): return n.get(\"app_id\") == sys.argv[1]\n"
                      "    return any(focused(c) for c in n.get(\"nodes\", []) + n.get(\"floating_nodes\", []))\n"
                      "sys.exit(0 if focused(json.load(sys.stdin)) else 1)' " +
                      quoted(appID))
            .has_value();
    }

    // What the editor shows (GNOME, KDE: its focused text as a reader reads it; foot: what its shell wrote).
    std::optional<std::string> editorText() {
        if (desktop == "sway") {
            if (!fs::exists(file)) return std::nullopt;
            return platform::readFileContents(file).value_or("");
        }
        Tree tree(editor->pid());
        const Node* text = tree.find([](const Node& n) { return n.focused && n.role == ATSPI_ROLE_TEXT; });
        if (!text) return std::nullopt;
        return shell_session::textOf(*text);
    }

    std::optional<std::string> clipboard() { return output("timeout 10 wl-paste --no-newline 2>/dev/null"); }

    std::string log() const {
        return platform::readFileContents(home.path() / "state" / "Miravo" / "Miravo.log").value_or("");
    }

    // GNOME's question at the first paste after a start, answered as a person does: the switch, then Share.
    bool answerConsent() {
        return eventually(
            [&] {
                for (pid_t pid : sessionProcesses("xdg-desktop-portal-gnome")) {
                    // GTK 4 marks the dialog's controls visible but not showing: the window is what shows.
                    Tree tree(pid, Tree::Reading::afresh, [](const Node& window) { return window.showing; });
                    const Node* allow = tree.find([](const Node& n) {
                        return n.role == ATSPI_ROLE_CHECK_BOX && n.name == "Allow remote interaction";
                    });
                    const Node* share = tree.find([](const Node& n) {
                        return n.role == ATSPI_ROLE_PUSH_BUTTON && n.name.find("Share") != std::string::npos;
                    });
                    if (!allow || !share) continue;
                    if (!allow->checked) act(*allow);
                    std::this_thread::sleep_for(300ms);
                    return act(*share);
                }
                return false;
            },
            60s, 200ms);
    }

    struct Dictated {
        bool landed = false;
        double seconds = 0;    // from the key's release to the last character in the editor
        double accounted = 0;  // from the key's release to the application's account of the dictation
        std::string account;   // its line in the application's log; empty when none came
        std::string seen;
    };

    // The application's last word on a dictation whose key went down when its log was `from` long: the line
    // that says the text was pasted, typed or left aside, or the recording dropped. Every step before it is
    // bounded by the application itself.
    std::optional<std::string> account(std::size_t from) const {
        const auto text = log();
        auto first = std::string::npos;
        for (const char* outcome :
             {"dictation: pasted ", "dictation: typed ", "dictation: pressed ", "dictation: left on the clipboard",
              "dictation: not pasted", "dictation discarded", "dictation cancelled"}) {
            first = std::min(first, text.find(outcome, from));
        }
        if (first == std::string::npos) return std::nullopt;
        const auto end = text.find('\n', first);
        if (end == std::string::npos) return std::nullopt;
        return text.substr(first, end - first);
    }
    // The application's own bounds on a dictation after its key: the transcription's two minutes, the polish's
    // twenty seconds, the keys' and the clipboard's few seconds. On two busy cores a dictation took over 30 s.
    static constexpr auto accountBound = 150s;
    // The window has read the text when the application says so: on a busy machine it shows it seconds later.
    static constexpr auto showBound = 30s;

    enum class Gesture { hold, handsFree };

    // The key held for the speech and released (or pressed twice, and once more after the speech), and the editor
    // watched until it holds `before + said`.
    Dictated dictate(const std::string& said, bool consent, Gesture gesture = Gesture::hold) {
        {
            std::lock_guard lock(mutex);
            words = said;
        }
        const auto before = editorText().value_or("");
        const auto logged = log().size();
        auto voice = sessiontest::playIntoSource(speech, env("MIRAVO_DESKTOP_SOURCE"), "miravo-desktop-voice");
        EXPECT_TRUE(voice) << "the speech could not be played into the desktop's microphone";
        const auto front = windowInFront();
        if (gesture == Gesture::handsFree) {
            pushToTalk(true);
            std::this_thread::sleep_for(80ms);
            pushToTalk(false);
            std::this_thread::sleep_for(80ms);
            pushToTalk(true);
            std::this_thread::sleep_for(100ms);
            pushToTalk(false);
            std::this_thread::sleep_for(2500ms);
            pushToTalk(true);
            std::this_thread::sleep_for(100ms);
        } else {
            pushToTalk(true);
            std::this_thread::sleep_for(2500ms);
        }
        pushToTalk(false);
        const auto released = Clock::now();
        if (consent) {
            EXPECT_TRUE(answerConsent()) << "GNOME's remote desktop question did not come";
        }
        Dictated result;
        // The application's account first: a fixed time from the key outlasted a dictation on two busy cores, and
        // the next dictation's key then came while the application was still busy with this one.
        const auto told = eventually([&] { return account(logged).has_value(); }, accountBound, 50ms);
        result.accounted = std::chrono::duration<double>(Clock::now() - released).count();
        result.account = account(logged).value_or("");
        result.landed = eventually([&] { return editorText() == before + said; }, told ? showBound : 0s, 20ms);
        result.seconds = std::chrono::duration<double>(Clock::now() - released).count();
        result.seen = editorText().value_or("(none)");
        std::cout << "[ desktop  ] " << desktop << " " << env("MIRAVO_DESKTOP_LAYOUT") << ": " << said.size()
                  << " bytes " << (result.landed ? "delivered" : "NOT delivered") << " in " << result.seconds
                  << " s from the key's release, the application's account after " << result.accounted
                  << " s: " << (told ? "\"" + result.account + "\"" : std::string("none"))
                  << (result.landed ? "" : "; in front as the key went down: " + front) << std::endl;
        return result;
    }

    // The window the keys go to: XWayland's active one, or else a Wayland window (on sway, the one its tree
    // shows focused).
    std::string windowInFront() {
        const auto x = output(
            "timeout 10 sh -c 'w=$(xprop -root _NET_ACTIVE_WINDOW | grep -o \"0x[0-9a-f]*\"); "
            "[ -n \"$w\" ] && [ \"$w\" != 0x0 ] && xprop -id \"$w\" WM_CLASS WM_NAME' 2>/dev/null");
        if (x && !x->empty()) return "an X window: " + *x;
        if (desktop != "sway") return "a Wayland window";
        return "a Wayland window: " +
               output("timeout 10 swaymsg -t get_tree | python3 -c '\n"
                      "import json, sys\n"
                      "def focused(n):\n"
                      "    if n.get(\"focused\"): return n\n"
                      "    for c in n.get(\"nodes\", []) + n.get(\"floating_nodes\", []):\n"
                      "        f = focused(c)\n"
                      "        if f: return f\n"
                      "f = focused(json.load(sys.stdin)) or {}\n"
                      "print(f.get(\"app_id\"), f.get(\"name\"))'")
                   .value_or("(sway did not say)");
    }

    platform::testing::ScratchFolder home{"desktop", fs::path(env("HOME"))};
    platform::testing::LoopbackServer server;
    std::mutex mutex;
    std::string words;
    fs::path speech, file;
    const std::string usersClipboard = "the user's own clipboard, copied at 12:00";
    std::unique_ptr<Program> app, editor;
};

// The first dictation after a fresh start (GNOME asks for its consent then), and two after it: each lands
// exactly in the editor, and the user's clipboard is his again afterwards.
TEST_F(RealDesktop, DictationsLandInTheFocusedNativeEditorAndTheClipboardStaysTheUsers) {
    startApplication();
    openEditor();
    // The dictation's own spaces at its ends are not typed.
    const std::vector<std::string> said{"Hello from the first dictation.", "Straße, Öl und Grüße: the second!",
                                        "And a third, 3 × better."};
    for (std::size_t i = 0; i < said.size(); ++i) {
        SCOPED_TRACE("dictation " + std::to_string(i + 1));
        const auto result = dictate(said[i], desktop == "gnome" && i == 0);
        EXPECT_TRUE(result.landed) << "the editor holds " << quoted(result.seen);
        EXPECT_TRUE(eventually([&] { return clipboard() == usersClipboard; }, 5s))
            << "the clipboard holds " << quoted(clipboard().value_or("(nothing)"));
    }
}

// A long dictation with every kind of character arrives whole and exact.
TEST_F(RealDesktop, AThousandCharactersArriveExactly) {
    startApplication();
    openEditor();
    const auto text = aThousandCharacters();
    const auto result = dictate(text, desktop == "gnome");
    EXPECT_TRUE(result.landed) << "the editor holds " << quoted(result.seen);
    EXPECT_TRUE(eventually([&] { return clipboard() == usersClipboard; }, 5s))
        << "the clipboard holds " << quoted(clipboard().value_or("(nothing)"));
}

// Tap, tap: the dictation goes on with the key up, and the next press ends it; the text lands.
TEST_F(RealDesktop, ADoublePressDictatesHandsFreeUntilThePressThatEndsIt) {
    startApplication();
    openEditor();
    const auto result = dictate("Hands-free, with the key up.", desktop == "gnome", Gesture::handsFree);
    EXPECT_TRUE(result.landed) << "the editor holds " << quoted(result.seen);
    EXPECT_NE(log().find("hands-free dictation"), std::string::npos) << "the double press did not lock hands-free";
}

// Killed with the key bound (sway's bindings, GNOME's grab, KDE's shortcut session), the next start hears the key
// at once; a second copy started beside it hands over to it and quits, and leaves it the key.
TEST_F(RealDesktop, AfterACrashTheNextStartHearsTheKeyAndASecondCopyLeavesItTheKey) {
    startApplication();
    app->kill();
    startApplication();
    Program second(std::vector<std::string>{MIRAVO_APP_BINARY},
                   std::vector<std::string>{"XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                            "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                            "XDG_STATE_HOME=" + (home.path() / "state").string(),
                                            "XDG_CACHE_HOME=" + (home.path() / "cache").string()});
    EXPECT_TRUE(eventually([&] { return !second.running(); }, 30s)) << "the second copy did not hand over";
    ASSERT_TRUE(app->running());
    // The first copy shows its window for the second: the editor is brought in front after that.
    std::this_thread::sleep_for(3s);
    openEditor();
    const auto result = dictate("After the crash.", desktop == "gnome");
    EXPECT_TRUE(result.landed) << "the editor holds " << quoted(result.seen);
}

}  // namespace
