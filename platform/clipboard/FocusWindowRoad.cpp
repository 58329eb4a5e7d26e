#include "platform/clipboard/FocusWindowRoad.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <vector>

#include "primary-selection-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform {

namespace {

class FocusWindowRoad final : public SelectionRoad {
public:
    FocusWindowRoad(WaylandConnection& connection, Listener& listener)
        : connection_(connection), listener_(listener) {
        compositor_ = connection.bind<wl_compositor>(wl_compositor_interface, 1);
        shm_ = connection.bind<wl_shm>(wl_shm_interface, 1);
        wmBase_ = connection.bind<xdg_wm_base>(xdg_wm_base_interface, 1);
        static const xdg_wm_base_listener pong{[](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }};
        xdg_wm_base_add_listener(wmBase_, &pong, this);
        devices_ = connection.bind<wl_data_device_manager>(wl_data_device_manager_interface, 3);
        device_ = wl_data_device_manager_get_data_device(devices_, connection.seat());
        static const wl_data_device_listener deviceListener{
            &FocusWindowRoad::dataOffer,
            // A drag over our window's pixel: its offer is none of ours to keep once the drag leaves.
            [](void* data, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer) {
                auto* self = static_cast<FocusWindowRoad*>(data);
                self->dropDrag();
                self->dragOffer_ = offer;
            },
            [](void* data, wl_data_device*) { static_cast<FocusWindowRoad*>(data)->dropDrag(); },
            [](void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {},
            [](void*, wl_data_device*) {},
            &FocusWindowRoad::dataSelection};
        wl_data_device_add_listener(device_, &deviceListener, this);
        primaries_ = connection.bind<zwp_primary_selection_device_manager_v1>(
            zwp_primary_selection_device_manager_v1_interface, 1);
        if (primaries_) {
            primaryDevice_ = zwp_primary_selection_device_manager_v1_get_device(primaries_, connection.seat());
            static const zwp_primary_selection_device_v1_listener primaryListener{&FocusWindowRoad::primaryOffer,
                                                                                  &FocusWindowRoad::primarySelection};
            zwp_primary_selection_device_v1_add_listener(primaryDevice_, &primaryListener, this);
        }
    }
    ~FocusWindowRoad() override {
        for (auto& [offer, types] : dataOffers_) wl_data_offer_destroy(offer);
        for (auto& [offer, types] : primaryOffers_) zwp_primary_selection_offer_v1_destroy(offer);
        for (auto& [source, made] : dataSources_) wl_data_source_destroy(source);
        for (auto& [source, made] : primarySources_) zwp_primary_selection_source_v1_destroy(source);
        if (primaryDevice_) zwp_primary_selection_device_v1_destroy(primaryDevice_);
        if (primaries_) zwp_primary_selection_device_manager_v1_destroy(primaries_);
        if (wl_data_device_get_version(device_) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION) {
            wl_data_device_release(device_);
        } else {
            wl_data_device_destroy(device_);
        }
        wl_data_device_manager_destroy(devices_);
        xdg_wm_base_destroy(wmBase_);
        wl_shm_destroy(shm_);
        wl_compositor_destroy(compositor_);
    }

    std::string name() const override { return "a window that takes the focus"; }
    bool hasPrimary() const override { return primaryDevice_ != nullptr; }

    // A transparent one-pixel window holds the keyboard focus while `use` runs with the focus's serial. Mutter
    // takes a selection only from the client that has the focus when it reads the request: a set that another
    // window's focus overtook (a clipboard tool's own window, a dialog) is refused, and made again in a new moment.
    bool access(Clock::time_point deadline, const std::function<void()>& use) override {
        refused_.clear();
        bool used = false;
        while (moment(deadline, [&] {
            if (!used) {
                use();
                used = true;
                return;
            }
            for (const auto& again : std::exchange(retrying_, {})) set(again.which, again.types, again.number);
        })) {
            if (refused_.empty()) return true;
            retrying_ = std::exchange(refused_, {});
        }
        // What was refused up to the deadline is not the selection: the caller learns it as any lost selection.
        auto lost = std::exchange(refused_, {});
        lost.insert(lost.end(), retrying_.begin(), retrying_.end());
        retrying_.clear();
        for (const auto& gone : lost) {
            if (gone.number != 0) listener_.cancelled(gone.number);
        }
        return false;
    }

    std::vector<std::string> offered(SelectionKind which) const override {
        if (which == SelectionKind::clipboard) {
            auto found = dataOffers_.find(dataSelection_);
            return dataSelection_ && found != dataOffers_.end() ? found->second : std::vector<std::string>{};
        }
        auto found = primaryOffers_.find(primarySelection_);
        return primarySelection_ && found != primaryOffers_.end() ? found->second : std::vector<std::string>{};
    }

    void receive(SelectionKind which, const std::string& type, int fd) override {
        if (which == SelectionKind::clipboard && dataSelection_) wl_data_offer_receive(dataSelection_, type.c_str(), fd);
        if (which == SelectionKind::primary && primarySelection_)
            zwp_primary_selection_offer_v1_receive(primarySelection_, type.c_str(), fd);
    }

    std::uint64_t put(SelectionKind which, const std::vector<std::string>& types) override {
        const std::uint64_t number = types.empty() ? 0 : ++lastSource_;
        set(which, types, number);
        return number;
    }

private:
    // A selection of ours as the compositor was asked to take it; number 0 clears the selection.
    struct Set {
        SelectionKind which;
        std::vector<std::string> types;
        std::uint64_t number;
    };
    struct Made {
        std::uint64_t number;
        std::vector<std::string> types;
        // The focus moment it was set in.
        std::uint64_t moment;
    };

    // One moment with the focus: `inside` runs once the window has it, and the compositor has answered what it
    // set before the window goes. False when the focus did not come by the deadline.
    bool moment(Clock::time_point deadline, const std::function<void()>& inside) {
        surface_ = wl_compositor_create_surface(compositor_);
        auto* xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
        static const xdg_surface_listener surfaceListener{[](void* data, xdg_surface* s, uint32_t serial) {
            xdg_surface_ack_configure(s, serial);
            static_cast<FocusWindowRoad*>(data)->configured_ = true;
        }};
        configured_ = false;
        xdg_surface_add_listener(xdgSurface, &surfaceListener, this);
        auto* toplevel = xdg_surface_get_toplevel(xdgSurface);
        static const xdg_toplevel_listener toplevelListener{[](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
                                                            [](void*, xdg_toplevel*) {}};
        xdg_toplevel_add_listener(toplevel, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel, "Miravo");
        xdg_toplevel_set_app_id(toplevel, "miravo");
        wl_surface_commit(surface_);
        wl_buffer* buffer = nullptr;
        bool answered = false;
        const auto focused = [&] { return connection_.keyboard().focus == surface_; };
        if (connection_.dispatchUntil([&] { return configured_; }, deadline) && (buffer = transparentPixel())) {
            wl_surface_attach(surface_, buffer, 0, 0);
            wl_surface_damage(surface_, 0, 0, 1, 1);
            wl_surface_commit(surface_);
            // The compositor sends the selections of the focus along with it: one more round has them here.
            if (connection_.dispatchUntil(focused, deadline) && connection_.roundtrip(deadline)) {
                serial_ = connection_.keyboard().enterSerial;
                ++moment_;
                clears_.clear();
                inside();
                // A set refused for want of the focus is cancelled by now (see ended()); a refused clear is
                // told by nothing but the selection it left untold to us.
                answered = connection_.roundtrip(deadline);
                if (answered && focusLeft()) {
                    for (auto which : clears_) {
                        if (!told_[index(which)]) refused_.push_back({which, {}, 0});
                    }
                }
                clears_.clear();
            }
        }
        xdg_toplevel_destroy(toplevel);
        xdg_surface_destroy(xdgSurface);
        wl_surface_destroy(surface_);
        surface_ = nullptr;
        if (buffer) wl_buffer_destroy(buffer);
        return connection_.roundtrip(deadline) && answered;
    }

    void set(SelectionKind which, const std::vector<std::string>& types, std::uint64_t number) {
        if (types.empty()) clears_.push_back(which);
        told_[index(which)] = false;
        if (which == SelectionKind::clipboard) {
            wl_data_source* source = nullptr;
            if (!types.empty()) {
                source = wl_data_device_manager_create_data_source(devices_);
                static const wl_data_source_listener listener{[](void*, wl_data_source*, const char*) {},
                                                              &FocusWindowRoad::dataSend,
                                                              &FocusWindowRoad::dataCancelled,
                                                              [](void*, wl_data_source*) {},
                                                              [](void*, wl_data_source*) {},
                                                              [](void*, wl_data_source*, uint32_t) {}};
                wl_data_source_add_listener(source, &listener, this);
                for (const auto& type : types) wl_data_source_offer(source, type.c_str());
                dataSources_[source] = {number, types, moment_};
            }
            wl_data_device_set_selection(device_, source, serial_);
        } else if (primaryDevice_) {
            zwp_primary_selection_source_v1* source = nullptr;
            if (!types.empty()) {
                source = zwp_primary_selection_device_manager_v1_create_source(primaries_);
                static const zwp_primary_selection_source_v1_listener listener{&FocusWindowRoad::primarySend,
                                                                               &FocusWindowRoad::primaryCancelled};
                zwp_primary_selection_source_v1_add_listener(source, &listener, this);
                for (const auto& type : types) zwp_primary_selection_source_v1_offer(source, type.c_str());
                primarySources_[source] = {number, types, moment_};
            }
            zwp_primary_selection_device_v1_set_selection(primaryDevice_, source, serial_);
        }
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

    // A selection told after the focus came back (a new enter) is the compositor's resend of what it holds, not
    // its answer to what we set under the moment's serial.
    void toldWithFocus(SelectionKind which) {
        const auto& keyboard = connection_.keyboard();
        if (surface_ && keyboard.focus == surface_ && keyboard.enterSerial == serial_) told_[index(which)] = true;
    }
    // Gone, or back under a new serial: what was set under the moment's serial went without the focus.
    bool focusLeft() const {
        const auto& keyboard = connection_.keyboard();
        return keyboard.focus != surface_ || keyboard.enterSerial != serial_;
    }
    static std::size_t index(SelectionKind which) { return static_cast<std::size_t>(which); }

    void dropDrag() {
        if (!dragOffer_) return;
        dataOffers_.erase(dragOffer_);
        wl_data_offer_destroy(dragOffer_);
        dragOffer_ = nullptr;
    }

    // An offer is kept from its introduction until another selection replaces it.
    template <class Offer>
    static void replace(std::map<Offer*, std::vector<std::string>>& offers, Offer*& current, Offer* offer,
                        void (*destroy)(Offer*)) {
        if (current && current != offer) {
            offers.erase(current);
            destroy(current);
        }
        current = offer;
    }

    static void dataOffer(void* data, wl_data_device*, wl_data_offer* offer) {
        auto* self = static_cast<FocusWindowRoad*>(data);
        static const wl_data_offer_listener listener{
            [](void* data, wl_data_offer* offer, const char* type) {
                static_cast<FocusWindowRoad*>(data)->dataOffers_[offer].emplace_back(type);
            },
            [](void*, wl_data_offer*, uint32_t) {}, [](void*, wl_data_offer*, uint32_t) {}};
        self->dataOffers_[offer];
        wl_data_offer_add_listener(offer, &listener, self);
    }
    static void dataSelection(void* data, wl_data_device*, wl_data_offer* offer) {
        auto* self = static_cast<FocusWindowRoad*>(data);
        self->toldWithFocus(SelectionKind::clipboard);
        replace<wl_data_offer>(self->dataOffers_, self->dataSelection_, offer, &wl_data_offer_destroy);
    }
    static void primaryOffer(void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer) {
        auto* self = static_cast<FocusWindowRoad*>(data);
        static const zwp_primary_selection_offer_v1_listener listener{
            [](void* data, zwp_primary_selection_offer_v1* offer, const char* type) {
                static_cast<FocusWindowRoad*>(data)->primaryOffers_[offer].emplace_back(type);
            }};
        self->primaryOffers_[offer];
        zwp_primary_selection_offer_v1_add_listener(offer, &listener, self);
    }
    static void primarySelection(void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer) {
        auto* self = static_cast<FocusWindowRoad*>(data);
        self->toldWithFocus(SelectionKind::primary);
        replace<zwp_primary_selection_offer_v1>(self->primaryOffers_, self->primarySelection_, offer,
                                                &zwp_primary_selection_offer_v1_destroy);
    }

    template <class Source>
    static void sent(FocusWindowRoad* self, std::map<Source*, Made>& sources, Source* source, const char* type,
                     int fd) {
        auto found = sources.find(source);
        if (found == sources.end()) {
            ::close(fd);
            return;
        }
        self->listener_.requested(found->second.number, type ? type : "", fd);
    }
    template <class Source>
    static void ended(FocusWindowRoad* self, std::map<Source*, Made>& sources, Source* source, SelectionKind which,
                      void (*destroy)(Source*)) {
        if (auto found = sources.find(source); found != sources.end()) {
            auto made = std::move(found->second);
            sources.erase(found);
            // A set the compositor took is told back to the window with the focus as its new selection. One
            // cancelled in the moment it was set, with the focus gone (or back under a new serial) before that,
            // was refused; one taken and then replaced by another program's copy is not made again.
            if (self->surface_ && made.moment == self->moment_ && self->focusLeft() && !self->told_[index(which)]) {
                self->refused_.push_back({which, std::move(made.types), made.number});
            } else {
                self->listener_.cancelled(made.number);
            }
        }
        destroy(source);
    }
    static void dataSend(void* data, wl_data_source* source, const char* type, int32_t fd) {
        auto* self = static_cast<FocusWindowRoad*>(data);
        sent(self, self->dataSources_, source, type, fd);
    }
    static void dataCancelled(void* data, wl_data_source* source) {
        auto* self = static_cast<FocusWindowRoad*>(data);
        ended<wl_data_source>(self, self->dataSources_, source, SelectionKind::clipboard, &wl_data_source_destroy);
    }
    static void primarySend(void* data, zwp_primary_selection_source_v1* source, const char* type, int32_t fd) {
        auto* self = static_cast<FocusWindowRoad*>(data);
        sent(self, self->primarySources_, source, type, fd);
    }
    static void primaryCancelled(void* data, zwp_primary_selection_source_v1* source) {
        auto* self = static_cast<FocusWindowRoad*>(data);
        ended<zwp_primary_selection_source_v1>(self, self->primarySources_, source, SelectionKind::primary,
                                               &zwp_primary_selection_source_v1_destroy);
    }

    WaylandConnection& connection_;
    Listener& listener_;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wl_data_device_manager* devices_ = nullptr;
    wl_data_device* device_ = nullptr;
    zwp_primary_selection_device_manager_v1* primaries_ = nullptr;
    zwp_primary_selection_device_v1* primaryDevice_ = nullptr;

    std::map<wl_data_offer*, std::vector<std::string>> dataOffers_;
    wl_data_offer* dataSelection_ = nullptr;
    wl_data_offer* dragOffer_ = nullptr;
    std::map<zwp_primary_selection_offer_v1*, std::vector<std::string>> primaryOffers_;
    zwp_primary_selection_offer_v1* primarySelection_ = nullptr;
    std::map<wl_data_source*, Made> dataSources_;
    std::map<zwp_primary_selection_source_v1*, Made> primarySources_;
    std::uint64_t lastSource_ = 0;
    // The sets of this access the compositor refused, and those being made again.
    std::vector<Set> refused_, retrying_;
    std::vector<SelectionKind> clears_;
    std::uint64_t moment_ = 0;
    // Whether a selection was told to our window since we last set it there.
    bool told_[2] = {false, false};

    wl_surface* surface_ = nullptr;
    bool configured_ = false;
    std::uint32_t serial_ = 0;
};

}  // namespace

std::unique_ptr<SelectionRoad> makeFocusWindowRoad(WaylandConnection& connection, SelectionRoad::Listener& listener) {
    for (const wl_interface* needed : {&wl_compositor_interface, &wl_shm_interface, &xdg_wm_base_interface,
                                       &wl_data_device_manager_interface}) {
        if (!connection.find(*needed)) return nullptr;
    }
    if (!connection.seat()) return nullptr;
    return std::make_unique<FocusWindowRoad>(connection, listener);
}

}  // namespace platform
