#include "platform/input/GlobalShortcutsPortal.h"

#include <chrono>

#include "platform/input/PortalBus.h"

namespace platform {

namespace {
constexpr const char* shortcuts = "org.freedesktop.portal.GlobalShortcuts";
// The user picks the key in the desktop's own dialog.
constexpr auto bindingWait = std::chrono::minutes(2);
}  // namespace

GlobalShortcutsKeyListener::~GlobalShortcutsKeyListener() {
    stop();
}

bool GlobalShortcutsKeyListener::isAvailable() const {
    return portal::Bus().version(shortcuts).has_value();
}

void GlobalShortcutsKeyListener::start(Handlers handlers) {
    stop();
    if (!isAvailable()) {
        throw KeyListenerError(KeyListenerError::Kind::unavailable, "no desktop portal with global shortcuts answers");
    }
    std::lock_guard lock(mutex_);
    stopping_ = false;
    thread_ = std::thread([this, handlers = std::move(handlers)]() mutable { run(std::move(handlers)); });
}

void GlobalShortcutsKeyListener::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void GlobalShortcutsKeyListener::run(Handlers handlers) {
    portal::Bus bus;
    auto lose = [&](const std::string& reason) {
        if (!stopping_ && handlers.lost) handlers.lost(reason);
    };
    auto created = bus.request(shortcuts, "CreateSession", nullptr, {{"session_handle_token", portal::nextToken()}},
                               std::chrono::seconds(10));
    const std::string session =
        created && created->code == 0 ? portal::stringOf(created->results, "session_handle") : "";
    if (session.empty()) return lose("the desktop portal opened no global shortcuts session");
    // Subscribed before binding: a key pressed at once is not missed.
    bus.subscribe("type='signal',interface='" + std::string(shortcuts) + "',path='" + portal::path + "'");
    bus.subscribe("type='signal',interface='org.freedesktop.portal.Session',member='Closed',path='" + session + "'");
    auto bound = bus.request(
        shortcuts, "BindShortcuts",
        [&](DBusMessageIter* args) {
            portal::appendPath(args, session);
            DBusMessageIter list, entry;
            dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "(sa{sv})", &list);
            dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
            portal::appendString(&entry, shortcutID);
            portal::appendOptions(&entry, {{"description", std::string(description)}});
            dbus_message_iter_close_container(&list, &entry);
            dbus_message_iter_close_container(args, &list);
            portal::appendString(args, "");
        },
        {}, bindingWait, [this] { return stopping_.load(); });
    if (!bound || bound->code != 0) return lose("the desktop did not bind the push-to-talk shortcut");

    while (!stopping_) {
        if (!bus.pump(std::chrono::milliseconds(100))) return lose("the session bus closed");
        while (auto message = bus.next()) {
            if (dbus_message_is_signal(message.get(), "org.freedesktop.portal.Session", "Closed")) {
                return lose("the desktop closed the global shortcuts session");
            }
            const bool activated = dbus_message_is_signal(message.get(), shortcuts, "Activated");
            if (!activated && !dbus_message_is_signal(message.get(), shortcuts, "Deactivated")) continue;
            const char* from = nullptr;
            const char* id = nullptr;
            if (!dbus_message_get_args(message.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &from, DBUS_TYPE_STRING, &id,
                                       DBUS_TYPE_INVALID)) {
                continue;
            }
            if (session != from || std::string(id) != shortcutID) continue;
            if (handlers.event) {
                handlers.event({activated ? KeyEvent::Kind::press : KeyEvent::Kind::release, watched_.load(), false});
            }
        }
    }
}

}  // namespace platform
