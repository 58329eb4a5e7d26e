#pragma once
#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::portal {

// The desktop portal's calls over libdbus, blocking, for the input roads: a call that asks replies with a
// request object whose Response signal carries the answer.
using Value = std::variant<std::string, std::uint32_t>;
using Options = std::map<std::string, Value>;

struct Answer {
    // 0 granted, 1 refused by the user, 2 otherwise ended.
    std::uint32_t code = 2;
    Options results;
};

struct MessageDeleter {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;
// Appends a call's arguments that come before its options.
using Arguments = std::function<void(DBusMessageIter*)>;

inline constexpr const char* name = "org.freedesktop.portal.Desktop";
inline constexpr const char* path = "/org/freedesktop/portal/desktop";

void appendOptions(DBusMessageIter* args, const Options& options);
void appendPath(DBusMessageIter* args, const std::string& objectPath);
void appendString(DBusMessageIter* args, const std::string& text);
// The strings and numbers of an a{sv}; other types are skipped.
Options readOptions(DBusMessageIter* args);
std::string stringOf(const Options& options, const std::string& key);
// A token unique in this process, for handle_token and session_handle_token.
std::string nextToken();

// A private connection to the session bus, so that waiting for the portal's answers reads no one else's
// messages; the portal ends the sessions of a connection when it closes.
class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const;
    // The interface's version property; nothing when the portal or the interface does not answer.
    std::optional<std::uint32_t> version(const char* interface) const;
    // Calls a method that answers through a request object and waits for its answer; nothing when none came
    // or `cancelled` turned true meanwhile.
    std::optional<Answer> request(const char* interface, const char* method, const Arguments& before, Options options,
                                  std::chrono::milliseconds wait,
                                  const std::function<bool()>& cancelled = nullptr) const;
    // A plain call; false when it failed.
    bool call(const char* interface, const char* method, const Arguments& arguments) const;
    // Signals of the session bus that match the rule are read from now on.
    void subscribe(const std::string& rule) const;
    // Reads and writes for up to `wait`, then the next message read, if any. False from `pump` once the
    // connection is closed.
    bool pump(std::chrono::milliseconds wait) const;
    Message next() const;

private:
    DBusConnection* connection_ = nullptr;
};

}  // namespace platform::portal
