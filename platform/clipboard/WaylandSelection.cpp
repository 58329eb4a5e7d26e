#include "platform/clipboard/WaylandSelection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <future>
#include <map>
#include <thread>

#include "primary-selection-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using Data = std::map<std::string, std::shared_ptr<const std::string>>;

// More than any text a dictation holds; an image on the clipboard past it is not kept.
constexpr std::size_t largestType = std::size_t(64) << 20;

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Writes the data into the reader's pipe on a thread of its own: a reader that reads slowly holds up neither
// the connection nor the other readers.
void serve(std::shared_ptr<const std::string> data, int fd) {
    std::thread([data = std::move(data), fd] {
        // A reader that stops early (`wl-paste | head -c 10`) must cost us its pipe, not the process: with
        // SIGPIPE held back on this thread the write fails with EPIPE, and the pending signal dies with it.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::size_t done = 0;
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        while (done < data->size()) {
            const ssize_t n = ::write(fd, data->data() + done, data->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }).detach();
}

// Reads one type of an offer that the caller has asked to be written into `fd`; nothing past the deadline.
std::optional<std::string> drain(int fd, Clock::time_point deadline) {
    std::string out;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == 0) {
            ::close(fd);
            return out;
        }
        if (n < 0 || out.size() + static_cast<std::size_t>(n) > largestType) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::nullopt;
}

bool isItemType(const std::string& type) {
    // Names without a slash are the X selection's own (TARGETS, UTF8_STRING, …): the MIME types carry the data.
    return type.find('/') != std::string::npos && !Pasteboard::isQtInternal(type);
}

}  // namespace

const std::vector<std::string>& WaylandSelection::textTypes() {
    static const std::vector<std::string> types{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                                "TEXT"};
    return types;
}

