#include "platform/input/ShellExtensionKeyListener.h"

#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/input/ListenerRun.h"
#include "platform/input/ShellBus.h"

namespace platform {

namespace {

using namespace std::chrono_literals;
constexpr auto watchWait = 2s;
// How often the listener's thread looks up from the bus to see whether it was stopped.
constexpr auto pumpStep = 100ms;
// How often the extension is asked again while GNOME has it switched off for the lock screen.
constexpr auto resumeStep = 1s;
// A step, and the Unwatch it sends as it ends.
constexpr auto earlierRunWait = 2s;
constexpr const char* errorPrefix = "app.miravo.Miravo.PushToTalk.Error.";

bool isGnome() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop && (":" + std::string(desktop) + ":").find(":GNOME:") != std::string::npos;
}

void appendCode(DBusMessageIter* args, std::uint32_t code) {
    const dbus_uint32_t value = code;
    dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &value);
}

}  // namespace

struct ShellExtensionKeyListener::Run : ListenerRun {
    std::uint32_t watched = 0;
    bool switchOn = false;
    // The run before this one, which lets the key go first: the extension watches for one program at a time,
    // and this run's connection is another.
    std::shared_ptr<Run> previous;
};

namespace {

using ShellRun = ShellExtensionKeyListener::Run;

// Why Watch failed, in GNOME's words.
std::string refusal(const shell::Bus& bus, const shell::Bus::Reply& reply) {
    const std::string name = reply.error;
    if (name.rfind(errorPrefix, 0) == 0) {
        const auto kind = name.substr(std::string(errorPrefix).size());
        if (kind == "Taken") return "GNOME uses the key for another shortcut";
        if (kind == "Busy") return "another program watches the key through Miravo's GNOME Shell extension";
        return reply.errorMessage.empty() ? "Miravo's GNOME Shell extension refused the key" : reply.errorMessage;
    }
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT) return "GNOME Shell did not answer within 2 s";
    const auto status = shell::status(bus);
    if (status.state == shell::State::running) return "Miravo's GNOME Shell extension did not take the key";
    return shell::explanation(status);
}

void serveShell(ShellRun& run) {
    if (run.previous) {
        run.previous->waitDone(earlierRunWait, run.stopping);
        run.previous.reset();
    }
    if (run.stopping) return;
    const shell::Bus bus;
    if (!bus.connected()) return run.end("the session bus does not answer", true);
    if (run.switchOn) shell::switchOn(bus);
    const std::string owner = bus.shellOwner();
    if (owner.empty()) return run.end("GNOME Shell does not answer on the session bus", false);
    // Listening before the key is watched: a press at once is not missed.
    bus.listen();
    const auto watch = [&] {
        return bus.call(
            shell::objectPath, shell::interfaceName, "Watch",
            [&](DBusMessageIter* args) { appendCode(args, run.watched); }, watchWait);
    };
    auto watched = watch();
    if (!watched) return run.end(refusal(bus, watched), true);
    // Whether the extension said the key went down and not yet up.
    bool down = false;
    // Until the extension is back after the screen was locked; since then.
    std::optional<std::chrono::steady_clock::time_point> suspended;
    while (!run.stopping) {
        if (suspended && std::chrono::steady_clock::now() - *suspended >= resumeStep) {
            watched = watch();
            if (watched) {
                suspended.reset();
            } else if (watched.error.rfind(errorPrefix, 0) == 0) {
                return run.end(refusal(bus, watched), true);
            } else {
                suspended = std::chrono::steady_clock::now();
            }
        }
        if (!bus.pump(pumpStep)) return run.lose("the session bus closed");
        while (auto message = bus.next()) {
            DBusMessage* m = message.get();
            if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL) continue;
            if (dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged")) {
                const char *name = nullptr, *from = nullptr, *to = nullptr;
                if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &from,
                                           DBUS_TYPE_STRING, &to, DBUS_TYPE_INVALID))
                    continue;
                const char* sender = dbus_message_get_sender(m);
                if (!sender || std::string(sender) != "org.freedesktop.DBus" || std::string(name) != shell::busName)
                    continue;
                if (std::string(to) != owner) return run.lose("GNOME Shell restarted");
                continue;
            }
            // Only the shell's own connection speaks for the extension: anyone may send us a signal.
            const char* sender = dbus_message_get_sender(m);
            const char* path = dbus_message_get_path(m);
            if (!sender || owner != sender || !path || std::string(path) != shell::objectPath) continue;
            if (dbus_message_is_signal(m, shell::interfaceName, "Pressed")) {
                down = true;
                run.event(KeyEvent::Kind::press, run.watched);
            } else if (dbus_message_is_signal(m, shell::interfaceName, "Released")) {
                down = false;
                run.event(KeyEvent::Kind::release, run.watched);
            } else if (dbus_message_is_signal(m, shell::interfaceName, "Suspended")) {
                // GNOME switches its extensions off while the screen is locked: the key is watched again when it
                // is back, with nothing to tell the user.
                if (down) run.event(KeyEvent::Kind::release, run.watched);
                down = false;
                suspended = std::chrono::steady_clock::now();
            } else if (dbus_message_is_signal(m, shell::interfaceName, "Typing")) {
                // Which key it was the extension never says: a key that no keyboard has stands for it.
                run.event(KeyEvent::Kind::press, 0);
                run.event(KeyEvent::Kind::release, 0);
            } else if (dbus_message_is_signal(m, shell::interfaceName, "Ended")) {
                const char* reason = nullptr;
                if (!dbus_message_has_signature(m, "s") ||
                    !dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID))
                    continue;
                return run.end(reason, true);
            }
        }
    }
    // Closing the connection is what makes the shell let the key go; Unwatch says so at once.
    bus.call(shell::objectPath, shell::interfaceName, "Unwatch", nullptr, 500ms);
}

}  // namespace

ShellExtensionKeyListener::ShellExtensionKeyListener() = default;

ShellExtensionKeyListener::~ShellExtensionKeyListener() {
    stop();
}

bool ShellExtensionKeyListener::isAvailable() const {
    return isGnome();
}

bool ShellExtensionKeyListener::reports(std::uint32_t code) const {
    return code == keycode::rightControl || code == keycode::rightAlt || code == keycode::rightMeta;
}

std::string ShellExtensionKeyListener::unheardReason(std::uint32_t code) const {
    if (!reports(code)) return "GNOME Shell lets Miravo take only a right-hand modifier";
    const shell::Bus bus;
    auto reply = bus.call(
        shell::objectPath, shell::interfaceName, "Check", [&](DBusMessageIter* args) { appendCode(args, code); },
        500ms);
    const char* reason = nullptr;
    if (!reply || !dbus_message_get_args(reply.message.get(), nullptr, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID))
        return {};  // Not running: start() says why.
    return reason ? reason : "";
}

void ShellExtensionKeyListener::start(Handlers handlers) {
    stop();
    auto run = std::make_shared<Run>();
    run->handlers = std::move(handlers);
    run->watched = watched_.load();
    run->switchOn = switchOn_.exchange(false);
    {
        std::lock_guard lock(mutex_);
        run->previous = std::move(last_);
        run_ = run;
        last_ = run;
    }
    std::thread([run] {
        serveShell(*run);
        run->finish();
    }).detach();
}

void ShellExtensionKeyListener::stop() {
    stopRun(mutex_, run_);
}

}  // namespace platform
