#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Wall-clock time: session starts, first-sample stamps, the UTC day. Never used for durations.
class AbsoluteClock {
public:
    virtual ~AbsoluteClock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    static AbsoluteClock& system();
};

// Monotonic time (system uptime): stopwatches, gestures, watchdogs. Never mixed with absolute time.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
    static MonotonicClock& system();
};

// Cancels its timer when told to, or never when dropped: dropping a handle leaves the timer armed.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<std::function<void()>> cancel) : cancel_(std::move(cancel)) {}
    void cancel() const {
        if (cancel_ && *cancel_) (*cancel_)();
    }
    explicit operator bool() const { return static_cast<bool>(cancel_); }

private:
    std::shared_ptr<std::function<void()>> cancel_;
};

// A time from outside input (a file, a header) on the wall clock, or nothing when the clock cannot hold
// it: it counts nanoseconds in 64 bits, so only from 1677 to 2262. Converting anything else would wrap.
std::optional<std::chrono::system_clock::time_point> clockTime(std::chrono::sys_seconds time);
std::optional<std::chrono::system_clock::time_point> clockTime(std::chrono::duration<double> sinceEpoch);

// One-shot and repeating timers on monotonic time. Callbacks run on the service's own thread and must
// be short: they post work to a queue rather than doing it.
class TimerService {
public:
    virtual ~TimerService() = default;
    virtual TimerHandle schedule(std::chrono::nanoseconds delay, std::function<void()> callback) = 0;
    TimerHandle scheduleRepeating(std::chrono::nanoseconds interval, std::function<void()> callback);
    static TimerService& system();
};

}  // namespace platform
