// Push-to-talk through the real KDE Plasma 5.27 session's shortcuts: KWin, kglobalaccel and the desktop's own
// portal, started by scripts/desktop-session around this program, which runs inside as the desktop's user. The
// key is bound as System Settings binds it when the user picks one, pressed and released through KWin (a second
// remote desktop session of the portal, as a keyboard of the seat), and heard by the monitor and the gesture
// the dictation controller runs on; then the application starts again and the desktop still has the key.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LorvanCore/Dictation/PushToTalkGesture.h"
#include "inject/HotkeyMonitor.h"
#include "inject/tests/BlockingMainQueue.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/GlobalShortcutsPortal.h"
#include "platform/input/PortalBus.h"
#include "platform/input/testing/FakeKeyListener.h"

using namespace LorvanInject;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Action = LorvanCore::PushToTalkGesture::Action;

namespace {

constexpr const char* remoteDesktop = "org.freedesktop.portal.RemoteDesktop";
// F10: bound to nothing on a fresh Plasma; Qt's code for it, and the Linux key code KWin is sent.
constexpr int qtF10 = 0x01000039;
constexpr std::uint32_t linuxF10 = 68;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether a program of this desktop runs under that name (as /proc says): one of this user's whose runtime
// folder is this session's, since other desktops of the user may run beside it.
bool running(const std::string& name) {
    const std::string runtime = "XDG_RUNTIME_DIR=" + env("XDG_RUNTIME_DIR");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) != 0 || status.st_uid != ::getuid()) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        if (!std::getline(comm, command) || command.rfind(name, 0) != 0) continue;
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environment, variable, '\0');)
            if (variable == runtime) return true;
    }
    return false;
}

// A keyboard of the seat through the desktop's portal (KDE asks nothing): its keys go through KWin as a
// physical keyboard's do.
class SeatKeyboard {
public:
    SeatKeyboard() {
        auto created = bus_.request(remoteDesktop, "CreateSession", nullptr,
                                    {{"session_handle_token", platform::portal::nextToken()}}, 10s);
        session_ = created.granted() ? platform::portal::stringOf(created->results, "session_handle") : "";
        if (session_.empty()) return;
        const auto path = [this](DBusMessageIter* args) { platform::portal::appendPath(args, session_); };
        auto selected = bus_.request(remoteDesktop, "SelectDevices", path, {{"types", std::uint32_t{1}}}, 10s);
        auto started = bus_.request(
            remoteDesktop, "Start",
            [&](DBusMessageIter* args) {
                path(args);
                platform::portal::appendString(args, "");
            },
            {}, 30s);
        ready_ = selected.granted() && started.granted();
    }
    // A key still down when the session ends stays down in KWin: the next press of it would be no press.
    ~SeatKeyboard() {
        for (auto code : down_) key(code, false);
    }
    SeatKeyboard(const SeatKeyboard&) = delete;
    SeatKeyboard& operator=(const SeatKeyboard&) = delete;

    bool ready() const { return ready_; }
    bool key(std::uint32_t code, bool down) {
        if (down) down_.push_back(code);
        else std::erase(down_, code);
        return bus_.call(remoteDesktop, "NotifyKeyboardKeycode", [&](DBusMessageIter* args) {
            platform::portal::appendPath(args, session_);
            platform::portal::appendOptions(args, {});
            const dbus_int32_t keycode = static_cast<dbus_int32_t>(code);
            const dbus_uint32_t state = down ? 1 : 0;
            dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &keycode);
            dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &state);
        });
    }

private:
    platform::portal::Bus bus_;
    std::string session_;
    bool ready_ = false;
    std::vector<std::uint32_t> down_;
};

