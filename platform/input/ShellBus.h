#pragma once
#include <dbus/dbus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/input/PortalBus.h"
#include "platform/input/ShellExtension.h"

namespace platform::shell {

using Message = portal::Message;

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

// What the shell says of the extension (and the folders, where it knows nothing of it). Bounded waits.
ExtensionStatus status(const Bus& bus);
// Switches it on: through the shell where it knows the extension; where it does not, the user's copy is
// written (the package's is used where there is one) and switched on for the next login. The status after.
ExtensionStatus switchOn(const Bus& bus);

}  // namespace platform::shell