// The connection and everything it holds; used only on its own thread, but for the counters.
class WaylandSelection::Connection {
public:
    explicit Connection(const std::string& name) {
        display_ = wl_display_connect(name.empty() ? nullptr : name.c_str());
        if (!display_) return;
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener registryListener{&Connection::global, [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry_, &registryListener, this);
        if (wl_display_roundtrip(display_) < 0 || !seat_) return;
        // The seat's capabilities, and with data control the current selection, come in the second round.
        if (dataControl_) {
            controlDevice_ = zwlr_data_control_manager_v1_get_data_device(dataControl_, seat_);
            static const zwlr_data_control_device_v1_listener listener{
                &Connection::controlOffer, &Connection::controlSelection, &Connection::controlFinished,
                &Connection::controlPrimary};
            zwlr_data_control_device_v1_add_listener(controlDevice_, &listener, this);
        } else if (dataDevices_) {
            dataDevice_ = wl_data_device_manager_get_data_device(dataDevices_, seat_);
            static const wl_data_device_listener listener{
                &Connection::dataOffer,
                [](void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {},
                [](void*, wl_data_device*) {},
                [](void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {},
                [](void*, wl_data_device*) {},
                &Connection::dataSelection};
            wl_data_device_add_listener(dataDevice_, &listener, this);
            if (primaryDevices_)
                primaryDevice_ = zwp_primary_selection_device_manager_v1_get_device(primaryDevices_, seat_);
        }
        if (wl_display_roundtrip(display_) < 0) return;
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return;
        thread_ = std::thread([this] { run(); });
    }

    ~Connection() {
        if (thread_.joinable()) {
            post([this] { stopping_ = true; });
            thread_.join();
        }
        if (wake_ >= 0) ::close(wake_);
        if (!display_) return;
        // The connection goes with them: their memory only is given back, no request is sent.
        const auto release = [](void* proxy) {
            if (proxy) wl_proxy_destroy(static_cast<wl_proxy*>(proxy));
        };
        for (auto& [offer, ignored] : offers_) release(offer);
        for (auto& [source, ignored] : controls_) release(source);
        for (auto& [source, ignored] : primaries_) release(source);
        for (void* proxy : std::initializer_list<void*>{clipboardSource_, keyboard_, dataDevice_, primaryDevice_,
                                                        controlDevice_, dataDevices_, primaryDevices_, dataControl_,
                                                        wmBase_, shm_, compositor_, seat_, registry_})
            release(proxy);
        wl_display_disconnect(display_);
    }

    bool usable() const { return thread_.joinable() && !broken_; }

    // Runs the job on the connection's thread; false when it did not finish within the bound (it then goes
    // on to its own deadline and its result is dropped).
    bool call(std::function<bool()> job, std::chrono::milliseconds bound) {
        auto task = std::make_shared<std::packaged_task<bool()>>(std::move(job));
        auto result = task->get_future();
        post([task] { (*task)(); });
        if (result.wait_for(bound + std::chrono::milliseconds(250)) != std::future_status::ready) return false;
        return result.get();
    }

    // On the connection's thread.
    bool set(const Data& clipboard, bool primary, Clock::time_point deadline,
             std::optional<std::vector<PasteboardItem>>* previous) {
        if (dataControl_) {
            if (previous) *previous = readPrevious(deadline);
            auto* source = zwlr_data_control_manager_v1_create_data_source(dataControl_);
            offerControl(source, clipboard);
            zwlr_data_control_device_v1_set_selection(controlDevice_, source);
            adopt(source, clipboard, true);
            if (primary && zwlr_data_control_device_v1_get_version(controlDevice_) >= 2) {
                auto* second = zwlr_data_control_manager_v1_create_data_source(dataControl_);
                offerControl(second, clipboard);
                zwlr_data_control_device_v1_set_primary_selection(controlDevice_, second);
                adopt(second, clipboard, false);
            }
            return wl_display_roundtrip(display_) >= 0;
        }
        return withFocus(deadline, [&](std::uint32_t serial) {
            if (previous) *previous = readPrevious(deadline);
            if (clipboard.empty()) {
                wl_data_device_set_selection(dataDevice_, nullptr, serial);
                holdsClipboard = false;
            } else {
                auto* source = wl_data_device_manager_create_data_source(dataDevices_);
                static const wl_data_source_listener listener{[](void*, wl_data_source*, const char*) {},
                                                              &Connection::dataSend,
                                                              &Connection::dataCancelled,
                                                              [](void*, wl_data_source*) {},
                                                              [](void*, wl_data_source*) {},
                                                              [](void*, wl_data_source*, uint32_t) {}};
                wl_data_source_add_listener(source, &listener, this);
                for (const auto& [type, data] : clipboard) wl_data_source_offer(source, type.c_str());
                wl_data_device_set_selection(dataDevice_, source, serial);
                adoptData(source, clipboard);
            }
            if (primary && primaryDevice_ && !clipboard.empty()) {
                auto* source = zwp_primary_selection_device_manager_v1_create_source(primaryDevices_);
                static const zwp_primary_selection_source_v1_listener listener{&Connection::primarySend,
                                                                               &Connection::primaryCancelled};
                zwp_primary_selection_source_v1_add_listener(source, &listener, this);
                for (const auto& [type, data] : clipboard) zwp_primary_selection_source_v1_offer(source, type.c_str());
                zwp_primary_selection_device_v1_set_selection(primaryDevice_, source, serial);
                primaries_[source] = clipboard;
            }
        });
    }

    // On the connection's thread: puts back what it took, unless someone else has set the clipboard since.
    bool restore(const Data& items, Clock::time_point deadline) {
        if (!holdsClipboard) return false;
        if (dataControl_ && items.empty()) {
            zwlr_data_control_device_v1_set_selection(controlDevice_, nullptr);
            holdsClipboard = false;
            return wl_display_roundtrip(display_) >= 0;
        }
        return set(items, false, deadline, nullptr);
    }

    std::atomic<int> reads{0};
    std::atomic<bool> holdsClipboard{false};
    std::mutex readMutex;
    std::condition_variable readSignal;

private:
    struct Offer {
        std::vector<std::string> types;
    };

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(jobsMutex_);
            jobs_.push_back(std::move(job));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    }

    void run() {
        while (!stopping_) {
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard lock(jobsMutex_);
                jobs.swap(jobs_);
            }
            for (auto& job : jobs) {
                job();
                if (stopping_) return;
            }
            if (broken_) {
                // A compositor that went away answers no more; the jobs still get their answer (false).
                pollfd p{wake_, POLLIN, 0};
                ::poll(&p, 1, -1);
            } else if (!dispatchOnce(-1, true)) {
                broken_ = true;
                holdsClipboard = false;
            }
            std::uint64_t count;
            while (::read(wake_, &count, sizeof count) > 0) {
            }
        }
    }

    // Reads and dispatches what the compositor sent within `timeout` ms (-1: until something comes, or a job).
    bool dispatchOnce(int timeout, bool wakeable) {
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) return false;
        }
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return false;
        }
        pollfd p[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(p, wakeable ? 2 : 1, timeout);
        if (ready > 0 && (p[0].revents & POLLIN)) {
            if (wl_display_read_events(display_) < 0) return false;
        } else {
            wl_display_cancel_read(display_);
            if (ready > 0 && (p[0].revents & (POLLERR | POLLHUP))) return false;
        }
        return wl_display_dispatch_pending(display_) >= 0;
    }

    bool dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline) {
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            if (!dispatchOnce(std::max(1, remainingMs(deadline)), false)) {
                broken_ = true;
                return false;
            }
        }
        return true;
    }

    // A transparent one-pixel window holds the keyboard focus while `use` runs with the focus's serial.
    bool withFocus(Clock::time_point deadline, const std::function<void(std::uint32_t)>& use) {
        if (!compositor_ || !wmBase_ || !shm_ || !dataDevice_ || !keyboard_) return false;
        surface_ = wl_compositor_create_surface(compositor_);
        auto* xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
        static const xdg_surface_listener surfaceListener{[](void* data, xdg_surface* s, uint32_t serial) {
            xdg_surface_ack_configure(s, serial);
            static_cast<Connection*>(data)->configured_ = true;
        }};
        xdg_surface_add_listener(xdgSurface, &surfaceListener, this);
        auto* toplevel = xdg_surface_get_toplevel(xdgSurface);
        static const xdg_toplevel_listener toplevelListener{[](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
                                                            [](void*, xdg_toplevel*) {}};
        xdg_toplevel_add_listener(toplevel, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel, "Miravo");
        xdg_toplevel_set_app_id(toplevel, "miravo");
        configured_ = false;
        focusSerial_.reset();
        wl_surface_commit(surface_);
        wl_buffer* buffer = nullptr;
        bool done = false;
        if (dispatchUntil([&] { return configured_; }, deadline) && (buffer = transparentPixel())) {
            wl_surface_attach(surface_, buffer, 0, 0);
            wl_surface_damage(surface_, 0, 0, 1, 1);
            wl_surface_commit(surface_);
            // The compositor sends the selection of the focus along with it: one more round has it here.
            if (dispatchUntil([&] { return focusSerial_.has_value(); }, deadline) &&
                wl_display_roundtrip(display_) >= 0) {
                use(*focusSerial_);
                done = true;
            }
        }
        xdg_toplevel_destroy(toplevel);
        xdg_surface_destroy(xdgSurface);
        wl_surface_destroy(surface_);
        surface_ = nullptr;
        if (buffer) wl_buffer_destroy(buffer);
        focusSerial_.reset();
        return wl_display_roundtrip(display_) >= 0 && done;
    }

    wl_buffer* transparentPixel() {
        const int fd = memfd_create("miravo-pixel", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        if (ftruncate(fd, 4) != 0) {
            ::close(fd);
            return nullptr;
        }
        auto* pool = wl_shm_create_pool(shm_, fd, 4);
        auto* buffer = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        return buffer;
    }

    // What the current clipboard offer holds, every item type it offers; our own selection from memory.
    std::optional<std::vector<PasteboardItem>> readPrevious(Clock::time_point deadline) {
        if (holdsClipboard) {
            PasteboardItem item;
            for (const auto& [type, data] : ownClipboard_)
                if (isItemType(type)) item[type] = *data;
            return std::vector<PasteboardItem>{item};
        }
        void* offer = dataControl_ ? static_cast<void*>(controlSelection_) : static_cast<void*>(dataSelection_);
        if (!offer) return std::vector<PasteboardItem>{};
        PasteboardItem item;
        for (const auto& type : offers_[offer].types) {
            if (!isItemType(type)) continue;
            int pipe[2];
            if (pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
            if (dataControl_) {
                zwlr_data_control_offer_v1_receive(controlSelection_, type.c_str(), pipe[1]);
            } else {
                wl_data_offer_receive(dataSelection_, type.c_str(), pipe[1]);
            }
            ::close(pipe[1]);
            wl_display_flush(display_);
            auto data = drain(pipe[0], deadline);
            if (!data) return std::nullopt;
            item[type] = std::move(*data);
        }
        if (item.empty()) return std::vector<PasteboardItem>{};
        return std::vector<PasteboardItem>{item};
    }

    void offerControl(zwlr_data_control_source_v1* source, const Data& data) {
        static const zwlr_data_control_source_v1_listener listener{&Connection::controlSend,
                                                                   &Connection::controlCancelled};
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        for (const auto& [type, bytes] : data) zwlr_data_control_source_v1_offer(source, type.c_str());
    }

    void adopt(zwlr_data_control_source_v1* source, const Data& data, bool clipboard) {
        controls_[source] = data;
        if (clipboard) {
            if (clipboardControl_ && clipboardControl_ != source) {
                zwlr_data_control_source_v1_destroy(clipboardControl_);
                controls_.erase(clipboardControl_);
            }
            clipboardControl_ = source;
            becomeOwner(data);
        }
    }

    void adoptData(wl_data_source* source, const Data& data) {
        if (clipboardSource_ && clipboardSource_ != source) wl_data_source_destroy(clipboardSource_);
        clipboardSource_ = source;
        becomeOwner(data);
    }

    void becomeOwner(const Data& data) {
        ownClipboard_ = data;
        holdsClipboard = true;
        reads = 0;
    }

    void served(const char* type, int fd, const Data& data) {
        auto found = data.find(type ? type : "");
        if (found == data.end()) {
            ::close(fd);
            return;
        }
        serve(found->second, fd);
        {
            std::lock_guard lock(readMutex);
            ++reads;
        }
        readSignal.notify_all();
    }

    // --- listeners

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<Connection*>(data);
        const auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
        if (is(wl_seat_interface) && !self->seat_) {
            self->seat_ =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
            static const wl_seat_listener listener{&Connection::capabilities, [](void*, wl_seat*, const char*) {}};
            wl_seat_add_listener(self->seat_, &listener, self);
        } else if (is(wl_compositor_interface)) {
            self->compositor_ =
                static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
        } else if (is(wl_shm_interface)) {
            self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (is(xdg_wm_base_interface)) {
            self->wmBase_ = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            static const xdg_wm_base_listener listener{
                [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }};
            xdg_wm_base_add_listener(self->wmBase_, &listener, self);
        } else if (is(wl_data_device_manager_interface)) {
            self->dataDevices_ = static_cast<wl_data_device_manager*>(
                wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min(version, 3u)));
        } else if (is(zwp_primary_selection_device_manager_v1_interface)) {
            self->primaryDevices_ = static_cast<zwp_primary_selection_device_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_primary_selection_device_manager_v1_interface, 1));
        } else if (is(zwlr_data_control_manager_v1_interface)) {
            self->dataControl_ = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
        }
    }

    static void capabilities(void* data, wl_seat* seat, uint32_t caps) {
        auto* self = static_cast<Connection*>(data);
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !self->keyboard_) {
            self->keyboard_ = wl_seat_get_keyboard(seat);
            static const wl_keyboard_listener listener{
                [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { ::close(fd); },
                [](void* data, wl_keyboard*, uint32_t serial, wl_surface* surface, wl_array*) {
                    auto* self = static_cast<Connection*>(data);
                    if (surface && surface == self->surface_) self->focusSerial_ = serial;
                },
                [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
                [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
                [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
                [](void*, wl_keyboard*, int32_t, int32_t) {}};
            wl_keyboard_add_listener(self->keyboard_, &listener, self);
        }
    }

    static void dataOffer(void* data, wl_data_device*, wl_data_offer* offer) {
        auto* self = static_cast<Connection*>(data);
        static const wl_data_offer_listener listener{
            [](void* data, wl_data_offer* offer, const char* type) {
                static_cast<Connection*>(data)->offers_[offer].types.emplace_back(type);
            },
            [](void*, wl_data_offer*, uint32_t) {}, [](void*, wl_data_offer*, uint32_t) {}};
        self->offers_[offer];
        wl_data_offer_add_listener(offer, &listener, self);
    }
    static void dataSelection(void* data, wl_data_device*, wl_data_offer* offer) {
        auto* self = static_cast<Connection*>(data);
        if (self->dataSelection_ && self->dataSelection_ != offer) {
            self->offers_.erase(self->dataSelection_);
            wl_data_offer_destroy(self->dataSelection_);
        }
        self->dataSelection_ = offer;
    }
    static void dataSend(void* data, wl_data_source* source, const char* type, int32_t fd) {
        auto* self = static_cast<Connection*>(data);
        if (source == self->clipboardSource_) {
            self->served(type, fd, self->ownClipboard_);
        } else {
            ::close(fd);
        }
    }
    static void dataCancelled(void* data, wl_data_source* source) {
        auto* self = static_cast<Connection*>(data);
        if (source == self->clipboardSource_) {
            self->clipboardSource_ = nullptr;
            self->holdsClipboard = false;
        }
        wl_data_source_destroy(source);
    }
    static void primarySend(void* data, zwp_primary_selection_source_v1* source, const char* type, int32_t fd) {
        auto* self = static_cast<Connection*>(data);
        auto found = self->primaries_.find(source);
        if (found == self->primaries_.end()) {
            ::close(fd);
            return;
        }
        self->served(type, fd, found->second);
    }
    static void primaryCancelled(void* data, zwp_primary_selection_source_v1* source) {
        static_cast<Connection*>(data)->primaries_.erase(source);
        zwp_primary_selection_source_v1_destroy(source);
    }

    static void controlOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<Connection*>(data);
        static const zwlr_data_control_offer_v1_listener listener{
            [](void* data, zwlr_data_control_offer_v1* offer, const char* type) {
                static_cast<Connection*>(data)->offers_[offer].types.emplace_back(type);
            }};
        self->offers_[offer];
        zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
    }
    static void controlSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<Connection*>(data);
        if (self->controlSelection_ && self->controlSelection_ != offer) {
            self->offers_.erase(self->controlSelection_);
            zwlr_data_control_offer_v1_destroy(self->controlSelection_);
        }
        self->controlSelection_ = offer;
    }
    static void controlPrimary(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<Connection*>(data);
        if (self->controlPrimary_ && self->controlPrimary_ != offer) {
            self->offers_.erase(self->controlPrimary_);
            zwlr_data_control_offer_v1_destroy(self->controlPrimary_);
        }
        self->controlPrimary_ = offer;
    }
    static void controlFinished(void* data, zwlr_data_control_device_v1*) {
        static_cast<Connection*>(data)->broken_ = true;
    }
    static void controlSend(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t fd) {
        auto* self = static_cast<Connection*>(data);
        auto found = self->controls_.find(source);
        if (found == self->controls_.end()) {
            ::close(fd);
            return;
        }
        self->served(type, fd, found->second);
    }
    static void controlCancelled(void* data, zwlr_data_control_source_v1* source) {
        auto* self = static_cast<Connection*>(data);
        if (source == self->clipboardControl_) {
            self->clipboardControl_ = nullptr;
            self->holdsClipboard = false;
        }
        self->controls_.erase(source);
        zwlr_data_control_source_v1_destroy(source);
    }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wl_data_device_manager* dataDevices_ = nullptr;
    wl_data_device* dataDevice_ = nullptr;
    zwp_primary_selection_device_manager_v1* primaryDevices_ = nullptr;
    zwp_primary_selection_device_v1* primaryDevice_ = nullptr;
    zwlr_data_control_manager_v1* dataControl_ = nullptr;
    zwlr_data_control_device_v1* controlDevice_ = nullptr;

    std::map<void*, Offer> offers_;
    wl_data_offer* dataSelection_ = nullptr;
    zwlr_data_control_offer_v1* controlSelection_ = nullptr;
    zwlr_data_control_offer_v1* controlPrimary_ = nullptr;

    wl_data_source* clipboardSource_ = nullptr;
    zwlr_data_control_source_v1* clipboardControl_ = nullptr;
    std::map<zwlr_data_control_source_v1*, Data> controls_;
    std::map<zwp_primary_selection_source_v1*, Data> primaries_;
    Data ownClipboard_;

    wl_surface* surface_ = nullptr;
    bool configured_ = false;
    std::optional<std::uint32_t> focusSerial_;

    int wake_ = -1;
    std::thread thread_;
    std::mutex jobsMutex_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::atomic<bool> broken_{false};
};

