#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "platform/foundation/Clock.h"

namespace platform {

// Virtual time for tests: one clock that serves as absolute clock, monotonic clock and timer
// service. Time moves only through advance(); due timers fire on the advancing thread, in order.
class VirtualClock {
public:
    explicit VirtualClock(std::chrono::system_clock::time_point absoluteStart =
                              std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));

    AbsoluteClock& absolute() { return absolute_; }
    MonotonicClock& monotonic() { return monotonic_; }
    TimerService& timers() { return timers_; }

    std::chrono::nanoseconds elapsed() const;
    void advance(std::chrono::nanoseconds by);
    void setAbsolute(std::chrono::system_clock::time_point t);

    std::size_t pendingTimers() const;
    // Blocks (in real time) until at least `count` timers are armed; for tests whose code under
    // test arms its timer on another thread. False when `realTimeout` passes first.
    bool waitForPendingTimers(std::size_t count, std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

private:
    struct Absolute final : AbsoluteClock {
        VirtualClock* owner;
        std::chrono::system_clock::time_point now() const override;
    };
    struct Monotonic final : MonotonicClock {
        VirtualClock* owner;
        std::chrono::nanoseconds now() const override { return owner->elapsed(); }
    };
    struct Timers final : TimerService {
        VirtualClock* owner;
        TimerHandle schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;
    };

    mutable std::mutex mutex_;
    std::condition_variable armed_;
    std::chrono::system_clock::time_point absoluteStart_;
    std::chrono::nanoseconds absoluteShift_{0};
    std::chrono::nanoseconds now_{0};
    std::map<std::pair<std::chrono::nanoseconds, unsigned long long>, std::function<void()>> entries_;
    unsigned long long next_ = 0;
    Absolute absolute_;
    Monotonic monotonic_;
    Timers timers_;
};

}  // namespace platform
