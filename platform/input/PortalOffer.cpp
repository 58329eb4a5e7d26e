#include "platform/input/PortalOffer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/input/PortalBus.h"

namespace platform::portal {

struct InterfaceOffer::State {
    std::mutex mutex;
    std::condition_variable answeredChanged;
    bool answered = false;
    std::optional<std::uint32_t> version;
};

InterfaceOffer::InterfaceOffer(std::string interface) : state_(std::make_shared<State>()) {
    // Left to end by itself: a portal that is slow to start holds only this thread.
    std::thread([state = state_, interface = std::move(interface)] {
        const auto version = Bus().version(interface.c_str(), startWait);
        {
            std::lock_guard lock(state->mutex);
            state->version = version;
            state->answered = true;
        }
        state->answeredChanged.notify_all();
    }).detach();
}

InterfaceOffer InterfaceOffer::kept(const std::string& interface) {
    static std::mutex mutex;
    static std::map<std::string, InterfaceOffer> offers;
    std::lock_guard lock(mutex);
    auto found = offers.find(interface);
    if (found == offers.end()) found = offers.emplace(interface, InterfaceOffer(interface)).first;
    return found->second;
}

std::optional<bool> InterfaceOffer::offered() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->answered) return std::nullopt;
    return state_->version.has_value();
}

std::optional<std::uint32_t> InterfaceOffer::version(std::chrono::milliseconds wait) const {
    std::unique_lock lock(state_->mutex);
    state_->answeredChanged.wait_for(lock, wait, [&] { return state_->answered; });
    return state_->version;
}

}  // namespace platform::portal
