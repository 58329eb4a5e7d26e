#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"

namespace LorvanApp {

// Runs `work` on the main thread `delay` from now (through `post`; where it fires without one), unless
// the owner whose `alive` flag this is has been destroyed or marked dead by then.
inline platform::TimerHandle afterOnMain(platform::TimerService& timers, std::chrono::nanoseconds delay,
                                         std::function<void(std::function<void()>)> post, std::weak_ptr<bool> alive,
                                         std::function<void()> work) {
    return timers.schedule(delay, [post = std::move(post), alive = std::move(alive), work = std::move(work)] {
        auto run = [alive, work] {
            if (auto a = alive.lock(); a && *a) work();
        };
        if (post) post(std::move(run));
        else run();
    });
}

}  // namespace LorvanApp
