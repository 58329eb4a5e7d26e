#include "platform/input/XInputKeyListener.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace platform {

// xcb, not Xlib: a broken connection is a state of the connection here, where Xlib would call the
// process-wide I/O error handler, which ends the process (and which Qt installs for itself).
struct XInputKeyListener::Connection {
    xcb_connection_t* xcb = nullptr;
    uint8_t opcode = 0;
    int wakeRead = -1;
    int wakeWrite = -1;

    ~Connection() {
        if (xcb) xcb_disconnect(xcb);
        if (wakeRead >= 0) ::close(wakeRead);
        if (wakeWrite >= 0) ::close(wakeWrite);
    }
};

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

std::string shownName(const std::string& display) {
    if (!display.empty()) return display;
    const char* variable = std::getenv("DISPLAY");
    return variable ? variable : "";
}

// Opens a connection with raw key events selected on the root window; throws KeyListenerError.
std::unique_ptr<XInputKeyListener::Connection> openConnection(const std::string& name) {
    using Kind = KeyListenerError::Kind;
    const std::string shown = shownName(name);
    if (shown.empty()) throw KeyListenerError(Kind::unavailable, "DISPLAY is not set, so there is no X display");
    auto connection = std::make_unique<XInputKeyListener::Connection>();
    int screenNumber = 0;
    connection->xcb = xcb_connect(shown.c_str(), &screenNumber);
    xcb_connection_t* c = connection->xcb;
    if (xcb_connection_has_error(c)) {
        throw KeyListenerError(Kind::unavailable, "the X display \"" + shown + "\" does not accept a connection");
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present) {
        throw KeyListenerError(Kind::unavailable, "the X server has no input extension");
    }
    connection->opcode = extension->major_opcode;
    // Raw events reach clients without a grab from version 2.1 on.
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr), &std::free);
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
        throw KeyListenerError(Kind::unavailable, "the X server's input extension is older than 2.1");
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) throw KeyListenerError(Kind::failed, "the X display has no such screen");
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{};
    // Master devices only: each key then arrives once, from whichever keyboard (or XTest) sent it.
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    auto selected = xcb_input_xi_select_events_checked(c, screens.data->root, 1, &mask.head);
    if (xcb_generic_error_t* error = xcb_request_check(c, selected)) {
        std::free(error);
        throw KeyListenerError(Kind::failed, "the X server refused the key events");
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw KeyListenerError(Kind::failed, "no pipe for the listener's thread");
    connection->wakeRead = pipeEnds[0];
    connection->wakeWrite = pipeEnds[1];
    return connection;
}

}  // namespace

XInputKeyListener::XInputKeyListener(std::string display) : display_(std::move(display)) {}

XInputKeyListener::~XInputKeyListener() {
    stop();
}

std::string XInputKeyListener::unavailableReason() const {
    try {
        openConnection(display_);
        return {};
    } catch (const KeyListenerError& e) {
        return e.what();
    }
}

std::string XInputKeyListener::unheardReason(std::uint32_t code) const {
    // X carries key codes up to 255 only; the Linux code plus 8 of a key past that is never sent.
    return reports(code) ? std::string() : "X input never reports it (X carries no key code past 255)";
}

void XInputKeyListener::start(Handlers handlers) {
    stop();
    auto connection = openConnection(display_);
    std::lock_guard lock(mutex_);
    connection_ = connection.release();
    thread_ = std::thread(&XInputKeyListener::run, this, connection_, std::move(handlers));
}

void XInputKeyListener::stop() {
    Connection* connection = nullptr;
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
        connection_ = nullptr;
        thread = std::move(thread_);
    }
    if (!connection) return;
    const char wake = 1;
    [[maybe_unused]] auto written = ::write(connection->wakeWrite, &wake, 1);
    if (thread.joinable()) thread.join();
    delete connection;
}

int XInputKeyListener::connectionNumber() const {
    std::lock_guard lock(mutex_);
    return connection_ ? xcb_get_file_descriptor(connection_->xcb) : -1;
}

void XInputKeyListener::run(Connection* connection, Handlers handlers) {
    xcb_connection_t* c = connection->xcb;
    pollfd watched[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {connection->wakeRead, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == connection->opcode &&
                (generic->event_type == XCB_INPUT_RAW_KEY_PRESS || generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
                const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                KeyEvent key;
                key.kind =
                    generic->event_type == XCB_INPUT_RAW_KEY_PRESS ? KeyEvent::Kind::press : KeyEvent::Kind::release;
                key.code = raw->detail - 8;
                key.isRepeat = (raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0;
                if (raw->detail >= 8 && handlers.event) handlers.event(key);
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            if (handlers.lost) handlers.lost("the X connection was closed");
            return;
        }
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
            if (handlers.lost) handlers.lost("waiting for X events failed");
            return;
        }
        if (watched[1].revents != 0) return;
    }
}

}  // namespace platform
