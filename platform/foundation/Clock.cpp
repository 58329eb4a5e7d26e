/*
 * Supplies the process-wide clocks and timer service, and converts outside times to the wall clock
 * with a range check. Timers sit in a map ordered by deadline; one thread sleeps until the first
 * is due, takes it out and runs it with the mutex released. Repeating timers are built from
 * one-shot ones, each firing scheduling the next. The map, the sequence counter and the stop flag
 * are shared between callers and that thread under one mutex.
 */
#include "platform/foundation/Clock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

std::optional<std::chrono::system_clock::time_point> clockTime(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    using Clock = system_clock;
    // Both limits are rounded inwards to whole seconds, so the comparison stays in seconds and
    // nothing is multiplied up to clock ticks before the range is known. With nanosecond ticks the
    // largest accepted value is 9223372035.
    constexpr auto earliest = ceil<seconds>(Clock::time_point::min().time_since_epoch());
    constexpr auto latest = floor<seconds>(Clock::time_point::max().time_since_epoch());
    // A second short of each end, so a fraction added afterwards still fits.
    if (time.time_since_epoch() <= earliest || time.time_since_epoch() >= latest) return std::nullopt;
    return time_point_cast<Clock::duration>(time);
}

std::optional<std::chrono::system_clock::time_point> clockTime(std::chrono::duration<double> sinceEpoch) {
    using namespace std::chrono;
    // Compared as doubles first: a cast of a NaN or of 1e300 to an integer is itself undefined.
    const double s = sinceEpoch.count();
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too. At 9.2e9 seconds the count is 9.2e18 nanoseconds, just under the 64-bit limit of about
    // 9.223e18.
    if (!(s > -9.2e9 && s < 9.2e9)) return std::nullopt;
    return system_clock::time_point(duration_cast<system_clock::duration>(sinceEpoch));
}

namespace {

class SystemAbsoluteClock final : public AbsoluteClock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

class SystemMonotonicClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
};

// One thread waits for the earliest deadline; entries are keyed by (deadline, sequence) so equal
// deadlines fire in scheduling order.
class SystemTimerService final : public TimerService {
public:
    SystemTimerService() : thread_([this] { run(); }) {}
    // Waits for a callback that is already running; entries still in the map are dropped without
    // being run.
    ~SystemTimerService() override {
        {
            // Setting the flag under the mutex keeps it from falling between the thread's check of
            // stopping_ and its wait, where the notification would be lost and join would hang.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    TimerHandle schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override {
        auto due = std::chrono::steady_clock::now() + delay;
        std::lock_guard lock(mutex_);
        Key key{due, next_++};
        entries_.emplace(key, std::move(callback));
        // The new entry may be due before the one the thread is waiting for, so the thread has to
        // wake and look again.
        cv_.notify_all();
        return TimerHandle(std::make_shared<std::function<void()>>([this, key] {
            std::lock_guard lock(mutex_);
            // Erasing by key does nothing once the timer has fired, so cancelling late or twice is
            // harmless. It does not wait for a callback that has already started.
            entries_.erase(key);
        }));
    }

private:
    using Key = std::pair<std::chrono::steady_clock::time_point, unsigned long long>;

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (entries_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto it = entries_.begin();
            // A copy: cancelling the entry while we wait frees the node that holds the key.
            const auto due = it->first.first;
            if (std::chrono::steady_clock::now() < due) {
                // May wake early for a new entry, a stop or no reason at all; the loop then picks
                // the earliest entry afresh.
                cv_.wait_until(lock, due);
                continue;
            }
            auto callback = std::move(it->second);
            entries_.erase(it);
            // The callback may schedule or cancel timers, which takes this same mutex, so it must
            // run unlocked.
            lock.unlock();
            callback();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<Key, std::function<void()>> entries_;
    unsigned long long next_ = 0;
    bool stopping_ = false;
    // Declared last so that the mutex, the map and the flags exist before run() starts using them.
    std::thread thread_;
};

}  // namespace

AbsoluteClock& AbsoluteClock::system() {
    static SystemAbsoluteClock clock;
    return clock;
}

MonotonicClock& MonotonicClock::system() {
    static SystemMonotonicClock clock;
    return clock;
}

TimerService& TimerService::system() {
    static SystemTimerService service;
    return service;
}

// The next firing is scheduled after the callback returns, so the period is the interval plus the
// callback's own running time.
TimerHandle TimerService::scheduleRepeating(std::chrono::nanoseconds interval, std::function<void()> callback) {
    // Each firing re-arms the next; cancelling reaches whichever timer is armed at the time.
    struct State {
        std::mutex mutex;
        TimerHandle current;
        bool cancelled = false;
    };
    auto state = std::make_shared<State>();
    auto fn = std::make_shared<std::function<void()>>();
    *fn = [this, interval, callback = std::move(callback), state, weak = std::weak_ptr(fn)] {
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled) return;
        }
        callback();
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(state->mutex);
        // Checked again because the callback, or another thread, may have cancelled meanwhile.
        // Checking and re-arming under one lock means a cancel either prevents the next timer or
        // finds it in `current`.
        if (!state->cancelled) state->current = schedule(interval, [self] { (*self)(); });
    };
    {
        std::lock_guard lock(state->mutex);
        state->current = schedule(interval, [fn] { (*fn)(); });
    }
    return TimerHandle(std::make_shared<std::function<void()>>([state] {
        std::lock_guard lock(state->mutex);
        state->cancelled = true;
        state->current.cancel();
    }));
}

}  // namespace platform
