#include "platform/input/RemoteDesktopPortal.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>
#include <variant>
#include <vector>

#include "platform/input/KeyListener.h"

namespace platform {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* remoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr std::uint32_t keyboardDevice = 1;
// Kept until the user revokes it.
constexpr std::uint32_t persistUntilRevoked = 2;
constexpr int callTimeout = 5000;

using Value = std::variant<std::string, std::uint32_t>;
using Options = std::map<std::string, Value>;

struct MessageDeleter {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

void appendOptions(DBusMessageIter* args, const Options& options) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const auto& [key, value] : options) {
        DBusMessageIter entry, variant;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* name = key.c_str();
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
        if (const auto* text = std::get_if<std::string>(&value)) {
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
            const char* s = text->c_str();
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &s);
        } else {
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "u", &variant);
            const dbus_uint32_t u = std::get<std::uint32_t>(value);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &u);
        }
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(args, &dict);
}

// The strings and numbers of an a{sv}; other types are skipped.
Options readOptions(DBusMessageIter* args) {
    Options out;
    if (dbus_message_iter_get_arg_type(args) != DBUS_TYPE_ARRAY) return out;
    DBusMessageIter dict;
    dbus_message_iter_recurse(args, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        const int type = dbus_message_iter_get_arg_type(&variant);
        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
            const char* s = nullptr;
            dbus_message_iter_get_basic(&variant, &s);
            out[key] = std::string(s);
        } else if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t u = 0;
            dbus_message_iter_get_basic(&variant, &u);
            out[key] = static_cast<std::uint32_t>(u);
        }
    }
    return out;
}

std::string stringOf(const Options& options, const std::string& key) {
    auto found = options.find(key);
    if (found == options.end()) return {};
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

std::string nextToken() {
    static std::atomic<unsigned> count{0};
    return "miravo" + std::to_string(::getpid()) + "_" + std::to_string(++count);
}

// A private connection to the session bus, so that waiting for the portal's answers reads no one else's
// messages.
class Bus {
public:
    Bus() {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        dbus_error_free(&error);
        if (connection_) dbus_connection_set_exit_on_disconnect(connection_, false);
    }
    ~Bus() {
        if (!connection_) return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const { return connection_ && dbus_connection_get_is_connected(connection_); }

    Message call(DBusMessage* request) const {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, request, callTimeout, &error);
        dbus_message_unref(request);
        dbus_error_free(&error);
        return Message(reply);
    }

    // The interface's version property; nothing when the portal or the interface does not answer.
    std::optional<std::uint32_t> version() const {
        if (!connected()) return std::nullopt;
        DBusMessage* get =
            dbus_message_new_method_call(portalName, portalPath, "org.freedesktop.DBus.Properties", "Get");
        const char* interface = remoteDesktop;
        const char* property = "version";
        dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        auto reply = call(get);
        if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return std::nullopt;
        DBusMessageIter args, variant;
        dbus_message_iter_init(reply.get(), &args);
        if (dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT) return std::nullopt;
        dbus_message_iter_recurse(&args, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_UINT32) return std::nullopt;
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&variant, &value);
        return value;
    }

    // Calls a method that answers through a request object, and waits for that object's Response: its code
    // (0 granted, 1 refused by the user, 2 otherwise ended) and results. Nothing when no answer came.
    std::optional<std::pair<std::uint32_t, Options>> request(const char* method,
                                                             const std::optional<std::string>& session,
                                                             const std::optional<std::string>& parent, Options options,
                                                             std::chrono::milliseconds wait) const {
        const std::string token = nextToken();
        options["handle_token"] = token;
        // Subscribed before the call: the answer may come before the reply that names the request object.
        std::string sender = dbus_bus_get_unique_name(connection_);
        sender = sender.substr(1);
        for (auto& c : sender) c = c == '.' ? '_' : c;
        const std::string expected = std::string(portalPath) + "/request/" + sender + "/" + token;
        const std::string rule =
            "type='signal',interface='" + std::string(requestInterface) + "',member='Response',path='" + expected + "'";
        dbus_bus_add_match(connection_, rule.c_str(), nullptr);

        DBusMessage* message = dbus_message_new_method_call(portalName, portalPath, remoteDesktop, method);
        DBusMessageIter args;
        dbus_message_iter_init_append(message, &args);
        if (session) {
            const char* path = session->c_str();
            dbus_message_iter_append_basic(&args, DBUS_TYPE_OBJECT_PATH, &path);
        }
        if (parent) {
            const char* window = parent->c_str();
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &window);
        }
        appendOptions(&args, options);
        auto reply = call(message);
        std::optional<std::pair<std::uint32_t, Options>> answer;
        if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            const char* handle = nullptr;
            dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
            const std::string path = handle ? handle : expected;
            answer = awaitResponse(path, wait);
        }
        dbus_bus_remove_match(connection_, rule.c_str(), nullptr);
        return answer;
    }

    // Sends without waiting for the reply (the portal answers key events with nothing).
    bool notify(const char* method, const std::string& session, std::int32_t first, std::uint32_t second) const {
        DBusMessage* message = dbus_message_new_method_call(portalName, portalPath, remoteDesktop, method);
        DBusMessageIter args;
        dbus_message_iter_init_append(message, &args);
        const char* path = session.c_str();
        dbus_message_iter_append_basic(&args, DBUS_TYPE_OBJECT_PATH, &path);
        appendOptions(&args, {});
        const dbus_int32_t code = first;
        const dbus_uint32_t state = second;
        dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &code);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &state);
        auto reply = call(message);
        return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    }