// kglobalaccel, the desktop's keeper of global shortcuts, on the session bus.
class GlobalAccel {
public:
    GlobalAccel() {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        dbus_error_free(&error);
        if (connection_) dbus_connection_set_exit_on_disconnect(connection_, false);
    }
    ~GlobalAccel() {
        if (!connection_) return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    // What System Settings does when the user gives the shortcut a key.
    bool bind(const std::string& component, const std::string& action, const std::string& text, int key) {
        DBusMessage* call = dbus_message_new_method_call("org.kde.kglobalaccel", "/kglobalaccel",
                                                         "org.kde.KGlobalAccel", "setForeignShortcut");
        DBusMessageIter args, names, keys;
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &names);
        for (const std::string& name : {component, action, component, text}) {
            const char* s = name.c_str();
            dbus_message_iter_append_basic(&names, DBUS_TYPE_STRING, &s);
        }
        dbus_message_iter_close_container(&args, &names);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "i", &keys);
        const dbus_int32_t value = key;
        dbus_message_iter_append_basic(&keys, DBUS_TYPE_INT32, &value);
        dbus_message_iter_close_container(&args, &keys);
        return send(call) != nullptr;
    }
    // The object paths of its components ("/component/Miravo").
    std::vector<std::string> components() {
        DBusMessage* call = dbus_message_new_method_call("org.kde.kglobalaccel", "/kglobalaccel",
                                                         "org.kde.KGlobalAccel", "allComponents");
        std::vector<std::string> out;
        auto reply = send(call);
        if (!reply || !dbus_message_has_signature(reply.get(), "ao")) return out;
        DBusMessageIter args, list;
        dbus_message_iter_init(reply.get(), &args);
        dbus_message_iter_recurse(&args, &list);
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_OBJECT_PATH; dbus_message_iter_next(&list)) {
            const char* path = nullptr;
            dbus_message_iter_get_basic(&list, &path);
            out.emplace_back(path);
        }
        return out;
    }

private:
    platform::portal::Message send(DBusMessage* call) {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 5000, &error);
        dbus_message_unref(call);
        dbus_error_free(&error);
        if (reply && dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            dbus_message_unref(reply);
            return nullptr;
        }
        return platform::portal::Message(reply);
    }
    DBusConnection* connection_ = nullptr;
};

// One start of the application's push-to-talk: the desktop's shortcut in front of a keyboard listener, and
// the gesture the dictation controller feeds.
struct PushToTalk {
    explicit PushToTalk(LorvanInject::testing::BlockingMainQueue& main)
        : main(main),
          monitor(HotkeyTrigger::rightOption, std::make_shared<platform::GlobalShortcutsKeyListener>(), main.queue(),
                  platform::TimerService::system(), platform::MonotonicClock::system(),
                  std::make_shared<platform::testing::FakeKeyListener>()) {
        monitor.onPress = [this](std::chrono::nanoseconds at) { heard(gesture.press(seconds(at))); };
        monitor.onRelease = [this](std::chrono::nanoseconds at) { heard(gesture.release(seconds(at))); };
        monitor.onDesktopEnded = [this](const std::string& reason) { ended = reason; };
        monitor.start();
    }
    // A key held at the stop ends with a release queued for the main thread, which reaches this object.
    ~PushToTalk() {
        monitor.stop();
        main.drain();
    }
    static double seconds(std::chrono::nanoseconds at) { return std::chrono::duration<double>(at).count(); }
    void heard(Action action) {
        actions.push_back(action);
        times.push_back(Clock::now());
    }

    LorvanInject::testing::BlockingMainQueue& main;
    LorvanCore::PushToTalkGesture gesture;
    HotkeyMonitor monitor;
    std::vector<Action> actions;
    std::vector<Clock::time_point> times;
    std::string ended;
};

class DesktopShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE((":" + env("XDG_CURRENT_DESKTOP") + ":").find(":KDE:"), std::string::npos)
            << "runs inside a KDE Plasma session: scripts/desktop-session test kde " << "InjectDesktopTests";
        ASSERT_FALSE(env("WAYLAND_DISPLAY").empty()) << "no Wayland display: not inside the desktop";
        setenv("XDG_STATE_HOME", scratch.path().c_str(), 1);
        ASSERT_TRUE(keyboard.ready()) << "the desktop's portal gave no keyboard of the seat";
        // A run that died with the key down left it down.
        keyboard.key(linuxF10, false);
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    // The key held for `hold` through KWin; the times from each key event to what the gesture decided.
    void press(PushToTalk& ptt, std::chrono::milliseconds hold, std::vector<double>& latencies) {
        const auto before = ptt.actions.size();
        const auto down = Clock::now();
        ASSERT_TRUE(keyboard.key(linuxF10, true));
        ASSERT_TRUE(main.runUntil([&] { return ptt.actions.size() > before; }, 5s)) << "the press was not heard";
        main.runUntil([] { return false; }, hold);
        const auto up = Clock::now();
        ASSERT_TRUE(keyboard.key(linuxF10, false));
        ASSERT_TRUE(main.runUntil([&] { return ptt.actions.size() > before + 1; }, 5s)) << "the release was not heard";
        latencies.push_back(std::chrono::duration<double, std::milli>(ptt.times[before] - down).count());
        latencies.push_back(std::chrono::duration<double, std::milli>(ptt.times[before + 1] - up).count());
    }

    // The desktop's user may not write into the build tree.
    platform::testing::ScratchFolder scratch{"desktop-shortcut", std::filesystem::path(env("HOME")) / ".cache"};
    LorvanInject::testing::BlockingMainQueue main;
    SeatKeyboard keyboard;
    GlobalAccel accel;
};

TEST_F(DesktopShortcut, TheBoundKeyStartsAndEndsADictationAndARestartKeepsIt) {
    std::vector<double> latencies;
    {
        PushToTalk ptt(main);
        ASSERT_TRUE(main.runUntil([&] { return !ptt.monitor.keyInForce().asking || !ptt.ended.empty(); }, 30s));
        ASSERT_EQ(ptt.ended, "");
        auto key = ptt.monitor.keyInForce();
        EXPECT_TRUE(key.desktopChooses);
        main.runUntil([] { return false; }, 2s);
        EXPECT_FALSE(running("systemsettings")) << "the desktop's settings opened by themselves";
        if (key.name != "F10") {
            // The user gives the shortcut a key in System Settings; the window hears of it at once.
            ASSERT_TRUE(accel.bind(platform::GlobalShortcutsKeyListener::sessionToken,
                                   platform::GlobalShortcutsKeyListener::shortcutID,
                                   platform::GlobalShortcutsKeyListener::description, qtF10));
            ASSERT_TRUE(main.runUntil([&] { return ptt.monitor.keyInForce().name == "F10"; }, 10s))
                << "the desktop said nothing of the new key: " << ptt.monitor.keyInForce().name;
        }
        press(ptt, 1s, latencies);
        EXPECT_EQ(ptt.actions, (std::vector<Action>{Action::start, Action::finish}));
    }
    // An application that starts again has ended first: its connection is closed, and the desktop's session
    // with it, before the new one asks (KDE drops the key of a session that closes after a newer one bound it).
    main.runUntil([] { return false; }, 1s);
    // The application starts again: the desktop has the key under the same group, and nothing else.
    PushToTalk again(main);
    ASSERT_TRUE(main.runUntil([&] { return !again.monitor.keyInForce().asking || !again.ended.empty(); }, 30s));
    EXPECT_EQ(again.monitor.keyInForce().name, "F10") << "the key chosen in the desktop was lost";
    press(again, 1s, latencies);
    EXPECT_EQ(again.actions, (std::vector<Action>{Action::start, Action::finish}));
    // One group, under the same name at every start; none named after a process.
    bool ours = false;
    for (const auto& component : accel.components()) {
        const auto name = component.substr(component.rfind('/') + 1);
        ours = ours || name == platform::GlobalShortcutsKeyListener::sessionToken;
        EXPECT_FALSE(name.size() > 6 && name.rfind("miravo", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[6])))
            << "a group named after a process: " << name;
    }
    EXPECT_TRUE(ours);
    std::printf("press to dictation start, release to its end, first start then again (ms):");
    for (double ms : latencies) std::printf(" %.1f", ms);
    std::printf("\n");
}

}  // namespace
