#include "platform/desktop/KWinWindowFocus.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/foundation/AtomicFile.h"

namespace platform {

namespace {

constexpr const char* kwinName = "org.kde.KWin";
constexpr int callTimeoutMs = 2000;
constexpr int pumpMs = 200;

struct MessageDeleter {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// A call and its reply; nothing when it failed or was answered with an error.
Message call(DBusConnection* connection, const char* destination, const std::string& path, const char* interface,
             const char* method, const std::function<void(DBusMessageIter*)>& arguments = {}) {
    Message request(dbus_message_new_method_call(destination, path.c_str(), interface, method));
    if (!request) return nullptr;
    if (arguments) {
        DBusMessageIter args;
        dbus_message_iter_init_append(request.get(), &args);
        arguments(&args);
    }
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(connection, request.get(), callTimeoutMs, &error));
    dbus_error_free(&error);
    return reply;
}

void appendString(DBusMessageIter* args, const std::string& text) {
    const char* value = text.c_str();
    dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &value);
}

std::string ownerOf(DBusConnection* connection, const char* name) {
    auto reply = call(connection, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner",
                      [name](DBusMessageIter* args) { appendString(args, name); });
    const char* owner = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) return {};
    return owner;
}

// A unique name of the bus (":1.42") goes into the script as it is: nothing else may.
bool isUniqueName(const std::string& name) {
    if (name.size() < 2 || name[0] != ':') return false;
    for (char c : name.substr(1))
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
}

template <class Basic>
std::int64_t basic(DBusMessageIter* args) {
    Basic value{};
    dbus_message_iter_get_basic(args, &value);
    return static_cast<std::int64_t>(value);
}

// A process id as KWin's script sends it: a JavaScript number becomes whichever D-Bus number KWin chose.
std::optional<std::int64_t> numberOf(DBusMessageIter* args) {
    switch (dbus_message_iter_get_arg_type(args)) {
        case DBUS_TYPE_INT32: return basic<dbus_int32_t>(args);
        case DBUS_TYPE_UINT32: return basic<dbus_uint32_t>(args);
        case DBUS_TYPE_INT64: return basic<dbus_int64_t>(args);
        case DBUS_TYPE_UINT64: return basic<dbus_uint64_t>(args);
        case DBUS_TYPE_DOUBLE: return basic<double>(args);
        default: return std::nullopt;
    }
}

std::optional<std::string> stringOf(DBusMessageIter* args) {
    if (dbus_message_iter_get_arg_type(args) != DBUS_TYPE_STRING) return std::nullopt;
    const char* value = nullptr;
    dbus_message_iter_get_basic(args, &value);
    return std::string(value ? value : "");
}

}  // namespace

std::string KWinWindowFocus::script(const std::string& service, const std::string& path) {
    // KWin 5 names the active window a client, KWin 6 a window.
    return "(function () {\n"
           "    var activated = workspace.windowActivated || workspace.clientActivated;\n"
           "    function tell(window) {\n"
           "        callDBus('" + service + "', '" + path + "', '" + interface + "', 'Activated',\n"
           "                 window ? String(window.internalId) : '', window && window.pid ? window.pid : 0,\n"
           "                 window ? String(window.resourceClass || '') : '');\n"
           "    }\n"
           "    activated.connect(tell);\n"
           "    tell(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);\n"
           "})();\n";
}

struct KWinWindowFocus::Bus {
    KWinWindowFocus* self = nullptr;
    DBusConnection* connection = nullptr;
    std::string kwin;
    std::filesystem::path scriptFile;

    ~Bus() {
        if (!connection) return;
        if (!kwin.empty()) unload();
        dbus_connection_flush(connection);
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        if (!scriptFile.empty()) {
            std::error_code ignored;
            std::filesystem::remove(scriptFile, ignored);
        }
    }

    void unload() {
        call(connection, kwinName, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
             [](DBusMessageIter* args) { appendString(args, pluginName); });
    }

