#include "platform/input/ShellBus.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <vector>


namespace platform::shell {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* shellPath = "/org/gnome/Shell";
constexpr const char* extensionsInterface = "org.gnome.Shell.Extensions";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// The shell answers at once unless it is busy drawing; a shell that takes longer is not ready.
constexpr auto shellWait = 2s;

// GNOME Shell's numbers for an extension's state.
enum ShellState { enabled = 1, disabled = 2, error = 3, outOfDate = 4, initialized = 6, uninstalled = 99 };

void appendString(DBusMessageIter* args, const char* text) {
    dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &text);
}

// A property of the shell's, as a variant iterator handed to `read`; false when there is none.
template <class Read>
bool property(const Bus& bus, const char* path, const char* interface, const char* name, Read read) {
    auto reply = bus.call(
        path, propertiesInterface, "Get",
        [&](DBusMessageIter* args) {
            appendString(args, interface);
            appendString(args, name);
        },
        shellWait);
    DBusMessageIter args, variant;
    if (!reply || !dbus_message_iter_init(reply.message.get(), &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT)
        return false;
    dbus_message_iter_recurse(&args, &variant);
    return read(&variant);
}

struct Info {
    bool known = false;
    double state = 0;
    std::string error;
};

// GetExtensionInfo's a{sv}: empty for an extension the shell has not found.
Info info(const Bus& bus) {
    Info out;
    auto reply = bus.call(
        shellPath, extensionsInterface, "GetExtensionInfo", [](DBusMessageIter* args) { appendString(args, uuid); },
        shellWait);
    if (!reply || !dbus_message_has_signature(reply.message.get(), "a{sv}")) return out;
    DBusMessageIter args;
    dbus_message_iter_init(reply.message.get(), &args);
    portal::forEachEntry(&args, [&](const char* key, DBusMessageIter* value) {
        out.known = true;
        const std::string name = key;
        if (name == "state" && dbus_message_iter_get_arg_type(value) == DBUS_TYPE_DOUBLE) {
            dbus_message_iter_get_basic(value, &out.state);
        } else if (name == "error" && dbus_message_iter_get_arg_type(value) == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(value, &text);
            out.error = text;
        }
    });
    return out;
}

// The list GNOME Shell reads, as it starts, the extensions to run from: GIO's settings, which read and write where
// the desktop keeps them (dconf). Nothing where GNOME Shell's settings are unknown.
GSettings* shellSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE) : nullptr;
    if (!schema) return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, "enabled-extensions");
    g_settings_schema_unref(schema);
    return hasKey ? g_settings_new("org.gnome.shell") : nullptr;
}

// Whether the shell runs it at its next start; with `add`, it will.
bool onAtNextLogin(bool add) {
    GSettings* settings = shellSettings();
    if (!settings) return false;
    gchar** list = g_settings_get_strv(settings, "enabled-extensions");
    bool present = false;
    guint count = 0;
    for (; list[count]; ++count) present = present || std::string(list[count]) == uuid;
    if (!present && add) {
        std::vector<const gchar*> more(list, list + count);
        more.push_back(uuid);
        more.push_back(nullptr);
        present = g_settings_set_strv(settings, "enabled-extensions", more.data());
        g_settings_sync();
    }
    g_strfreev(list);
    g_object_unref(settings);
    return present;
}

}  // namespace

Bus::Bus() {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (connection_) dbus_connection_set_exit_on_disconnect(connection_, false);
}

Bus::~Bus() {
    if (!connection_) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

Bus::Reply Bus::call(const char* path, const char* interface, const char* method,
                     const std::function<void(DBusMessageIter*)>& append, std::chrono::milliseconds wait) const {
    Reply out;
    if (!connection_) {
        out.error = DBUS_ERROR_DISCONNECTED;
        return out;
    }
    DBusMessage* request = dbus_message_new_method_call(busName, path, interface, method);
    if (append) {
        DBusMessageIter args;
        dbus_message_iter_init_append(request, &args);
        append(&args);
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection_, request, static_cast<int>(wait.count()), &error);
    dbus_message_unref(request);
    if (reply) {
        out.message.reset(reply);
    } else {
        out.error = error.name ? error.name : DBUS_ERROR_FAILED;
        out.errorMessage = error.message ? error.message : "";
    }
    dbus_error_free(&error);
    return out;
}

std::string Bus::shellOwner() const {
    if (!connection_) return {};
    DBusMessage* request = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "GetNameOwner");
    const char* name = busName;
    dbus_message_append_args(request, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, request, 5000, &error);
    dbus_message_unref(request);
    dbus_error_free(&error);
    if (!reply) return {};
    const char* owner = nullptr;
    std::string out;
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) && owner) out = owner;
    dbus_message_unref(reply);
    return out;
}

void Bus::listen() const {
    if (!connection_) return;
    const std::string extension = std::string("type='signal',sender='") + busName + "',path='" + objectPath +
                                  "',interface='" + interfaceName + "'";
    const std::string owner = std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                          "member='NameOwnerChanged',arg0='") +
                              busName + "'";
    dbus_bus_add_match(connection_, extension.c_str(), nullptr);
    dbus_bus_add_match(connection_, owner.c_str(), nullptr);
    dbus_connection_flush(connection_);
}

bool Bus::pump(std::chrono::milliseconds wait) const {
    return connection_ && dbus_connection_read_write(connection_, static_cast<int>(wait.count())) &&
           dbus_connection_get_is_connected(connection_);
}

Message Bus::next() const {
    return Message(connection_ ? dbus_connection_pop_message(connection_) : nullptr);
}

ExtensionStatus status(const Bus& bus) {
    if (bus.shellOwner().empty()) return {State::noShell, ""};
    const bool extensionsOff = property(bus, shellPath, extensionsInterface, "UserExtensionsEnabled", [](auto* v) {
        dbus_bool_t on = TRUE;
        if (dbus_message_iter_get_arg_type(v) == DBUS_TYPE_BOOLEAN) dbus_message_iter_get_basic(v, &on);
        return on == FALSE;
    });
    if (extensionsOff) return {State::extensionsOff, ""};
    const auto shell = info(bus);
    if (!shell.known || static_cast<int>(shell.state) == uninstalled) {
        if (installedFolders().empty()) return {State::notInstalled, ""};
        return {onAtNextLogin(false) ? State::needsLogin : State::switchedOffUntilLogin, ""};
    }
    switch (static_cast<int>(shell.state)) {
        case enabled:
            break;
        case error:
            return {State::failed, shell.error};
        case outOfDate:
            return {State::failed, "it is made for GNOME 43 and 44"};
        case disabled:
        case initialized:
        default:
            return {State::switchedOff, ""};
    }
    const bool answers = property(bus, objectPath, interfaceName, "Version", [](auto*) { return true; });
    return answers ? ExtensionStatus{State::running, ""} : ExtensionStatus{State::failed, "it does not answer"};
}

ExtensionStatus switchOn(const Bus& bus) {
    auto now = status(bus);
    switch (now.state) {
        case State::switchedOff:
            bus.call(shellPath, extensionsInterface, "EnableExtension", [](DBusMessageIter* args) { appendString(args, uuid); },
                     shellWait);
            return status(bus);
        case State::notInstalled:
            installForUser();
            onAtNextLogin(true);
            return status(bus);
        case State::switchedOffUntilLogin:
            onAtNextLogin(true);
            return status(bus);
        default:
            return now;
    }
}

}  // namespace platform::shell
