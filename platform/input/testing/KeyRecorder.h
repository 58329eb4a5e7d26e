#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/KeyListener.h"

namespace platform::testing {

// Collects what a real listener reports on its thread, for a test that waits for it.
class KeyRecorder {
public:
    KeyListener::Handlers handlers() {
        return {[this](const KeyEvent& e) { add([&] { events_.push_back(e); }); },
                [this](const std::string& reason) { add([&] { losses_.push_back(reason); }); }};
    }
    // False when fewer than `count` events arrived within the time-out.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    }
    bool waitForLoss(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return !losses_.empty(); });
    }
    std::vector<KeyEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> losses() const {
        std::lock_guard lock(mutex_);
        return losses_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        losses_.clear();
    }

private:
    template <class F>
    void add(F&& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<KeyEvent> events_;
    std::vector<std::string> losses_;
};

}  // namespace platform::testing
