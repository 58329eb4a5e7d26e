#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meet/Calls/MeetingAppFinder.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Signal.h"

namespace LorvanMeet {

// Notices that a call has begun and offers it once: when a meeting application or browser call holds
// the microphone, the microphone has been busy for `settleDelay`, we are not recording ourselves, no
// offer shows and this call was not answered before, the call becomes `pending`. An answered call is
// not offered again until the microphone has been idle for `callEndsAfter`.
//
// Owned and used on one thread (the UI thread): the sound server's change events and the poll reach
// it through `post`, which must run the job on that thread later.
class MeetingWatcher {
public:
    struct Decision {
        enum class Kind {
            prompt,
            notWatching,
            microphoneIdle,
            stillSettling,
            recordingOurselves,
            alreadyPending,
            noMeetingApp,
            alreadyAnswered
        };
        Kind kind = Kind::notWatching;
        std::optional<MeetingWindow> window;  // prompt only
        std::string reason() const;
        bool operator==(const Decision&) const = default;
    };

    using Post = std::function<void(std::function<void()>)>;
    using FileLog = std::function<void(std::string_view)>;

    // `fileLog` defaults to the application's log file.
    MeetingWatcher(MeetingDesktop& desktop, Post post,
                   platform::MonotonicClock& clock = platform::MonotonicClock::system(),
                   platform::TimerService& timers = platform::TimerService::system(), FileLog fileLog = {});
    ~MeetingWatcher();
    MeetingWatcher(const MeetingWatcher&) = delete;
    MeetingWatcher& operator=(const MeetingWatcher&) = delete;

    // Published state; the signals fire on the owning thread on every write.
    const std::optional<MeetingWindow>& pending() const { return pending_; }
    bool microphoneInUse() const { return microphoneInUse_; }
    platform::Signal<> pendingChanged;
    platform::Signal<> microphoneInUseChanged;

    std::function<void(const MeetingWindow&)> onAccept;
    std::function<bool()> isSelfRecording = [] { return false; };
    double callEndsAfter = 20;
    double settleDelay = 3;

    void start();
    void stop();
    void accept();
    void dismiss();
    bool isWatching() const { return isWatching_; }

    static Decision decide(bool watching, bool microphoneInUse, double busyFor, double settleDelay, bool selfRecording,
                           bool pending, const std::vector<MeetingWindow>& candidates, bool answered);
    static bool callEnded(std::optional<std::chrono::nanoseconds> idleSince, std::chrono::nanoseconds now,
                          double after);

    // Source node ids (devices with input channels), in the server's order.
    std::vector<uint32_t> inputDevices() const;
    bool isRunningSomewhere(uint32_t device) const;
    bool anyInputRunning() const;
    std::vector<MeetingWindow> callsHoldingMicrophone() const;

private:
    void setPending(std::optional<MeetingWindow> window);
    void microphoneStateChanged();
    void evaluate();
    void endCallIfOver();
    // Runs `job` on the owning thread if this watcher still exists then.
    void later(std::function<void(MeetingWatcher&)> job);

    MeetingDesktop& desktop_;
    MeetingAppFinder finder_;
    Post post_;
    platform::MonotonicClock& clock_;
    platform::TimerService& timers_;
    FileLog fileLog_;
    // Callbacks hold this weakly: a job that finds it expired finds the watcher gone.
    std::shared_ptr<MeetingWatcher*> self_;

    std::optional<MeetingWindow> pending_;
    bool microphoneInUse_ = false;
    bool answered_ = false;
    std::optional<std::chrono::nanoseconds> idleSince_;
    bool listenerInstalled_ = false;
    int observerToken_ = 0;
    bool isWatching_ = false;
    platform::TimerHandle pollTimer_;
    std::optional<std::chrono::nanoseconds> activeSince_;
    std::optional<Decision> lastDecision_;
};

}  // namespace LorvanMeet
