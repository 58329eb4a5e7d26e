#include "platform/desktop/DesktopWindows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// xcb, not Xlib: a window that vanishes while it is read gives an error reply to this request only,
// where Xlib would call the process-wide error handler (whose default ends the process).
struct Display {
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection{nullptr, xcb_disconnect};
    xcb_window_t root = XCB_WINDOW_NONE;

    explicit Display(const std::string& name) {
        int screenNumber = 0;
        connection.reset(xcb_connect(name.empty() ? nullptr : name.c_str(), &screenNumber));
        if (xcb_connection_has_error(connection.get())) return;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem > 0) root = screens.data->root;
    }
    explicit operator bool() const { return root != XCB_WINDOW_NONE; }
    xcb_connection_t* c() const { return connection.get(); }

    xcb_atom_t atom(const char* name) const {
        auto cookie = xcb_intern_atom(c(), 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c(), cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A property of 32-bit items of the given type; nothing when unset or of another type.
    std::optional<std::vector<uint32_t>> items(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const {
        auto cookie = xcb_get_property(c(), 0, window, name, type, 0, 4096);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(c(), cookie, nullptr), &std::free);
        if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }

    // A text property of any 8-bit type (UTF8_STRING, STRING, COMPOUND_TEXT read as it stands).
    std::optional<std::string> text(xcb_window_t window, xcb_atom_t name) const {
        auto cookie = xcb_get_property(c(), 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(c(), cookie, nullptr), &std::free);
        if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(bytes, size_t(xcb_get_property_value_length(reply.get())));
    }

    // Returns once the server has carried out every request sent so far. A connection that closes
    // right after writing can lose its requests: a busy server may see the hang-up before it reads
    // them and drop the client unread. So nothing is sent and left behind without this round trip.
    void sync() const { std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr)); }

    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(c(), 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        sync();
    }
};

bool contains(const std::optional<std::vector<uint32_t>>& list, xcb_atom_t atom) {
    return list && std::find(list->begin(), list->end(), atom) != list->end();
}

}  // namespace

