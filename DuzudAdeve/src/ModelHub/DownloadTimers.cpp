/*
 * Provides a stoppable wait and a watchdog that cancels slow transfers, both driven by an injected
 * timer service. Timer callbacks, stop requests and the waiting or transferring thread meet in a
 * small mutex-guarded state held by shared pointer, so a late callback still finds valid memory or
 * sees that it is gone. The transfer reports its total through progressed, runs under token, and
 * calls finish to learn whether a stall ended it.
 */
#include "DuzudAdeve/src/ModelHub/DownloadTimers.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

void sleepFor(platform::TimerService& timers, std::chrono::nanoseconds duration, std::stop_token stop) {
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
        bool fired = false;
    };
    auto wake = std::make_shared<Wake>();
    if (stop.stop_requested()) throw platform::CancellationError();
    auto timer = timers.schedule(duration, [wake] {
        std::lock_guard lock(wake->mutex);
        wake->fired = true;
        wake->cv.notify_all();
    });
    // Registered before this thread takes the mutex: if the stop was already requested, the
    // callback runs right here in the constructor and would deadlock on a held lock. Its own
    // locking keeps the notification from falling between the predicate check and the wait.
    std::stop_callback onStop(stop, [wake] {
        std::lock_guard lock(wake->mutex);
        wake->cv.notify_all();
    });
    std::unique_lock lock(wake->mutex);
    wake->cv.wait(lock, [&] { return wake->fired || stop.stop_requested(); });
    // When the timer fired and a stop arrived together, the wait counts as completed and nothing
    // is thrown.
    if (!wake->fired) {
        lock.unlock();
        timer.cancel();
        throw platform::CancellationError();
    }
}

struct StallWatchdog::State {
    std::mutex mutex;
    std::int64_t bytes = 0;
    std::int64_t bytesAtWindowStart = 0;
    bool finished = false;
    bool stalled = false;
    std::stop_source cancel;
};

// state_ must be set before forward_, whose callback captures it. If outer is already stopped,
// that callback runs at once and token() is stopped from the start.
StallWatchdog::StallWatchdog(platform::TimerService& timers, std::string path, std::int64_t minBytes, double window,
                             std::stop_token outer)
    : state_(std::make_shared<State>()),
      forward_(std::move(outer), std::function<void()>([state = state_] { state->cancel.request_stop(); })) {
    if (minBytes < 1 || !(window > 0)) return;
    // A weak reference, so the repeating timer does not keep the state alive after the watchdog is
    // gone.
    std::weak_ptr<State> weak = state_;
    auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(window));
    timer_ = timers.scheduleRepeating(period, [weak, minBytes, window, path = std::move(path)] {
        auto s = weak.lock();
        if (!s) return;
        {
            std::lock_guard lock(s->mutex);
            if (s->finished || s->stalled) return;
            // With minBytes 1000, a window that opened at 5000 bytes and closes at 5400 moved 400
            // and is a stall; at 6200 it moved 1200 and the next window opens at 6200.
            const std::int64_t moved = s->bytes - s->bytesAtWindowStart;
            s->bytesAtWindowStart = s->bytes;
            if (moved >= minBytes) return;
            s->stalled = true;
        }
        FileDownloader::logger().warning("Download of " + path + " stalled (<" + std::to_string(minBytes) +
                                         " bytes in " + std::to_string(static_cast<long long>(window)) +
                                         "s); cancelling for retry.");
        // Done after the lock is released, because stop callbacks run on this thread and one that
        // calls progressed would otherwise block on the same mutex.
        s->cancel.request_stop();
    });
}

StallWatchdog::~StallWatchdog() {
    finish();
}

std::stop_token StallWatchdog::token() const {
    return state_->cancel.get_token();
}

void StallWatchdog::progressed(std::int64_t bytes) {
    std::lock_guard lock(state_->mutex);
    // Stores a running total, not an increment; the timer callback works out the difference.
    state_->bytes = bytes;
}

bool StallWatchdog::finish() {
    timer_.cancel();
    std::lock_guard lock(state_->mutex);
    // Set under the lock, so a callback already under way has either marked the stall before this
    // point or will see finished and do nothing. The returned answer is therefore final.
    state_->finished = true;
    return state_->stalled;
}

}  // namespace DuzudAdeve
