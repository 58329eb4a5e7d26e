/*
 * Keeps one elapsed time and derives both clocks from it, while timers wait in a map ordered by
 * due time. A single mutex guards this state, and `advance` releases it around each callback. The
 * three parts point back to their owner, so the clock must stay where it was built.
 */
#include "platform/foundation/VirtualClock.h"

namespace platform {

VirtualClock::VirtualClock(std::chrono::system_clock::time_point absoluteStart) : absoluteStart_(absoluteStart) {
    absolute_.owner = this;
    monotonic_.owner = this;
    timers_.owner = this;
}

std::chrono::nanoseconds VirtualClock::elapsed() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::system_clock::time_point VirtualClock::Absolute::now() const {
    std::lock_guard lock(owner->mutex_);
    return owner->absoluteStart_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(owner->now_ + owner->absoluteShift_);
}

void VirtualClock::setAbsolute(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    // Only the absolute clock jumps: with start 1000 s and 30 s elapsed, setting 1100 s stores a
    // shift of 70 s.
    absoluteShift_ = std::chrono::duration_cast<std::chrono::nanoseconds>(t - absoluteStart_) - now_;
}

TimerHandle VirtualClock::Timers::schedule(std::chrono::nanoseconds delay, std::function<void()> callback) {
    std::lock_guard lock(owner->mutex_);
    // The counter keeps keys unique and fires timers with equal due times in scheduling order. A
    // negative delay counts as zero.
    auto key = std::make_pair(owner->now_ + std::max(delay, std::chrono::nanoseconds(0)), owner->next_++);
    owner->entries_.emplace(key, std::move(callback));
    owner->armed_.notify_all();
    VirtualClock* clock = owner;
    return TimerHandle(std::make_shared<std::function<void()>>([clock, key] {
        // Erasing by key does nothing once the timer has fired. The captured pointer requires the
        // clock to outlive this function.
        std::lock_guard lock(clock->mutex_);
        clock->entries_.erase(key);
    }));
}

void VirtualClock::advance(std::chrono::nanoseconds by) {
    std::unique_lock lock(mutex_);
    const auto target = now_ + by;
    for (;;) {
        // Looked up afresh each round, because callbacks may add or cancel timers: during an
        // advance of 10, a timer at 3 that schedules another 4 later sees it fire at 7.
        auto it = entries_.begin();
        if (it == entries_.end() || it->first.first > target) break;
        now_ = std::max(now_, it->first.first);
        auto callback = std::move(it->second);
        entries_.erase(it);
        // Callbacks run unlocked, since they may call back into the clock and the mutex is not
        // recursive.
        lock.unlock();
        callback();
        lock.lock();
    }
    now_ = target;
}

std::size_t VirtualClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool VirtualClock::waitForPendingTimers(std::size_t count, std::chrono::milliseconds realTimeout) {
    std::unique_lock lock(mutex_);
    return armed_.wait_for(lock, realTimeout, [&] { return entries_.size() >= count; });
}

}  // namespace platform