std::optional<std::vector<DesktopWindow>> DesktopWindows::list(const std::string& name) {
    Display display(name);
    if (!display) return std::nullopt;
    auto clients = display.items(display.root, display.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (!clients) clients = display.items(display.root, display.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    if (!clients) return std::nullopt;
    const xcb_atom_t pidAtom = display.atom("_NET_WM_PID");
    const xcb_atom_t stateAtom = display.atom("_NET_WM_STATE");
    const xcb_atom_t typeAtom = display.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t fullScreen = display.atom("_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t hidden = display.atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t above = display.atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t normal = display.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t dialog = display.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const xcb_atom_t desktop = display.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_atom_t netName = display.atom("_NET_WM_NAME");

    std::vector<DesktopWindow> windows;
    for (const uint32_t window : *clients) {
        const auto state = display.items(window, stateAtom, XCB_ATOM_ATOM);
        if (contains(state, hidden)) continue;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(display.c(), xcb_get_geometry(display.c(), window), nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
            xcb_translate_coordinates_reply(
                display.c(), xcb_translate_coordinates(display.c(), window, display.root, 0, 0), nullptr),
            &std::free);
        if (!geometry || !origin) continue;  // gone meanwhile
        DesktopWindow entry;
        entry.window = window;
        if (auto pid = display.items(window, pidAtom, XCB_ATOM_CARDINAL); pid && !pid->empty())
            entry.pid = static_cast<std::int32_t>(pid->front());
        const auto types = display.items(window, typeAtom, XCB_ATOM_ATOM);
        const bool ordinary = !types || types->empty() || types->front() == normal || types->front() == dialog;
        entry.layer = ordinary && !contains(state, above) ? 0 : 1;
        entry.x = origin->dst_x;
        entry.y = origin->dst_y;
        entry.width = geometry->width;
        entry.height = geometry->height;
        entry.fullScreen = contains(state, fullScreen);
        entry.isDesktop = contains(types, desktop);
        auto title = display.text(window, netName);
        if (!title || title->empty()) title = display.text(window, XCB_ATOM_WM_NAME);
        entry.title = title.value_or("");
        // WM_CLASS holds two NUL-terminated strings: instance, then class.
        if (auto wmClass = display.text(window, XCB_ATOM_WM_CLASS)) {
            const auto nul = wmClass->find('\0');
            entry.instanceName = wmClass->substr(0, nul);
            if (nul != std::string::npos) entry.className = std::string(wmClass->c_str() + nul + 1);
        }
        windows.push_back(std::move(entry));
    }
    return windows;
}

bool DesktopWindows::requestActivation(std::uint64_t window, const std::string& name) {
    Display display(name);
    if (!display) return false;
    // Source 1: a normal application asking for its own window; time 0: "now".
    display.sendToRoot(static_cast<xcb_window_t>(window), display.atom("_NET_ACTIVE_WINDOW"), {1, 0, 0, 0, 0});
    return true;
}

bool DesktopWindows::requestClose(std::uint64_t window, const std::string& name) {
    Display display(name);
    if (!display) return false;
    // What the window manager sends when its close button is pressed: WM_DELETE_WINDOW in
    // WM_PROTOCOLS, to the window's own client (no event mask), time 0: "now".
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = display.atom("WM_PROTOCOLS");
    event.data.data32[0] = display.atom("WM_DELETE_WINDOW");
    xcb_send_event(display.c(), 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    display.sync();
    return true;
}

bool DesktopWindows::setSkipTaskbar(std::uint64_t window, bool skip, const std::string& name) {
    Display display(name);
    if (!display) return false;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t stateAtom = display.atom("_NET_WM_STATE");
    const xcb_atom_t taskbar = display.atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = display.atom("_NET_WM_STATE_SKIP_PAGER");
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(display.c(), xcb_get_window_attributes(display.c(), id), nullptr), &std::free);
    if (!attributes) return false;
    // A window the manager has taken on is unmapped for a moment before the manager shows it; writing
    // the property then would change what others read but not what the manager keeps. Only a window
    // without the manager's WM_STATE is still the client's own to edit.
    const xcb_atom_t wmState = display.atom("WM_STATE");
    const bool managed = display.items(id, wmState, wmState).has_value();
    if (attributes->map_state == XCB_MAP_STATE_UNMAPPED && !managed) {
        // Not managed yet: the window manager reads the property when the window is shown.
        auto state = display.items(id, stateAtom, XCB_ATOM_ATOM).value_or(std::vector<uint32_t>{});
        std::erase_if(state, [&](uint32_t a) { return a == taskbar || a == pager; });
        if (skip) state.insert(state.end(), {taskbar, pager});
        // Checked: the server has applied it before we return, so a reader on another connection (the
        // caller's next query opens one) sees it.
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(display.c(), xcb_change_property_checked(
                                               display.c(), XCB_PROP_MODE_REPLACE, id, stateAtom, XCB_ATOM_ATOM, 32,
                                               static_cast<uint32_t>(state.size()), state.data())),
            &std::free);
        return !error;
    }
    // _NET_WM_STATE_ADD (1) or _REMOVE (0), two properties, source 1.
    display.sendToRoot(id, stateAtom, {skip ? 1u : 0u, taskbar, pager, 1, 0});
    return true;
}

bool DesktopWindows::setFloatingPanel(std::uint64_t window, const std::string& name) {
    Display display(name);
    if (!display) return false;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t stateAtom = display.atom("_NET_WM_STATE");
    auto state = display.items(id, stateAtom, XCB_ATOM_ATOM).value_or(std::vector<uint32_t>{});
    for (const char* added :
         {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        if (const xcb_atom_t atom = display.atom(added); !contains(state, atom)) state.push_back(atom);
    xcb_change_property(display.c(), XCB_PROP_MODE_REPLACE, id, stateAtom, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(state.size()), state.data());
    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(display.c(), XCB_PROP_MODE_REPLACE, id, display.atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32,
                        1, &everyDesktop);
    display.sync();
    return true;
}

std::optional<bool> DesktopWindows::skipsTaskbar(std::uint64_t window, const std::string& name) {
    Display display(name);
    if (!display) return std::nullopt;
    const auto state = display.items(static_cast<xcb_window_t>(window), display.atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    return contains(state, display.atom("_NET_WM_STATE_SKIP_TASKBAR"));
}

}  // namespace platform
