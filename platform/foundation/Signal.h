#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

// Published state below the UI layer: observers connect a callback and are called on every emit,
// on the emitting thread. The connection ends when the returned token is dropped.
template <class... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;
    class Connection {
    public:
        Connection() = default;
        explicit Connection(std::shared_ptr<void> token) : token_(std::move(token)) {}
        void disconnect() { token_.reset(); }

    private:
        std::shared_ptr<void> token_;
    };

    [[nodiscard]] Connection connect(Slot slot) {
        auto state = state_;
        std::lock_guard lock(state->mutex);
        auto id = state->next++;
        state->slots.emplace(id, std::move(slot));
        std::weak_ptr<State> weak = state;
        return Connection(std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->slots.erase(id);
            }
        }));
    }

    void emit(Args... args) const {
        std::map<unsigned long long, Slot> slots;
        {
            std::lock_guard lock(state_->mutex);
            slots = state_->slots;
        }
        for (auto& [id, slot] : slots) slot(args...);
    }

private:
    struct State {
        std::mutex mutex;
        std::map<unsigned long long, Slot> slots;
        unsigned long long next = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
