#include "meet/Calls/CallEndDetector.h"

namespace LorvanMeet {

bool CallEndDetector::observe(bool appUsesMicrophone, bool callAudible, bool windowClosed, bool appQuit,
                              std::optional<bool> appPlaysAudio, Time now) {
    if (appUsesMicrophone) {
        joined = true;
        goneSince.reset();
        return false;
    }
    if (!joined || callAudible) {
        goneSince.reset();
        return false;
    }
    if (!goneSince) goneSince = now;
    double quiet = quietBeforeEnding;
    if (appQuit) quiet = quietAfterQuit;
    else if (windowClosed || appPlaysAudio == false) quiet = quietAfterWindowClosed;
    // Chosen afresh each time, so a closing window shortens a gone period already under way. A clock
    // set back gives a negative elapsed time, which simply waits longer.
    const double elapsed = std::chrono::duration<double>(now - *goneSince).count();
    return elapsed >= quiet;
}

}  // namespace LorvanMeet
