#pragma once
#include <cstdint>

#include "platform/foundation/Clock.h"

namespace DuzudAdeve {

// The tuning of one download. Built only through its full initializer; `standard()` gives the defaults.
struct DownloadConfig {
    double timeout;          // seconds: request time-out of every file request
    int64_t minStallBytes;   // least bytes per stall window; <= 0 switches the watchdog off
    double stallWindow;      // seconds; <= 0 switches the watchdog off
    int maxConcurrentFiles;  // sub-folder downloads only; below 1 counts as 1
    // What retry waits, stall watchdogs and waits for a cache folder's lock run on; never null.
    platform::TimerService* timers = &platform::TimerService::system();

    static DownloadConfig standard() { return DownloadConfig{1800, 1048576, 120, 4}; }
    bool operator==(const DownloadConfig&) const = default;
};

}  // namespace DuzudAdeve
