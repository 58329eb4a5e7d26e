#pragma once
#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One connection to the compositor, used from one thread, whose every wait ends at a deadline: a compositor that
// stops answering without closing its socket (stopped, or stuck) costs a caller its bound, never a thread. At
// open it reads the globals and the first seat with its keyboard, which every road of ours needs.
class WaylandConnection {
public:
    using Clock = std::chrono::steady_clock;
    struct Global {
        std::uint32_t name = 0;
        std::string interface;
        std::uint32_t version = 0;
    };
    // The seat's keyboard as this client sees it: the keymap every client has now, and where the focus is.
    struct Keyboard {
        std::string keymap;
        wl_surface* focus = nullptr;
        std::uint32_t enterSerial = 0;
    };

    // Connects (an empty name means $WAYLAND_DISPLAY; a path, a socket anywhere) and reads the globals and the
    // seat's capabilities; nothing when no compositor listens there or it does not answer by the deadline. Each
    // wait also ends at once when `interrupt` becomes readable (the owner quits).
    static std::unique_ptr<WaylandConnection> open(const std::string& name, Clock::time_point deadline,
                                                   int interrupt = -1);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    // The first global of that interface, or null.
    const Global* find(const wl_interface& interface) const;
    // Binds that global at the lower of its version and `highest`; null where the compositor has none.
    template <class Proxy>
    Proxy* bind(const wl_interface& interface, std::uint32_t highest) {
        return static_cast<Proxy*>(bindProxy(interface, highest));
    }
    // The version a proxy was bound at.
    static std::uint32_t version(void* proxy) { return wl_proxy_get_version(static_cast<wl_proxy*>(proxy)); }
    wl_seat* seat() const { return seat_; }
    const Keyboard& keyboard() const { return keyboard_; }
    // Told every keymap the seat's keyboard is given, as it comes.
    void onKeymap(std::function<void(const std::string&)> told) { keymapTold_ = std::move(told); }

    // The compositor has answered every request sent before.
    bool roundtrip(Clock::time_point deadline);
    // Dispatches until `done` holds; false at the deadline or when the connection broke.
    bool dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline);
    // Sends what is queued and waits until the compositor writes, one of `extra` is ready (their revents are
    // set) or the deadline passes; dispatches what came. False when the connection broke or the wait was
    // interrupted.
    bool dispatchOnce(Clock::time_point deadline, std::span<pollfd> extra = {});
    // Sends what is queued, waiting for room in the socket up to the deadline.
    bool flush(Clock::time_point deadline);
    // The compositor went away or refused a request: nothing more can be done on this connection.
    bool broken() const;
    bool interrupted() const;

private:
    WaylandConnection(wl_display* display, int interrupt);
    void* bindProxy(const wl_interface& interface, std::uint32_t highest);
    bool wait(short events, Clock::time_point deadline, std::span<pollfd> extra, short* revents);
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemoved(void* data, wl_registry* registry, std::uint32_t name);
    static void capabilities(void* data, wl_seat* seat, std::uint32_t capabilities);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* seatKeyboard_ = nullptr;
    Keyboard keyboard_;
    std::function<void(const std::string&)> keymapTold_;
    std::vector<Global> globals_;
    int interrupt_ = -1;
    bool failed_ = false;
};

// Milliseconds left until the deadline, for poll(): 0 once it has passed.
int remainingMs(WaylandConnection::Clock::time_point deadline);

}  // namespace platform
