#include "platform/clipboard/X11ClipboardSnapshot.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr const char* pngType = "image/png";

using Clock = std::chrono::steady_clock;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

class Reader {
public:
    Reader(const std::string& display, std::chrono::milliseconds bound)
        : connection_(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)),
          bound_(bound),
          deadline_(Clock::now() + bound) {}
    ~Reader() { xcb_disconnect(connection_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::optional<std::vector<PasteboardItem>> read() {
        if (xcb_connection_has_error(connection_)) return std::nullopt;
        clipboard_ = atom("CLIPBOARD");
        const auto owner =
            own(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
        if (!owner) return std::nullopt;
        if (owner->owner == XCB_NONE) return std::vector<PasteboardItem>{};

        property_ = atom("MIRAVO_CLIPBOARD_SNAPSHOT");
        incr_ = atom("INCR");
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);

        const auto targets = convert(atom("TARGETS"));
        if (!targets) return std::nullopt;
        PasteboardItem item;
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(targets->data());
        const std::size_t count = targets->size() / sizeof(xcb_atom_t);
        bool offersUtf8 = false;
        const xcb_atom_t png = atom(pngType);
        bool offersPng = false;
        for (std::size_t i = 0; i < count; ++i) {
            offersUtf8 = offersUtf8 || atoms[i] == utf8;
            offersPng = offersPng || atoms[i] == png;
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::string type = atoms[i] == utf8 ? std::string(Pasteboard::plainTextType) : name(atoms[i]);
            // Targets without a slash are the protocol's own (TIMESTAMP, MULTIPLE, STRING, …); Qt's
            // private types are not the item's data; plain text comes from UTF8_STRING when offered.
            if (type.find('/') == std::string::npos || Pasteboard::isQtInternal(type)) continue;
            if (offersUtf8 && atoms[i] != utf8 && type == Pasteboard::plainTextType) continue;
            // An owner holding a picture encodes it on request into every image type it lists (an xpm of a
            // screen shot takes over a second); the lossless png gives the picture back whole.
            if (offersPng && type.starts_with("image/") && type != pngType) continue;
            if (item.count(type)) continue;
            // An owner that listed its types is alive: encoding a screen-sized picture on a busy machine
            // takes it longer than a hung owner is given, and its contents are worth the wait.
            deadline_ = Clock::now() + busyFactor * bound_;
            auto data = convert(atoms[i]);
            if (!data) {
                if (Clock::now() >= deadline_ || xcb_connection_has_error(connection_)) return std::nullopt;
                continue;  // refused this type only
            }
            item.emplace(std::move(type), std::move(*data));
        }
        if (item.empty()) return std::vector<PasteboardItem>{};
        return std::vector<PasteboardItem>{std::move(item)};
    }

private:
    xcb_atom_t atom(const char* text) {
        const auto reply = own(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(text)), text),
            nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    std::string name(xcb_atom_t atom) {
        const auto reply = own(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
        if (!reply) return {};
        return std::string(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }

    // The next event, or nothing once the deadline has passed.
    Reply<xcb_generic_event_t> next() {
        const int fd = xcb_get_file_descriptor(connection_);
        for (;;) {
            if (auto* event = xcb_poll_for_event(connection_)) return own(event);
            if (xcb_connection_has_error(connection_)) return own<xcb_generic_event_t>(nullptr);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) return own<xcb_generic_event_t>(nullptr);
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(left.count()) + 1);
        }
    }

    // Takes the property's value off our window (deleting it, which tells an INCR sender to go on).
    std::optional<std::pair<xcb_atom_t, std::string>> take() {
        const auto reply = own(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
            nullptr));
        if (!reply) return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        return std::pair{reply->type, std::string(bytes, length)};
    }

    // The owner's data for one target; nothing when it refused or did not answer in time.
    std::optional<std::string> convert(xcb_atom_t target) {
        xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        for (;;) {
            const auto event = next();
            if (!event) return std::nullopt;
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor != window_ || notify->target != target) continue;
            if (notify->property == XCB_NONE) return std::nullopt;
            break;
        }
        auto first = take();
        if (!first) return std::nullopt;
        if (first->first != incr_) return std::move(first->second);
        // Sent in pieces: each new value of the property is the next piece, an empty one the end.
        std::string whole;
        for (;;) {
            const auto event = next();
            if (!event) return std::nullopt;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (change->window != window_ || change->atom != property_ || change->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            auto piece = take();
            if (!piece) return std::nullopt;
            if (piece->second.empty()) return whole;
            whole += piece->second;
        }
    }

    static constexpr int busyFactor = 4;

    xcb_connection_t* connection_;
    std::chrono::milliseconds bound_;
    Clock::time_point deadline_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
};

}  // namespace

std::optional<std::vector<PasteboardItem>> readX11Clipboard(std::chrono::milliseconds bound,
                                                            const std::string& display) {
    return Reader(display, bound).read();
}

}  // namespace platform
