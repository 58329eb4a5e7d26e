#pragma once
#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::portal {

// The desktop portal's calls over libdbus, blocking, for the input roads: a call that asks replies with a
// request object whose Response signal carries the answer. Only the portal's own connection is listened to,
// and every message is read only after its signature was checked: anyone on the session bus can send us a
// signal, with any path and any arguments.

// A global shortcut as the portal lists it: its id and its texts (description, preferred_trigger,
// trigger_description).
struct Shortcut {
    std::string id;
    std::map<std::string, std::string> texts;
    bool operator==(const Shortcut&) const = default;
};
using Shortcuts = std::vector<Shortcut>;

using Value = std::variant<std::string, std::uint32_t, Shortcuts>;
using Options = std::map<std::string, Value>;

struct Answer {
    // 0 granted, 1 refused by the user, 2 otherwise ended.
    std::uint32_t code = 2;
    Options results;
};

// What came of a request: the desktop's answer, or why there is none.
struct Outcome {
    std::optional<Answer> answer;
    // "no answer within 10 s", "the portal's answer to CreateSession had the signature ua{ss}"
    std::string failure;

    explicit operator bool() const { return answer.has_value(); }
    const Answer* operator->() const { return &*answer; }
    bool granted() const { return answer && answer->code == 0; }
};

struct MessageDeleter {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;
// Appends a call's arguments that come before its options.
using Arguments = std::function<void(DBusMessageIter*)>;

inline constexpr const char* name = "org.freedesktop.portal.Desktop";
inline constexpr const char* path = "/org/freedesktop/portal/desktop";

// Each entry of an a{sv} whose signature was checked: its key, and an iterator into its variant.
void forEachEntry(DBusMessageIter* dict, const std::function<void(const char* key, DBusMessageIter* value)>& visit);
void appendOptions(DBusMessageIter* args, const Options& options);
void appendShortcuts(DBusMessageIter* args, const Shortcuts& shortcuts);
void appendPath(DBusMessageIter* args, const std::string& objectPath);
void appendString(DBusMessageIter* args, const std::string& text);
// The strings, numbers and shortcut lists of an a{sv}; values of other types are skipped. False, with the
// reason, when the argument is not an a{sv}.
bool readOptions(DBusMessageIter* args, Options& out, std::string& failure);
// An a(sa{sv}) of shortcuts; false when the argument is not one.
bool readShortcutList(DBusMessageIter* args, Shortcuts& out);
std::string stringOf(const Options& options, const std::string& key);
// The shortcuts under `key`; nothing when there is no such list.
std::optional<Shortcuts> shortcutsOf(const Options& options, const std::string& key);
// A fresh token for handle_token and session_handle_token: the request path is made of it, and one that is
// hard to guess cannot be answered before we ask.
std::string nextToken();

// A private connection to the session bus, so that waiting for the portal's answers reads no one else's
// messages; the portal ends the sessions of a connection when it closes. Used by one thread at a time.
class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Connected, and the portal that answered first is still the one on the bus.
    bool connected() const;
    // The interface's version property; nothing when the portal or the interface does not answer within
    // `wait` (a portal that is starting takes its time).
    std::optional<std::uint32_t> version(const char* interface,
                                         std::chrono::milliseconds wait = std::chrono::seconds(5)) const;
    // Calls a method that answers through a request object and waits for its answer; no answer when none
    // came within `wait`, the reply was malformed, or `cancelled` turned true meanwhile.
    Outcome request(const char* interface, const char* method, const Arguments& before, Options options,
                    std::chrono::milliseconds wait, const std::function<bool()>& cancelled = nullptr) const;
    // A plain call; false when it failed.
    bool call(const char* interface, const char* method, const Arguments& arguments) const;
    // The portal's signals of that interface on that path are read from now on (all of its members when
    // `member` is empty).
    void subscribe(const std::string& interface, const std::string& objectPath, const std::string& member = "") const;
    // Reads and writes for up to `wait`. False once the connection is closed or the portal left the bus.
    bool pump(std::chrono::milliseconds wait) const;
    // The next signal the portal sent us, if any, in order (those that came while a request waited for its
    // answer first); every other message is dropped here.
    Message next() const;
    // Why connected() turned false ("the desktop portal left the session bus").
    std::string closedReason() const;

private:
    bool fromPortal(DBusMessage* message) const;
    Message send(DBusMessage* request, std::chrono::milliseconds wait = std::chrono::seconds(5)) const;
    Message receive() const;

    DBusConnection* connection_ = nullptr;
    // The unique name of the portal's connection, from its first reply; signals from any other sender are
    // not the portal's.
    mutable std::string owner_;
    mutable bool ownerLeft_ = false;
    // The portal's other signals read while a request waited for its answer.
    mutable std::deque<Message> held_;
};

}  // namespace platform::portal
