#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include <functional>

#include "platform/foundation/Clock.h"

namespace DuzudAdeve {

// Waits on `timers`; a stop request ends the wait at once with platform::CancellationError.
void sleepFor(platform::TimerService& timers, std::chrono::nanoseconds duration, std::stop_token stop);

// Cancels a transfer that moves fewer than `minBytes` bytes within a window of `window` seconds on
// `timers` (the first window counts from 0, so a resumed prefix counts toward it). Off when
// minBytes < 1 or window <= 0. `token()` stops on a stall or when `outer` stops.
class StallWatchdog {
public:
    StallWatchdog(platform::TimerService& timers, std::string path, std::int64_t minBytes, double window,
                  std::stop_token outer);
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    std::stop_token token() const;
    // The transfer's byte count so far; callable from any thread.
    void progressed(std::int64_t bytes);
    // Ends the watch; true when it cancelled the transfer (the caller reports DownloadError::stalled).
    bool finish();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::stop_callback<std::function<void()>> forward_;
    platform::TimerHandle timer_;
};

}  // namespace DuzudAdeve