WaylandSelection::WaylandSelection(std::string display) : display_(std::move(display)) {}
WaylandSelection::~WaylandSelection() = default;

WaylandSelection::Connection* WaylandSelection::connection() {
    // A compositor that went away and came back gets a new connection.
    if (!connection_ || !connection_->usable()) connection_ = std::make_unique<Connection>(display_);
    return connection_->usable() ? connection_.get() : nullptr;
}

namespace {
Data textData(const std::string& text) {
    auto shared = std::make_shared<const std::string>(text);
    Data data;
    for (const auto& type : WaylandSelection::textTypes()) data[type] = shared;
    return data;
}

// An item as it was offered, and the X names of its text for XWayland's clients.
Data itemData(const std::vector<PasteboardItem>& items) {
    Data data;
    if (items.empty()) return data;
    for (const auto& [type, bytes] : items.front()) data[type] = std::make_shared<const std::string>(bytes);
    // textTypes() lists the two MIME names of text, then its X names.
    const auto& types = WaylandSelection::textTypes();
    for (std::size_t t = 0; t < 2; ++t) {
        auto found = data.find(types[t]);
        if (found == data.end()) continue;
        for (std::size_t alias = 2; alias < types.size(); ++alias) data.emplace(types[alias], found->second);
        break;
    }
    return data;
}
}  // namespace

