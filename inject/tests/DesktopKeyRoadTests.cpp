// Push-to-talk over a native Wayland window of the real sway 1.7 and GNOME Shell 43 sessions, for a user outside
// the input group: sway's own key bindings, and Miravo's GNOME Shell extension, installed before the shell
// started as a package installed before login is. scripts/desktop-session starts the desktop around this
// program, which runs inside as the desktop's user; the keys go through the seat's keyboard to foot in front,
// as a keyboard's keys go, and foot writes what it gets into a file. The monitor and the gesture are the ones the
// dictation controller runs on.
#include <gtest/gtest.h>
#include <poll.h>
#include <fcntl.h>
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LorvanCore/Dictation/PushToTalkGesture.h"
#include "inject/HotkeyMonitor.h"
#include "inject/tests/BlockingMainQueue.h"
#include "platform/desktop/SwayIpc.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/KeyListener.h"
#include "platform/input/ShellBus.h"

using namespace LorvanInject;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Action = LorvanCore::PushToTalkGesture::Action;
using platform::KeySource;

extern char** environ;

// Named, not anonymous: this file shares a unity unit with the KDE shortcut's tests.
namespace desktop_key_road {

namespace fs = std::filesystem;
constexpr std::uint32_t rightAlt = platform::keycode::rightAlt;
constexpr std::uint32_t q = 16;
constexpr std::uint32_t z = 44;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The seat's keyboard (scripts/desktop-session's FIFO): Linux key codes, as a keyboard sends them.
void key(const std::string& line) {
    std::ofstream(env("MIRAVO_DESKTOP_KEYS")) << line << "\n";
}
void down(std::uint32_t code) {
    key("down:" + std::to_string(code));
}
void up(std::uint32_t code) {
    key("up:" + std::to_string(code));
}

// foot in front, its shell writing every byte it gets into a file.
class Foot {
public:
    explicit Foot(const fs::path& file) : file_(file) {
        std::ofstream(file).close();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("foot", "foot", "--app-id=miravo-key-road", "sh", "-c",
                     ("stty -icanon -echo; exec cat > '" + file.string() + "'").c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~Foot() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // In front once a key typed on the seat reaches it.
    bool inFront() {
        return eventually(
            [&] {
                key("tap:" + std::to_string(z));
                return eventually([&] { return !text().empty(); }, 500ms);
            },
            30s);
    }
    std::string text() const { return platform::readFileContents(file_).value_or(""); }

private:
    fs::path file_;
    pid_t pid_ = -1;
};

// One start of the application's push-to-talk as the session makes it, and the gesture the controller feeds,
// which a key typed with the key held cancels, as the controller does.
struct PushToTalk {
    explicit PushToTalk(LorvanInject::testing::BlockingMainQueue& main) : main(main), monitor(make(main)) {
        monitor.onPress = [this](std::chrono::nanoseconds at) { heard(gesture.press(seconds(at))); };
        monitor.onRelease = [this](std::chrono::nanoseconds at) { heard(gesture.release(seconds(at))); };
        monitor.onTyping = [this] {
            ++typing;
            gesture.reset();
        };
        monitor.onDesktopEnded = [this](const std::string& reason) { ended.push_back(reason); };
        monitor.start();
    }
    ~PushToTalk() {
        monitor.stop();
        main.drain();
    }
    static HotkeyMonitor make(LorvanInject::testing::BlockingMainQueue& main) {
        auto listeners = platform::makeSessionKeyListeners();
        return HotkeyMonitor(HotkeyTrigger::rightOption, listeners.primary, main.queue(), platform::TimerService::system(),
                             platform::MonotonicClock::system(), listeners.fallback);
    }
    static double seconds(std::chrono::nanoseconds at) { return std::chrono::duration<double>(at).count(); }
    void heard(Action action) {
        actions.push_back(action);
        times.push_back(Clock::now());
    }
    std::optional<KeySource> source() const { return monitor.keyInForce().source; }

    LorvanInject::testing::BlockingMainQueue& main;
    LorvanCore::PushToTalkGesture gesture;
    HotkeyMonitor monitor;
    std::vector<Action> actions;
    std::vector<Clock::time_point> times;
    int typing = 0;
    std::vector<std::string> ended;
};

// sway's runs of bindings as another client of its socket hears them: whether one of ours ran.
class SwayRuns {
public:
    SwayRuns() : ipc_(platform::SwayIpc::sessionSocket()) { subscribed_ = ipc_.subscribe({"binding"}, 2s); }
    bool subscribed() const { return subscribed_; }
    // The commands that ran within `wait`.
    std::vector<std::string> within(std::chrono::milliseconds wait) {
        std::vector<std::string> out;
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            auto event = ipc_.nextEvent(50ms);
            if (!event) continue;
            const auto json = nlohmann::json::parse(event->payload, nullptr, false);
            if (json.is_object() && json.contains("binding")) out.push_back(json["binding"].value("command", ""));
        }
        return out;
    }
    void run(const std::string& command) { ipc_.request(platform::SwayIpc::Request::runCommand, command, 2s); }

private:
    platform::SwayIpc ipc_;
    bool subscribed_ = false;
};

bool ours(const std::vector<std::string>& commands) {
    return std::any_of(commands.begin(), commands.end(),
                       [](const std::string& c) { return c.rfind("nop miravo-push-to-talk", 0) == 0; });
}

// Another copy of the application's push-to-talk, in a process of its own (fixtures/push_to_talk_copy.cpp): its
// line says whether it was armed or why the desktop's road ended for it.
class OtherCopy {
public:
    OtherCopy() {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        const std::string program = PUSH_TO_TALK_COPY;
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        fd_ = pipeFds[0];
    }
    ~OtherCopy() {
        kill();
        if (fd_ >= 0) ::close(fd_);
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    // Its line, within `wait`.
    std::string line(std::chrono::milliseconds wait) {
        std::string out;
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline && out.find('\n') == std::string::npos) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) continue;
            char buffer[256];
            const auto n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // As a crash ends it: nothing of it runs after, nothing is cleaned up.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

class DesktopKeyRoad : public ::testing::Test {
protected:
    const std::string desktop = env("MIRAVO_DESKTOP");
    const KeySource road = desktop == "gnome" ? KeySource::shellExtension : KeySource::swayBindings;