    // Hands KWin our script and starts it; false when KWin is not there or refuses.
    bool load() {
        kwin = ownerOf(connection, kwinName);
        if (kwin.empty()) return false;
        const char* unique = dbus_bus_get_unique_name(connection);
        if (!unique || !isUniqueName(unique)) return false;
        // An earlier run of ours that ended without unloading it left one under the same name.
        unload();
        try {
            writeFileAtomically(scriptFile, script(unique, objectPath));
        } catch (const std::exception&) {
            return false;
        }
        auto reply = call(connection, kwinName, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                          [this](DBusMessageIter* args) {
                              appendString(args, scriptFile.string());
                              appendString(args, pluginName);
                          });
        dbus_int32_t id = -1;
        if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID) || id < 0)
            return false;
        // KWin 5 puts the script at /<id>, KWin 6 at /Scripting/Script<id>.
        for (const auto& path : {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
            if (call(connection, kwinName, path, "org.kde.kwin.Script", "run")) return true;
        }
        return false;
    }

    static DBusHandlerResult handle(DBusConnection* connection, DBusMessage* message, void* data) {
        auto* bus = static_cast<Bus*>(data);
        if (!dbus_message_is_method_call(message, interface, "Activated")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        const char* sender = dbus_message_get_sender(message);
        // Anyone on the session bus can call us: only KWin says where the focus is.
        if (!sender || sender != bus->kwin) {
            Message refusal(dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED, "only KWin tells this"));
            if (refusal) dbus_connection_send(connection, refusal.get(), nullptr);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        DBusMessageIter args;
        std::optional<std::string> id, appId;
        std::optional<std::int64_t> pid;
        if (dbus_message_iter_init(message, &args)) {
            id = stringOf(&args);
            if (dbus_message_iter_next(&args)) pid = numberOf(&args);
            if (dbus_message_iter_next(&args)) appId = stringOf(&args);
        }
        if (id && pid && appId) {
            std::optional<FocusedWindow> window;
            if (!id->empty()) {
                window = FocusedWindow{*id, std::nullopt, *appId};
                if (*pid > 0 && *pid <= INT32_MAX) window->pid = static_cast<std::int32_t>(*pid);
            }
            bus->self->told(std::move(window));
        }
        Message reply(dbus_message_new_method_return(message));
        if (reply) dbus_connection_send(connection, reply.get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // KWin left the bus or came back: its script is gone with it, and is loaded again.
    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data) {
        auto* bus = static_cast<Bus*>(data);
        if (!dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        const char* sender = dbus_message_get_sender(message);
        if (!sender || std::string(sender) != DBUS_SERVICE_DBUS) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                                   DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) ||
            std::string(name) != kwinName)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        bus->kwin.clear();
        bus->self->forget();
        if (after && *after) bus->reload = true;
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    bool reload = false;
};

KWinWindowFocus::KWinWindowFocus() {
    thread_ = std::thread([this] { run(); });
}

KWinWindowFocus::~KWinWindowFocus() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<FocusedWindow> KWinWindowFocus::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::string KWinWindowFocus::busName() const {
    std::lock_guard lock(mutex_);
    return busName_;
}

void KWinWindowFocus::told(std::optional<FocusedWindow> window) {
    std::lock_guard lock(mutex_);
    current_ = std::move(window);
    known_ = true;
}

void KWinWindowFocus::forget() {
    std::lock_guard lock(mutex_);
    current_.reset();
    known_ = false;
}

void KWinWindowFocus::run() {
    Bus bus;
    bus.self = this;
    DBusError error;
    dbus_error_init(&error);
    bus.connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!bus.connection) return;
    dbus_connection_set_exit_on_disconnect(bus.connection, false);
    if (const char* unique = dbus_bus_get_unique_name(bus.connection)) {
        std::lock_guard lock(mutex_);
        busName_ = unique;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return;
    bus.scriptFile = std::filesystem::path(runtime) / (std::string(pluginName) + ".js");
    static const DBusObjectPathVTable table{nullptr, &Bus::handle, nullptr, nullptr, nullptr, nullptr};
    if (!dbus_connection_register_object_path(bus.connection, objectPath, &table, &bus)) return;
    dbus_connection_add_filter(bus.connection, &Bus::filter, &bus, nullptr);
    dbus_bus_add_match(bus.connection,
                       "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                       "member='NameOwnerChanged',arg0='org.kde.KWin'",
                       nullptr);
    if (!bus.load()) bus.kwin.clear();
    while (!stopping_) {
        if (!dbus_connection_read_write_dispatch(bus.connection, pumpMs)) break;
        if (bus.reload) {
            bus.reload = false;
            if (!bus.load()) bus.kwin.clear();
        }
    }
    known_ = false;
}

}  // namespace platform