bool WaylandSelection::set(const std::string& text, std::chrono::milliseconds bound,
                           std::optional<std::vector<PasteboardItem>>* previous) {
    std::lock_guard lock(mutex_);
    auto* c = connection();
    if (!c) return false;
    const auto deadline = Clock::now() + bound;
    auto read = std::make_shared<std::optional<std::vector<PasteboardItem>>>();
    const bool done =
        c->call([c, data = textData(text), deadline, read,
                 wanted = previous != nullptr] { return c->set(data, true, deadline, wanted ? read.get() : nullptr); },
                bound);
    if (previous) *previous = done ? *read : std::nullopt;
    return done;
}

bool WaylandSelection::restore(const std::vector<PasteboardItem>& items, std::chrono::milliseconds bound) {
    std::lock_guard lock(mutex_);
    auto* c = connection();
    if (!c) return false;
    const auto deadline = Clock::now() + bound;
    return c->call([c, data = itemData(items), deadline] { return c->restore(data, deadline); }, bound);
}

int WaylandSelection::reads() const {
    return connection_ ? connection_->reads.load() : 0;
}

int WaylandSelection::waitForRead(int after, std::chrono::milliseconds bound) {
    if (!connection_) return 0;
    auto& c = *connection_;
    std::unique_lock lock(c.readMutex);
    c.readSignal.wait_for(lock, bound, [&] { return c.reads.load() > after; });
    return c.reads.load();
}

bool WaylandSelection::holdsClipboard() const {
    return connection_ && connection_->holdsClipboard.load();
}

}  // namespace platform