private:
    std::optional<std::pair<std::uint32_t, Options>> awaitResponse(const std::string& path,
                                                                   std::chrono::milliseconds wait) const {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!dbus_connection_read_write(connection_,
                                            static_cast<int>(std::max<long>(1, std::min<long>(left.count(), 200)))))
                return std::nullopt;
            while (Message m{dbus_connection_pop_message(connection_)}) {
                if (!dbus_message_is_signal(m.get(), requestInterface, "Response")) continue;
                const char* from = dbus_message_get_path(m.get());
                if (!from || path != from) continue;
                DBusMessageIter args;
                dbus_message_iter_init(m.get(), &args);
                dbus_uint32_t code = 2;
                if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32)
                    dbus_message_iter_get_basic(&args, &code);
                dbus_message_iter_next(&args);
                return std::pair<std::uint32_t, Options>{code, readOptions(&args)};
            }
        }
        return std::nullopt;
    }

    DBusConnection* connection_ = nullptr;
};

}  // namespace

// A started remote desktop session with a keyboard.
class RemoteDesktopKeystroke::Session {
public:
    Bus bus;
    std::string handle;

    // Asks the portal for a session; the user answers the desktop's question (unless the token stands for an
    // earlier answer). Nothing when there is no session.
    static std::unique_ptr<Session> start(const TokenStore& tokens, std::chrono::milliseconds consent) {
        auto session = std::make_unique<Session>();
        const auto version = session->bus.version();
        if (!version) return nullptr;
        auto created = session->bus.request("CreateSession", std::nullopt, std::nullopt,
                                            {{"session_handle_token", nextToken()}}, std::chrono::seconds(10));
        if (!created || created->first != 0) return nullptr;
        session->handle = stringOf(created->second, "session_handle");
        if (session->handle.empty()) return nullptr;

        Options devices{{"types", keyboardDevice}};
        // Consent that lasts came with the interface's second version.
        const bool persists = *version >= 2;
        if (persists) {
            devices["persist_mode"] = persistUntilRevoked;
            if (auto token = tokens.load ? tokens.load() : std::nullopt; token && !token->empty()) {
                devices["restore_token"] = *token;
            }
        }
        auto selected =
            session->bus.request("SelectDevices", session->handle, std::nullopt, devices, std::chrono::seconds(10));
        if (!selected || selected->first != 0) return nullptr;
        auto started = session->bus.request("Start", session->handle, std::string(), {}, consent);
        if (!started || started->first != 0) return nullptr;
        // A token is good for one start: the next one comes with each start.
        const auto token = stringOf(started->second, "restore_token");
        if (persists && !token.empty() && tokens.save) tokens.save(token);
        return session;
    }
};

RemoteDesktopKeystroke::RemoteDesktopKeystroke(TokenStore tokens, std::chrono::milliseconds consent)
    : tokens_(std::move(tokens)), consent_(consent) {}
RemoteDesktopKeystroke::~RemoteDesktopKeystroke() = default;

bool RemoteDesktopKeystroke::isAvailable() const {
    std::lock_guard lock(mutex_);
    if (session_ && session_->bus.connected()) return true;
    return Bus().version().has_value();
}

bool RemoteDesktopKeystroke::send(Chord chord) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> keys;
    if (chord == Chord::shiftInsert) {
        keys = {keycode::leftShift, keycode::insert};
    } else {
        keys = {keycode::leftControl};
        if (chord == Chord::controlShiftV) keys.push_back(keycode::leftShift);
        keys.push_back(keycode::v);
    }
    // A session the desktop closed meanwhile (the user stopped it) is asked for again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!session_ || !session_->bus.connected()) session_ = Session::start(tokens_, consent_);
        if (!session_) return false;
        bool sent = true;
        for (auto key : keys) {
            sent = sent &&
                   session_->bus.notify("NotifyKeyboardKeycode", session_->handle, static_cast<std::int32_t>(key), 1);
            std::this_thread::sleep_for(pause);
        }
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            sent = session_->bus.notify("NotifyKeyboardKeycode", session_->handle, static_cast<std::int32_t>(*it), 0) &&
                   sent;
            std::this_thread::sleep_for(pause);
        }
        if (sent) return true;
        session_.reset();
    }
    return false;
}

}  // namespace platform
