/*
 * Reads and sets the clipboard and primary selections through a Wayland data control, with one
 * template serving both protocol variants. Compositor events fill a table of offers and mark the
 * current one for each selection; queries and receives work from that state. Setting a selection
 * creates a numbered source, and later requests for its data, or its cancellation, reach the
 * listener under that number. Calls belong inside access(), whose round trips bring the state up
 * to date before use and push the requests out after it.
 */
#include "platform/clipboard/DataControlRoad.h"

#include <unistd.h>

#include <map>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace platform {

namespace {

// The two data controls differ in their names only: the standard one and the wlroots one, whose primary
// selection came with its version 2. Their calls, under one set of names.
#define MIRAVO_DATA_CONTROL_CALLS(p)                                                                              \
    using Manager = p##_manager_v1;                                                                               \
    using Device = p##_device_v1;                                                                                 \
    using Source = p##_source_v1;                                                                                 \
    using Offer = p##_offer_v1;                                                                                   \
    using DeviceListener = p##_device_v1_listener;                                                                \
    using SourceListener = p##_source_v1_listener;                                                                \
    using OfferListener = p##_offer_v1_listener;                                                                  \
    static const wl_interface& manager() { return p##_manager_v1_interface; }                                     \
    static Device* device(Manager* m, wl_seat* seat) { return p##_manager_v1_get_data_device(m, seat); }          \
    static Source* source(Manager* m) { return p##_manager_v1_create_data_source(m); }                            \
    static void listen(Device* d, const DeviceListener* l, void* data) { p##_device_v1_add_listener(d, l, data); } \
    static void listen(Source* s, const SourceListener* l, void* data) { p##_source_v1_add_listener(s, l, data); } \
    static void listen(Offer* o, const OfferListener* l, void* data) { p##_offer_v1_add_listener(o, l, data); }    \
    static void offer(Source* s, const char* type) { p##_source_v1_offer(s, type); }                               \
    static void select(Device* d, Source* s) { p##_device_v1_set_selection(d, s); }                                \
    static void selectPrimary(Device* d, Source* s) { p##_device_v1_set_primary_selection(d, s); }                 \
    static void receive(Offer* o, const char* type, int fd) { p##_offer_v1_receive(o, type, fd); }                 \
    static void destroy(Offer* o) { p##_offer_v1_destroy(o); }                                                     \
    static void destroy(Source* s) { p##_source_v1_destroy(s); }                                                   \
    static void destroy(Device* d) { p##_device_v1_destroy(d); }                                                   \
    static void destroy(Manager* m) { p##_manager_v1_destroy(m); }

struct ExtProtocol {
    MIRAVO_DATA_CONTROL_CALLS(ext_data_control)
    static constexpr std::uint32_t highest = 1;
    static constexpr const char* name = "the ext data control";
    static bool primary(Device*) { return true; }
};

struct WlrProtocol {
    MIRAVO_DATA_CONTROL_CALLS(zwlr_data_control)
    static constexpr std::uint32_t highest = 2;
    static constexpr const char* name = "the wlroots data control";
    // The manager may have been bound at version 1, where the primary request does not exist;
    // sending it anyway would be a protocol error that ends the connection.
    static bool primary(Device* d) {
        return zwlr_data_control_device_v1_get_version(d) >= ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION;
    }
};

#undef MIRAVO_DATA_CONTROL_CALLS

// The selections without a window: the compositor tells every selection as it changes, and takes ours at once.
template <class P>
class DataControlRoad final : public SelectionRoad {
public:
    // Takes over the manager, which the destructor destroys, but only refers to the connection and
    // the listener, so both must outlive this object.
    DataControlRoad(WaylandConnection& connection, Listener& listener, typename P::Manager* manager)
        : connection_(connection), listener_(listener), manager_(manager), device_(P::device(manager, connection.seat())) {
        // Static because libwayland keeps the pointer to the listener rather than a copy. The
        // handlers are matched by position, so their order must follow the protocol's events.
        static const typename P::DeviceListener deviceListener{&DataControlRoad::dataOffer, &DataControlRoad::selection,
                                                              &DataControlRoad::finished,
                                                              &DataControlRoad::primarySelection};
        P::listen(device_, &deviceListener, this);
    }
    // The current offers are also keys of offers_, so destroying them through current_ as well
    // would free them twice. Sources still alive go without a cancelled() call to the listener.
    ~DataControlRoad() override {
        for (auto& [offer, types] : offers_) P::destroy(offer);
        for (auto& [source, number] : sources_) P::destroy(source);
        P::destroy(device_);
        P::destroy(manager_);
    }

    std::string name() const override { return P::name; }
    bool hasPrimary() const override { return P::primary(device_); }

    // False does not prove that use() was skipped: it is also returned when the second round trip
    // fails or the device finishes after use() has run.
    bool access(Clock::time_point deadline, const std::function<void()>& use) override {
        // The first round brings the selections (and a cancel of ours that crossed what comes now).
        if (!connection_.roundtrip(deadline) || finished_) return false;
        use();
        // Sends what use() requested and waits until the compositor has handled it, within the
        // same deadline.
        return connection_.roundtrip(deadline) && !finished_;
    }

    // Gives an empty list both when nothing is selected and when the offer named no types.
    std::vector<std::string> offered(SelectionKind which) const override {
        auto* offer = current_[index(which)];
        if (!offer) return {};
        auto found = offers_.find(offer);
        return found == offers_.end() ? std::vector<std::string>{} : found->second;
    }

    // With no current offer nothing is sent. The descriptor is not closed here in either case.
    void receive(SelectionKind which, const std::string& type, int fd) override {
        if (auto* offer = current_[index(which)]) P::receive(offer, type.c_str(), fd);
    }

    // An empty type list leaves the source null, which clears the selection, and returns 0.
    // Otherwise the result is the number the listener will later see. The source replaced by this
    // call is not destroyed here; that happens when its cancelled event arrives.
    std::uint64_t put(SelectionKind which, const std::vector<std::string>& types) override {
        typename P::Source* source = nullptr;
        std::uint64_t number = 0;
        if (!types.empty()) {
            source = P::source(manager_);
            static const typename P::SourceListener sourceListener{&DataControlRoad::send, &DataControlRoad::cancelled};
            P::listen(source, &sourceListener, this);
            // Types must be announced before the source is set as a selection; the protocol
            // forbids adding them afterwards.
            for (const auto& type : types) P::offer(source, type.c_str());
            // Counting up before use makes the first source 1, which keeps 0 free to mean no
            // source. Numbers stay unique even if a later source gets a destroyed one's address.
            number = ++lastSource_;
            sources_[source] = number;
        }
        if (which == SelectionKind::clipboard) {
            P::select(device_, source);
        } else if (hasPrimary()) {
            P::selectPrimary(device_, source);
        }
        return number;
    }

private:
    static std::size_t index(SelectionKind which) { return static_cast<std::size_t>(which); }

    // Makes offer current and frees the one it displaces: with A current and B arriving, A leaves
    // the table and is destroyed. A null offer means the selection is now empty. Getting the same
    // offer again must not destroy it, hence the comparison.
    void replace(SelectionKind which, typename P::Offer* offer) {
        auto*& current = current_[index(which)];
        if (current && current != offer) {
            offers_.erase(current);
            P::destroy(current);
        }
        current = offer;
    }

    static void dataOffer(void* data, typename P::Device*, typename P::Offer* offer) {
        auto* self = static_cast<DataControlRoad*>(data);
        static const typename P::OfferListener offerListener{[](void* data, typename P::Offer* offer, const char* type) {
            static_cast<DataControlRoad*>(data)->offers_[offer].emplace_back(type);
        }};
        // Creates the entry even if no type follows, so the destructor can find and destroy the
        // offer.
        self->offers_[offer];
        // The offer's types come as events right after this one, before the selection event that
        // makes it current, so the listener must be attached here.
        P::listen(offer, &offerListener, self);
    }
    static void selection(void* data, typename P::Device*, typename P::Offer* offer) {
        static_cast<DataControlRoad*>(data)->replace(SelectionKind::clipboard, offer);
    }
    static void primarySelection(void* data, typename P::Device*, typename P::Offer* offer) {
        static_cast<DataControlRoad*>(data)->replace(SelectionKind::primary, offer);
    }
    // Only sets a flag, which is not reset: from then on access() returns false.
    static void finished(void* data, typename P::Device*) { static_cast<DataControlRoad*>(data)->finished_ = true; }
    // The descriptor arrives owned by this process. For an unknown source it is closed, so the
    // reading side sees the end of the data instead of waiting; otherwise it is handed to the
    // listener.
    static void send(void* data, typename P::Source* source, const char* type, std::int32_t fd) {
        auto* self = static_cast<DataControlRoad*>(data);
        auto found = self->sources_.find(source);
        if (found == self->sources_.end()) {
            ::close(fd);
            return;
        }
        self->listener_.requested(found->second, type ? type : "", fd);
    }
    static void cancelled(void* data, typename P::Source* source) {
        auto* self = static_cast<DataControlRoad*>(data);
        if (auto found = self->sources_.find(source); found != self->sources_.end()) {
            // Copied out first, because erasing invalidates the iterator. The entry is gone before
            // the listener hears of it.
            const auto number = found->second;
            self->sources_.erase(found);
            self->listener_.cancelled(number);
        }
        // Runs for unknown sources too, as a cancelled source is of no further use.
        P::destroy(source);
    }

    WaylandConnection& connection_;
    Listener& listener_;
    typename P::Manager* manager_;
    typename P::Device* device_;
    // Each live offer with the types announced so far, including offers not yet made current.
    std::map<typename P::Offer*, std::vector<std::string>> offers_;
    // Indexed by the value of SelectionKind, which must therefore stay 0 or 1. The pointers do not
    // own; offers_ does.
    typename P::Offer* current_[2] = {nullptr, nullptr};
    std::map<typename P::Source*, std::uint64_t> sources_;
    std::uint64_t lastSource_ = 0;
    bool finished_ = false;
};

template <class P>
std::unique_ptr<SelectionRoad> made(WaylandConnection& connection, SelectionRoad::Listener& listener) {
    // Checked before binding, so that no manager is left without an owner when there is no seat.
    if (!connection.seat()) return nullptr;
    auto* manager = connection.bind<typename P::Manager>(P::manager(), P::highest);
    if (!manager) return nullptr;
    return std::make_unique<DataControlRoad<P>>(connection, listener, manager);
}

}  // namespace

// Tries the ext protocol first and the wlroots one only if that gives nothing. Returns null when
// neither can be used or there is no seat.
std::unique_ptr<SelectionRoad> makeDataControlRoad(WaylandConnection& connection, SelectionRoad::Listener& listener) {
    if (auto road = made<ExtProtocol>(connection, listener)) return road;
    return made<WlrProtocol>(connection, listener);
}

}  // namespace platform