    void SetUp() override {
        ASSERT_TRUE(desktop == "sway" || desktop == "gnome")
            << "runs inside scripts/desktop-session test sway|gnome (see inject/tests/CMakeLists.txt)";
        setenv("XDG_STATE_HOME", scratch.path().c_str(), 1);
        // A run that died with the key down left it down.
        up(rightAlt);
        foot = std::make_unique<Foot>(scratch.path() / "typed");
        ASSERT_TRUE(foot->inFront()) << "foot did not get the seat's keys";
    }
    void TearDown() override {
        foot.reset();
        unsetenv("XDG_STATE_HOME");
    }

    // The road in force: GNOME's extension is installed but not switched on at the first start, and the user
    // switches it on where Miravo asks.
    void armed(PushToTalk& ptt) {
        const platform::shell::Bus bus;
        if (desktop == "gnome" && platform::shell::status(bus).state != platform::shell::State::running) {
            ASSERT_TRUE(main.runUntil([&] { return !ptt.ended.empty(); }, 30s)) << "the extension did not answer";
            EXPECT_EQ(ptt.ended.front(), "Miravo's GNOME Shell extension is switched off");
            EXPECT_TRUE(ptt.monitor.canAskDesktop());
            ptt.monitor.askDesktop();
        }
        ASSERT_EQ(ptt.source(), road);
        bound(ptt, "at the start");
    }

    // The road binds the key on its own thread, which a loaded machine runs late: after a second left alone
    // (sway 1.7 died when the key was tapped while a start cleared a dead copy's bindings), tapped until a tap
    // is heard, past the double press it could begin, then forgotten.
    void bound(PushToTalk& ptt, const char* when) {
        settle(1s);
        const auto before = ptt.actions.size();
        const auto deadline = Clock::now() + 20s;
        while (ptt.actions.size() == before && Clock::now() < deadline) {
            down(rightAlt);
            main.runUntil([&] { return ptt.actions.size() > before; }, 300ms);
            up(rightAlt);
            settle(200ms);
        }
        ASSERT_GT(ptt.actions.size(), before) << "the key was not heard " << when << " within 20 s";
        settle(1s);
        ptt.gesture.reset();
        ptt.actions.resize(before);
        ptt.times.resize(before);
    }

    // The key held for `hold`; the times from each key event to what the gesture decided.
    void hold(PushToTalk& ptt, std::chrono::milliseconds held, std::vector<double>* latencies = nullptr) {
        const auto before = ptt.actions.size();
        const auto pressed = Clock::now();
        down(rightAlt);
        ASSERT_TRUE(main.runUntil([&] { return ptt.actions.size() > before; }, 5s)) << "the press was not heard";
        main.runUntil([] { return false; }, held);
        const auto released = Clock::now();
        up(rightAlt);
        ASSERT_TRUE(main.runUntil([&] { return ptt.actions.size() > before + 1; }, 5s)) << "the release was not heard";
        if (!latencies) return;
        latencies->push_back(std::chrono::duration<double, std::milli>(ptt.times[before] - pressed).count());
        latencies->push_back(std::chrono::duration<double, std::milli>(ptt.times[before + 1] - released).count());
    }

