#pragma once
#include <dbus/dbus.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::shell {

// Miravo's GNOME Shell extension (platform/input/gnome-shell): what hears the push-to-talk key over any window
// of GNOME, where the desktop gives no other program a key of another's window. The package installs it for
// every user (/usr/share/gnome-shell/extensions); a build tree installs it for the user who says yes. GNOME
// loads an extension only when the shell starts, so one installed during a session runs after the next login.

inline constexpr const char* uuid = "push-to-talk@miravo.app";
inline constexpr const char* busName = "org.gnome.Shell";
inline constexpr const char* objectPath = "/app/miravo/Miravo/PushToTalk";
inline constexpr const char* interfaceName = "app.miravo.Miravo.PushToTalk";

struct MessageDeleter {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// A private connection to the session bus for talking to GNOME Shell: its answers, and its signals only. Used
// by one thread at a time.
class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const { return connection_ != nullptr; }
    // The unique name of org.gnome.Shell's owner; empty when no shell is on the bus.
    std::string shellOwner() const;
    // A method call's outcome: its reply, or the error's name and message ("…Error.UnknownObject"; a wait
    // that ended is org.freedesktop.DBus.Error.NoReply).
    struct Reply {
        Message message;
        std::string error;
        std::string errorMessage;
        explicit operator bool() const { return message != nullptr; }
    };
    // A method call to the shell, waiting up to `wait`; `append` adds the arguments.
    Reply call(const char* path, const char* interface, const char* method,
               const std::function<void(DBusMessageIter*)>& append, std::chrono::milliseconds wait) const;
    // Signals of the extension's object and of the shell's name changing owner are read from now on.
    void listen() const;
    // Reads and writes for up to `wait`; false once the connection closed.
    bool pump(std::chrono::milliseconds wait) const;
    // The next message read, if any.
    Message next() const;

private:
    DBusConnection* connection_ = nullptr;
};

enum class State {
    // The shell runs it and it answers.
    running,
    // No GNOME Shell on the session bus.
    noShell,
    // Not in any folder the shell reads.
    notInstalled,
    // Installed after the shell started (or switched on for the next login): a new login runs it.
    needsLogin,
    // Installed and known to the shell, but switched off.
    switchedOff,
    // The user switched off every extension in GNOME's Extensions app.
    extensionsOff,
    // The shell could not start it, or its GNOME is one the extension is not made for.
    failed,
};

struct ExtensionStatus {
    State state = State::noShell;
    // The shell's own error for `failed`.
    std::string detail;
};

// What the shell says of the extension (and the folders, where it knows nothing of it). Bounded waits.
ExtensionStatus status(const Bus& bus);
// The status in the words of GNOME, as the end of a sentence after "push-to-talk": "Miravo's GNOME Shell
// extension is switched off (…)".
std::string explanation(const ExtensionStatus& status);
// Switches it on: through the shell where it knows the extension; where it does not, the user's copy is
// written (the package's is used where there is one) and switched on for the next login. The status after.
ExtensionStatus switchOn(const Bus& bus);

// The folders GNOME Shell reads extensions from that hold ours: the user's, then the system's.
std::vector<std::filesystem::path> installedFolders();
// The user's own copy ($XDG_DATA_HOME/gnome-shell/extensions/<uuid>), from the files built into Miravo.
// Throws PlatformError.
void installForUser();

}  // namespace platform::shell
