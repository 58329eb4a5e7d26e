/*
 * Supplies the timer service for downloads, replaceable for tests, and a sleep built on it that a
 * stop token can interrupt. The sleep waits on a condition variable that either the timer or the
 * stop request wakes.
 */
#include "DuzudAdeve/ModelHub/DownloadTimers.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {
std::atomic<platform::TimerService*> injected{nullptr};
}

platform::TimerService& downloadTimers() {
    auto* timers = injected.load();
    return timers ? *timers : platform::TimerService::system();
}

void setDownloadTimersForTesting(platform::TimerService* timers) { injected.store(timers); }

void sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
        bool fired = false;
    };
    // Shared ownership keeps the mutex alive for a callback that outlives this call.
    auto wake = std::make_shared<Wake>();
    if (stop.stop_requested()) throw platform::CancellationError();
    auto timer = downloadTimers().schedule(duration, [wake] {
        std::lock_guard lock(wake->mutex);
        wake->fired = true;
        wake->cv.notify_all();
    });
    // Registered before the mutex is taken: if stop was already requested, the callback runs right
    // here and needs that mutex.
    std::stop_callback onStop(stop, [wake] {
        std::lock_guard lock(wake->mutex);
        wake->cv.notify_all();
    });
    std::unique_lock lock(wake->mutex);
    wake->cv.wait(lock, [&] { return wake->fired || stop.stop_requested(); });
    // A timer that has fired wins over a stop arriving at the same moment.
    if (!wake->fired) {
        lock.unlock();
        timer.cancel();
        throw platform::CancellationError();
    }
}

}  // namespace DuzudAdeve