    // GNOME lets the key go once the listener's thread has said so, within its step: what the extension says of
    // the key then ("" where it is free to take).
    std::string keyLetGo() {
        std::string reason = "(no answer)";
        eventually(
            [&] {
                const platform::shell::Bus bus;
                auto check = bus.call(
                    platform::shell::objectPath, platform::shell::interfaceName, "Check",
                    [](DBusMessageIter* args) {
                        const dbus_uint32_t code = rightAlt;
                        dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &code);
                    },
                    2s);
                const char* text = nullptr;
                if (check && dbus_message_get_args(check.message.get(), nullptr, DBUS_TYPE_STRING, &text,
                                                   DBUS_TYPE_INVALID))
                    reason = text;
                return reason.empty();
            },
            2s);
        return reason;
    }

    void settle(std::chrono::milliseconds time = 300ms) {
        main.runUntil([] { return false; }, time);
    }

    platform::testing::ScratchFolder scratch{"desktop-key-road", fs::path(env("HOME")) / ".cache"};
    LorvanInject::testing::BlockingMainQueue main;
    std::unique_ptr<Foot> foot;
};

TEST_F(DesktopKeyRoad, TheKeyHeldOverANativeWindowDictatesAndADoublePressGoesHandsFree) {
    PushToTalk ptt(main);
    armed(ptt);
    std::vector<double> latencies;
    hold(ptt, 1s, &latencies);
    EXPECT_EQ(ptt.actions, (std::vector<Action>{Action::start, Action::finish}));
    ptt.actions.clear();
    // Tap, tap: hands-free; a press ends it.
    down(rightAlt);
    settle(80ms);
    up(rightAlt);
    settle(80ms);
    down(rightAlt);
    settle(150ms);
    up(rightAlt);
    settle(600ms);
    down(rightAlt);
    settle(150ms);
    up(rightAlt);
    ASSERT_TRUE(main.runUntil([&] { return ptt.actions.size() >= 6; }, 5s));
    EXPECT_EQ(ptt.actions,
              (std::vector<Action>{Action::start, Action::none, Action::lock, Action::none, Action::finish, Action::none}));
    EXPECT_EQ(ptt.typing, 0);
    EXPECT_TRUE(ptt.ended.size() <= 1);
    std::printf("press to dictation start, release to its end (ms): %.1f %.1f\n", latencies[0], latencies[1]);
}

// AltGr+Q: the window gets "@" (German layout), the dictation is cancelled as typing, and the next hold is a
// hold, not a key still down.
TEST_F(DesktopKeyRoad, AKeyTypedWithTheKeyHeldIsTypingTheWindowStillGetsItAndTheNextHoldIsAHold) {
    PushToTalk ptt(main);
    armed(ptt);
    const auto before = foot->text().size();
    down(rightAlt);
    settle(300ms);
    key("tap:" + std::to_string(q));
    settle(200ms);
    up(rightAlt);
    settle(500ms);
    EXPECT_EQ(ptt.typing, 1);
    EXPECT_EQ(ptt.actions, (std::vector<Action>{Action::start, Action::none}));
    const auto typed = foot->text().substr(before);
    EXPECT_EQ(typed, std::string(env("MIRAVO_DESKTOP_LAYOUT") == "de" ? "@" : "\x1bq")) << "the window did not get the key";
    ptt.actions.clear();
    hold(ptt, 500ms);
    EXPECT_EQ(ptt.actions, (std::vector<Action>{Action::start, Action::finish}));
    EXPECT_EQ(ptt.typing, 1);
    // Shift pressed and let go of with the key held is typing too, as every other key is; and the key is not
    // left down by it either.
    ptt.actions.clear();
    down(rightAlt);
    settle(400ms);
    down(42);
    settle(50ms);
    up(42);
    settle(50ms);
    up(rightAlt);
    settle(500ms);
    EXPECT_EQ(ptt.typing, 2);
    ptt.actions.clear();
    hold(ptt, 500ms);
    EXPECT_EQ(ptt.actions, (std::vector<Action>{Action::start, Action::finish}));
}

// A copy killed with the key bound leaves nothing in the next one's way, and nothing bound once that one stops;
// a second copy beside the first leaves the first's key alone and says why it cannot have it.
TEST_F(DesktopKeyRoad, ACopyThatDiesLeavesTheKeyToTheNextAndASecondCopyLeavesTheFirstsAlone) {
    {
        PushToTalk first(main);
        armed(first);
    }
    if (desktop == "gnome") {
        ASSERT_EQ(keyLetGo(), "");
    }
    OtherCopy dead;
    ASSERT_EQ(dead.line(10s), "armed");
    dead.kill();
    std::optional<SwayRuns> runs;
    if (desktop == "sway") {
        runs.emplace();
        ASSERT_TRUE(runs->subscribed());
        down(rightAlt);
        up(rightAlt);
        EXPECT_TRUE(ours(runs->within(500ms))) << "the dead copy's binding was not left, so this tests nothing";
    }
    {
        PushToTalk next(main);
        bound(next, "by the next copy");
        hold(next, 500ms);
        EXPECT_EQ(next.actions, (std::vector<Action>{Action::start, Action::finish}));
        EXPECT_TRUE(next.ended.empty()) << (next.ended.empty() ? "" : next.ended.front());

        OtherCopy second;
        EXPECT_EQ(second.line(15s),
                  desktop == "sway" ? "ended: another copy of Miravo holds the key's bindings in sway"
                                    : "unheard: Right Alt cannot be heard here: another program watches the key "
                                      "through Miravo's GNOME Shell extension. Choose another push-to-talk key under "
                                      "Settings → Dictation.");
        second.kill();
        next.actions.clear();
        hold(next, 500ms);
        EXPECT_EQ(next.actions, (std::vector<Action>{Action::start, Action::finish})) << "the second copy took the key";
    }
    // Stopped: nothing of ours is bound, and the key is GNOME's to give again.
    if (runs) {
        // What ran while the copies held the key is not what is left.
        runs->within(300ms);
        down(rightAlt);
        up(rightAlt);
        EXPECT_FALSE(ours(runs->within(500ms))) << "a binding was left behind";
    } else {
        const auto reason = keyLetGo();
        EXPECT_EQ(reason, "") << "the key is still grabbed";
    }
}

// The desktop takes the road away (another program binds the key in sway; the user switches the extension off in
// GNOME): the fallback listens, the reason is said once, the other program's binding stays; asked again, the road
// comes back. A reload of sway's configuration, which drops every binding made at run time, is no such end.
TEST_F(DesktopKeyRoad, WhenTheDesktopTakesTheRoadAwayTheFallbackListensAndTheReasonIsSaidOnce) {
    PushToTalk ptt(main);
    armed(ptt);
    if (desktop == "sway") {
        SwayRuns runs;
        runs.run("reload");
        bound(ptt, "after a reload");
        hold(ptt, 500ms);
        EXPECT_EQ(ptt.actions, (std::vector<Action>{Action::start, Action::finish})) << "not heard after a reload";
        runs.run("bindcode 108 exec true");
        down(rightAlt);
        up(rightAlt);
        ASSERT_TRUE(main.runUntil([&] { return !ptt.ended.empty(); }, 5s));
        EXPECT_EQ(ptt.ended, (std::vector<std::string>{"another program took the key's binding in sway (exec true)"}));
        EXPECT_EQ(ptt.source(), KeySource::xInput);
        down(rightAlt);
        up(rightAlt);
        const auto after = runs.within(500ms);
        EXPECT_NE(std::find(after.begin(), after.end(), "exec true"), after.end()) << "the other program's binding went";
        runs.run("unbindcode 108");
    } else {
        ASSERT_EQ(std::system("gnome-extensions disable push-to-talk@miravo.app"), 0);
        ASSERT_TRUE(main.runUntil([&] { return !ptt.ended.empty(); }, 5s));
        EXPECT_EQ(ptt.ended, (std::vector<std::string>{"Miravo's GNOME Shell extension was switched off"}));
        EXPECT_EQ(ptt.source(), KeySource::xInput);
    }
    ASSERT_TRUE(ptt.monitor.canAskDesktop());
    ptt.monitor.askDesktop();
    ASSERT_TRUE(main.runUntil([&] { return ptt.source() == road; }, 5s));
    bound(ptt, "once asked again");
    ptt.actions.clear();
    hold(ptt, 500ms);
    EXPECT_EQ(ptt.actions, (std::vector<Action>{Action::start, Action::finish}));
    EXPECT_EQ(ptt.ended.size(), 1u);
}

}  // namespace desktop_key_road
