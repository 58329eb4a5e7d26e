#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/input/KeyListener.h"

namespace platform {

// One start of a listener whose waiting runs on a thread of its own, which may outlive the listener (a stop
// returns at once, and the thread ends at its next look): the handlers, and whether the run was stopped or
// ended. The mutex is held while a handler runs and while a stop marks the run stopped, so that once stop()
// returns no handler runs; a run ends at most once, by `ended` or `lost`, and nothing follows.
struct ListenerRun {
    KeyListener::Handlers handlers;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    bool stopped = false;
    bool ended = false;

    // Under `mutex`.
    bool live() const { return !stopped && !ended; }
    void eventLocked(KeyEvent::Kind kind, std::uint32_t code, bool repeat = false) {
        if (live() && handlers.event) handlers.event({kind, code, repeat});
    }
    void endLocked(const std::string& reason, bool offered) {
        if (!live()) return;
        ended = true;
        if (handlers.ended) handlers.ended(reason, offered);
    }
    void loseLocked(const std::string& reason) {
        if (!live()) return;
        ended = true;
        if (handlers.lost) handlers.lost(reason);
    }

    void event(KeyEvent::Kind kind, std::uint32_t code, bool repeat = false) {
        std::lock_guard lock(mutex);
        eventLocked(kind, code, repeat);
    }
    void end(const std::string& reason, bool offered) {
        std::lock_guard lock(mutex);
        endLocked(reason, offered);
    }
    void lose(const std::string& reason) {
        std::lock_guard lock(mutex);
        loseLocked(reason);
    }

    // The thread is done with the run: a run started after it may go on.
    void finish() {
        {
            std::lock_guard lock(doneMutex_);
            done_ = true;
        }
        doneChanged_.notify_all();
    }
    // Until the run's thread is done, `giveUp` turns true or the time passes; whether it is done.
    bool waitDone(std::chrono::steady_clock::duration limit, const std::atomic<bool>& giveUp) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(doneMutex_);
        while (!done_ && !giveUp && std::chrono::steady_clock::now() < deadline)
            doneChanged_.wait_for(lock, std::chrono::milliseconds(100));
        return done_;
    }

private:
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
};

// The listener's run taken away and marked stopped: what a listener's stop() does first. Nothing when none was
// started. `mutex` guards `current`.
template <class Run>
std::shared_ptr<Run> stopRun(std::mutex& mutex, std::shared_ptr<Run>& current) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex);
        run = std::move(current);
    }
    if (!run) return nullptr;
    std::lock_guard lock(run->mutex);
    run->stopped = true;
    run->stopping = true;
    return run;
}

}  // namespace platform
