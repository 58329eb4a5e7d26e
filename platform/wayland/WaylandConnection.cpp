/*
 * Runs libwayland's client event loop under deadlines, with poll in place of the library's
 * blocking calls. Control goes from open and roundtrip through dispatchUntil to dispatchOnce,
 * which sends, waits, reads and then dispatches. The static listener callbacks run inside that
 * dispatch and fill the globals and the keyboard state. A failure of the connection sets failed_
 * and is final for dispatchOnce, whereas a passed deadline or an interrupt sets nothing.
 */
#include "platform/wayland/WaylandConnection.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

int remainingMs(WaylandConnection::Clock::time_point deadline) {
    // Rounded up so that 0.4 ms left gives 1; rounding down would give 0 and make callers spin
    // until the deadline. The cap turns 90 s into 60000, so a poll can end before a distant
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaylandConnection::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

WaylandConnection::WaylandConnection(wl_display* display, int interrupt) : display_(display), interrupt_(interrupt) {}

std::unique_ptr<WaylandConnection> WaylandConnection::open(const std::string& name, Clock::time_point deadline,
                                                           int interrupt) {
    wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!display) return nullptr;
    // From here on an early return runs the destructor, which frees the proxies made so far and
    // disconnects.
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display, interrupt));
    auto& c = *connection;
    c.registry_ = wl_display_get_registry(display);
    // Static because libwayland keeps the pointer to a listener, not a copy.
    static const wl_registry_listener registryListener{&WaylandConnection::global, &WaylandConnection::globalRemoved};
    wl_registry_add_listener(c.registry_, &registryListener, &c);
    // The globals arrive during this round trip; before it, find would search an empty list.
    if (!c.roundtrip(deadline)) return nullptr;
    // The seat's capabilities come in the second round, the keyboard's keymap and focus in the third.
    if (c.find(wl_seat_interface)) {
        c.seat_ = c.bind<wl_seat>(wl_seat_interface, 5);
        static const wl_seat_listener seatListener{&WaylandConnection::capabilities, [](void*, wl_seat*, const char*) {}};
        wl_seat_add_listener(c.seat_, &seatListener, &c);
        // The first round trip runs the capabilities callback, which may set seatKeyboard_, so the
        // order of the operands matters. A seat without a keyboard skips the second.
        if (!c.roundtrip(deadline) || (c.seatKeyboard_ && !c.roundtrip(deadline))) return nullptr;
    }
    return connection;
}

WaylandConnection::~WaylandConnection() {
    if (seatKeyboard_) {
        // The release request exists only from a certain version on. An older proxy is just
        // destroyed on this side, since sending it an unknown request would be a protocol error.
        if (wl_keyboard_get_version(seatKeyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(seatKeyboard_);
        } else {
            wl_keyboard_destroy(seatKeyboard_);
        }
    }
    if (seat_) {
        if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION) {
            wl_seat_release(seat_);
        } else {
            wl_seat_destroy(seat_);
        }
    }
    if (registry_) wl_registry_destroy(registry_);
    // What is still queued goes if the socket takes it now; a compositor that stopped reading is not waited for.
    wl_display_flush(display_);
    // Comes last, as the proxies above need the display until they are gone.
    wl_display_disconnect(display_);
}

// The pointer leads into globals_, so it must not be kept across a dispatch, which may add or
// remove entries.
const WaylandConnection::Global* WaylandConnection::find(const wl_interface& interface) const {
    for (const auto& g : globals_) {
        if (g.interface == interface.name) return &g;
    }
    return nullptr;
}

void* WaylandConnection::bindProxy(const wl_interface& interface, std::uint32_t highest) {
    const Global* g = find(interface);
    if (!g) return nullptr;
    // With `highest` 5, a global offered at version 7 is bound at 5 and one offered at 3 is bound
    // at 3.
    return wl_registry_bind(registry_, g->name, &interface, std::min(g->version, highest));
}

bool WaylandConnection::broken() const {
    // failed_ covers what was noticed here, such as a hangup seen by poll; libwayland's own error
    // covers protocol errors too.
    return failed_ || wl_display_get_error(display_) != 0;
}

