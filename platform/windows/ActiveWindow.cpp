#include "platform/windows/ActiveWindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// xcb, not Xlib: a window that vanishes while it is read gives an error reply to this request only,
// where Xlib would call the process-wide error handler (whose default ends the process).
using Connection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The property's bytes when it is set with the given type; nothing otherwise.
std::optional<std::vector<uint8_t>> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                             uint32_t longs) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    auto cookie = xcb_get_property(c, 0, window, name, type, 0, longs);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    if (!reply || reply->type != type) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return std::vector<uint8_t>(bytes, bytes + length);
}

std::optional<uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    auto bytes = property(c, window, name, type, 1);
    if (!bytes || bytes->size() < 4) return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, bytes->data(), 4);
    return value;
}

// One connection per display for the process, kept while the server answers: the window in front is read at
// every dictation, on the main thread, and a connection per read would be made and torn down each time. xcb's
// connections may be used from any thread.
struct Display {
    Connection connection{nullptr, xcb_disconnect};
    int screen = 0;
};
std::shared_ptr<Display> displayFor(std::string name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Display>> displays;
    if (name.empty()) {
        const char* set = std::getenv("DISPLAY");
        name = set ? set : "";
    }
    std::lock_guard lock(mutex);
    auto& display = displays[name];
    if (display && !xcb_connection_has_error(display->connection.get())) return display;
    auto fresh = std::make_shared<Display>();
    fresh->connection.reset(xcb_connect(name.empty() ? nullptr : name.c_str(), &fresh->screen));
    if (xcb_connection_has_error(fresh->connection.get())) {
        display.reset();
        return nullptr;
    }
    display = fresh;
    return display;
}

}  // namespace

std::optional<ActiveWindow> ActiveWindow::read(const std::string& name) {
    const auto display = displayFor(name);
    if (!display) return std::nullopt;
    xcb_connection_t* c = display->connection.get();
    const int screenNumber = display->screen;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return std::nullopt;
    const xcb_window_t root = screens.data->root;

    const auto active = cardinal(c, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
    ActiveWindow front;
    front.window = *active;
    if (auto pid = cardinal(c, *active, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL); pid && *pid > 0) {
        front.pid = static_cast<std::int32_t>(*pid);
    }
    // WM_CLASS: the instance and the class, each ended by a NUL.
    if (auto hint = property(c, *active, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256)) {
        std::string both(hint->begin(), hint->end());
        const auto split = both.find('\0');
        front.instanceName = both.substr(0, split);
        if (split != std::string::npos) {
            const auto rest = both.substr(split + 1);
            front.className = rest.substr(0, rest.find('\0'));
        }
    }
    return front;
}

}  // namespace platform
