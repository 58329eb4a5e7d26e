#pragma once
#include <chrono>
#include <stop_token>

#include "platform/foundation/Clock.h"

namespace DuzudAdeve {

// The one timer service behind retry waits and stall watchdogs; tests put virtual time in its place.
platform::TimerService& downloadTimers();
void setDownloadTimersForTesting(platform::TimerService* timers);  // nullptr: the system's

// Waits on the download timers; a stop request ends the wait at once with platform::CancellationError.
void sleepFor(std::chrono::nanoseconds duration, std::stop_token stop);

}  // namespace DuzudAdeve