bool WaylandConnection::interrupted() const {
    if (interrupt_ < 0) return false;
    // The descriptor is polled and not read, so it stays readable and ends later waits as well.
    pollfd p{interrupt_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

bool WaylandConnection::roundtrip(Clock::time_point deadline) {
    bool done = false;
    // Requests are handled in order, so the answer to this one shows that the earlier ones were
    // handled.
    wl_callback* callback = wl_display_sync(display_);
    static const wl_callback_listener listener{
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &done);
    const bool answered = dispatchUntil([&] { return done; }, deadline);
    // An answer that comes later finds the callback gone, and `done` is not touched.
    wl_callback_destroy(callback);
    return answered;
}

bool WaylandConnection::dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    // The condition is tested before the clock: if it already holds, the result is true even after
    // the deadline.
    while (!done()) {
        if (Clock::now() >= deadline || !dispatchOnce(deadline)) return false;
    }
    return true;
}

// A timeout returns true with *revents at 0; false means that poll failed or the interrupt came.
bool WaylandConnection::wait(short events, Clock::time_point deadline, std::span<pollfd> extra, short* revents) {
    std::vector<pollfd> fds;
    fds.reserve(2 + extra.size());
    fds.push_back({wl_display_get_fd(display_), events, 0});
    // Without an interrupt this is -1, which poll ignores, so the slot stays and `extra` begins at
    // index 2 either way.
    fds.push_back({interrupt_, POLLIN, 0});
    for (auto& p : extra) fds.push_back({p.fd, p.events, 0});
    int ready;
    do {
        // The time left is worked out anew on each retry, so signals can't stretch the wait.
        ready = ::poll(fds.data(), fds.size(), remainingMs(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return false;
    // The interrupt wins even if the display is ready too, and the revents of `extra` are then
    // left as they were.
    if (fds[1].revents) return false;
    for (std::size_t i = 0; i < extra.size(); ++i) extra[i].revents = fds[i + 2].revents;
    *revents = fds[0].revents;
    return true;
}

bool WaylandConnection::flush(Clock::time_point deadline) {
    for (;;) {
        if (wl_display_flush(display_) >= 0) return true;
        if (errno != EAGAIN) {
            failed_ = true;
            return false;
        }
        short revents = 0;
        // No room in time gives false but doesn't mark the connection broken; the unsent rest
        // stays queued.
        if (!wait(POLLOUT, deadline, {}, &revents) || revents == 0) return false;
        if (revents & (POLLERR | POLLHUP)) {
            failed_ = true;
            return false;
        }
    }
}

bool WaylandConnection::dispatchOnce(Clock::time_point deadline, std::span<pollfd> extra) {
    if (broken()) return false;
    // Fails while events are still queued. They are dispatched first, or the poll could sleep on
    // events that were already read. Once it succeeds, each path must end in
    // wl_display_read_events or wl_display_cancel_read.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            failed_ = true;
            return false;
        }
    }
    // A socket that is full for now is written to again after the wait, which also watches for room.
    short events = POLLIN;
    if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display_);
            failed_ = true;
            return false;
        }
        events |= POLLOUT;
    }
    short revents = 0;
    if (!wait(events, deadline, extra, &revents)) {
        wl_display_cancel_read(display_);
        return false;
    }
    // Checked before the hangup, so that what the compositor wrote just before closing is still
    // read. wl_display_read_events gives up the read intent even when it fails, hence no cancel on
    // that path.
    if (revents & POLLIN) {
        if (wl_display_read_events(display_) < 0) {
            failed_ = true;
            return false;
        }
    } else {
        wl_display_cancel_read(display_);
        if (revents & (POLLERR | POLLHUP)) {
            failed_ = true;
            return false;
        }
    }
    // The callbacks for what was just read run here, on the caller's thread. After a plain timeout
    // there is nothing to dispatch and the result is still true.
    if (wl_display_dispatch_pending(display_) < 0) {
        failed_ = true;
        return false;
    }
    return true;
}

void WaylandConnection::global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                               std::uint32_t version) {
    static_cast<WaylandConnection*>(data)->globals_.push_back({name, interface, version});
}

void WaylandConnection::globalRemoved(void* data, wl_registry*, std::uint32_t name) {
    auto& globals = static_cast<WaylandConnection*>(data)->globals_;
    // Only the list changes; a proxy already bound, such as seat_, stays until the destructor.
    std::erase_if(globals, [name](const Global& g) { return g.name == name; });
}

void WaylandConnection::capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* self = static_cast<WaylandConnection*>(data);
    // The event can come again, so a keyboard already held is kept and not requested twice.
    if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) || self->seatKeyboard_) return;
    self->seatKeyboard_ = wl_seat_get_keyboard(seat);
    // The entries follow the order of wl_keyboard_listener: keymap, enter, leave, key, modifiers,
    // repeat info.
    static const wl_keyboard_listener listener{
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
            auto* self = static_cast<WaylandConnection*>(data);
            // The descriptor belongs to this callback and is closed below whether or not the
            // format was usable.
            if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
                void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
                if (mapped != MAP_FAILED) {
                    const char* text = static_cast<const char*>(mapped);
                    // Ends at the first NUL or at size, whichever comes first, so a mapping
                    // without a terminator isn't read past its end.
                    self->keyboard_.keymap.assign(text, strnlen(text, size));
                    munmap(mapped, size);
                    // Nobody can have registered while open was still running, so a keymap that
                    // came then is found only through keyboard().
                    if (self->keymapTold_) self->keymapTold_(self->keyboard_.keymap);
                }
            }
            ::close(fd);
        },
        [](void* data, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*) {
            auto& keyboard = static_cast<WaylandConnection*>(data)->keyboard_;
            keyboard.focus = surface;
            // A leave clears the focus alone, so this keeps the serial of the last enter.
            keyboard.enterSerial = serial;
        },
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
            auto& keyboard = static_cast<WaylandConnection*>(data)->keyboard_;
            // Whatever it names: a leave always ends the one focus, and names none for a surface destroyed
            // meanwhile (whose address a later surface may be given).
            keyboard.focus = nullptr;
        },
        [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}};
    wl_keyboard_add_listener(self->seatKeyboard_, &listener, self);
}

}  // namespace platform
