#pragma once
#include <chrono>
#include <optional>

namespace LorvanMeet {

// Decides that a recorded call is over: nothing ends it before its application has used the
// microphone; after that it ends once it has stayed gone (no microphone use, no call audio) for a
// quiet period that is short when the application quit or its window closed.
struct CallEndDetector {
    using Time = std::chrono::system_clock::time_point;

    static constexpr double quietBeforeEnding = 30;
    static constexpr double quietAfterWindowClosed = 5;
    static constexpr double quietAfterQuit = 3;

    bool joined = false;
    std::optional<Time> goneSince;

    // True: the call is over. `appPlaysAudio` none: the caller has no answer.
    bool observe(bool appUsesMicrophone, bool callAudible, bool windowClosed, bool appQuit,
                 std::optional<bool> appPlaysAudio, Time now);

    bool operator==(const CallEndDetector&) const = default;
};

}  // namespace LorvanMeet
