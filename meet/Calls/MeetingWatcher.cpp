/*
 * Watches microphone use and offers a prompt when a meeting application has held the microphone
 * long enough. Audio events and a two-second poll are handed to the owning thread through post,
 * where microphoneStateChanged records since when the microphone has been busy or idle, and
 * evaluate turns that into a decision. A prompt stays pending until accept, dismiss, stop or the
 * end of the call clears it. Once answered, a call is not offered again until the microphone has
 * been idle for callEndsAfter seconds.
 */
#include "meet/Calls/MeetingWatcher.h"

#include "LorvanCore/Services/Log.h"

namespace LorvanMeet {

using Kind = MeetingWatcher::Decision::Kind;

std::string MeetingWatcher::Decision::reason() const {
    switch (kind) {
        case Kind::prompt:
            return "meeting detected: " + (window ? window->title : std::string());
        case Kind::notWatching:
            return "not watching";
        case Kind::microphoneIdle:
            return "no microphone is in use";
        case Kind::stillSettling:
            return "microphone has not been busy long enough";
        case Kind::recordingOurselves:
            return "Miravo is using the microphone itself";
        case Kind::alreadyPending:
            return "a prompt is already showing";
        case Kind::noMeetingApp:
            return "no meeting application is running";
        case Kind::alreadyAnswered:
            return "this call was already answered";
    }
    return {};
}

// self_ owns only a pointer back to the watcher. Posted jobs hold it weakly, so its lifetime tells
// them whether the watcher still exists. An empty fileLog falls back to the common log.
MeetingWatcher::MeetingWatcher(MeetingDesktop& desktop, Post post, platform::MonotonicClock& clock,
                               platform::TimerService& timers, FileLog fileLog)
    : desktop_(desktop),
      finder_(desktop),
      post_(std::move(post)),
      clock_(clock),
      timers_(timers),
      fileLog_(fileLog ? std::move(fileLog) : FileLog([](std::string_view m) { LorvanCore::Log::file(m); })),
      self_(std::make_shared<MeetingWatcher*>(this)) {}

// The sources of new jobs are stopped first, then the token is dropped, so jobs already posted
// find it expired and do nothing. The desktop must outlive the watcher because it is called here.
MeetingWatcher::~MeetingWatcher() {
    pollTimer_.cancel();
    if (listenerInstalled_) desktop_.removeAudioObserver(observerToken_);
    self_.reset();
}

namespace {

// Hands `job` to the owning thread; it runs only if the watcher still exists by then. Holds nothing of
// the watcher but the weak token, so other threads may call it while the watcher goes away.
std::function<void()> deferred(const MeetingWatcher::Post& post, std::weak_ptr<MeetingWatcher*> weak,
                               std::function<void(MeetingWatcher&)> job) {
    // The outer function may run on the sound server's thread and does nothing but post. The token
    // is locked inside the posted function, as the watcher may go away between the two.
    return [post, weak = std::move(weak), job = std::move(job)] {
        post([weak, job] {
            if (auto self = weak.lock()) job(**self);
        });
    };
}

}  // namespace

void MeetingWatcher::later(std::function<void(MeetingWatcher&)> job) {
    deferred(post_, self_, std::move(job))();
}

// Uses its arguments alone, and the order of the tests decides which reason is reported: a
// recording of our own hides a microphone that is still settling, and a pending prompt hides an
// answered call.
MeetingWatcher::Decision MeetingWatcher::decide(bool watching, bool microphoneInUse, double busyFor, double settleDelay,
                                                bool selfRecording, bool pending,
                                                const std::vector<MeetingWindow>& candidates, bool answered) {
    if (!watching) return {Kind::notWatching, std::nullopt};
    if (!microphoneInUse) return {Kind::microphoneIdle, std::nullopt};
    if (selfRecording) return {Kind::recordingOurselves, std::nullopt};
    // Reaching the delay exactly is enough: with a delay of 3, a busyFor of 2.5 is still settling
    // and 3.0 passes. Written as a negation, it also holds back a NaN.
    if (!(busyFor >= settleDelay)) return {Kind::stillSettling, std::nullopt};
    if (pending) return {Kind::alreadyPending, std::nullopt};
    if (answered) return {Kind::alreadyAnswered, std::nullopt};
    // The list arrives ranked, so its front is the likeliest call.
    if (!candidates.empty()) return {Kind::prompt, candidates.front()};
    return {Kind::noMeetingApp, std::nullopt};
}

// Without an idle start the call is not over. Idle since 100 s with after at 8, it ends at 108 s,
// not at 107.
bool MeetingWatcher::callEnded(std::optional<std::chrono::nanoseconds> idleSince, std::chrono::nanoseconds now,
                               double after) {
    return idleSince && std::chrono::duration<double>(now - *idleSince).count() >= after;
}

std::vector<uint32_t> MeetingWatcher::inputDevices() const {
    std::vector<uint32_t> ids;
    for (const auto& device : desktop_.audioDevices())
        if (device.inputChannels > 0) ids.push_back(device.id);
    return ids;
}

// Id 0 stands for no device, and a device missing from the list counts as not running.
bool MeetingWatcher::isRunningSomewhere(uint32_t device) const {
    if (device == 0) return false;
    for (const auto& node : desktop_.audioDevices())
        if (node.id == device) return node.isRunning;
    return false;
}

bool MeetingWatcher::anyInputRunning() const {
    // One read of the device list serves every device.
    for (const auto& device : desktop_.audioDevices())
        if (device.id != 0 && device.inputChannels > 0 && device.isRunning) return true;
    return false;
}

// Keeps the finder's ranking, which decide relies on when it takes the first entry.
std::vector<MeetingWindow> MeetingWatcher::callsHoldingMicrophone() const {
    std::vector<MeetingWindow> holding;
    for (MeetingWindow& w : finder_.candidates(false))
        if (finder_.isUsingMicrophone(w.pid)) holding.push_back(std::move(w));
    return holding;
}

// Emits even when the value stays the same, for instance on a stop with no prompt showing.
void MeetingWatcher::setPending(std::optional<MeetingWindow> window) {
    pending_ = std::move(window);
    pendingChanged.emit();
}

// Withdraws an unanswered prompt and lets the next call be offered. A pause shorter than
// callEndsAfter changes nothing, so briefly releasing the microphone does not bring a second
// prompt.
void MeetingWatcher::endCallIfOver() {
    if (!callEnded(idleSince_, clock_.now(), callEndsAfter)) return;
    if (pending_) setPending(std::nullopt);
    if (answered_) {
        answered_ = false;
        fileLog_("meeting watcher: the call is over; the next one will be offered");
    }
}

// The finished call is cleared first, so that the decision below does not rest on its answer.
void MeetingWatcher::evaluate() {
    endCallIfOver();
    const auto now = clock_.now();
    // The -1 never reaches decide: with activeSince_ unset, the call below passes 0 seconds
    // against a delay of 1, which cannot pass.
    const double busyFor = activeSince_ ? std::chrono::duration<double>(now - *activeSince_).count() : -1;
    // Queried every time, whatever decides: it is the watcher's steady cost and keeps it even.
    const std::vector<MeetingWindow> calls = callsHoldingMicrophone();
    // Without a callback, the application counts as not recording.
    const bool selfRecording = isSelfRecording ? isSelfRecording() : false;
    // An unset activeSince is never settled, whatever the delay.
    const Decision decision = activeSince_ ? decide(isWatching_, microphoneInUse_, busyFor, settleDelay, selfRecording,
                                                    pending_.has_value(), calls, answered_)
                                           : decide(isWatching_, microphoneInUse_, 0, 1, selfRecording,
                                                    pending_.has_value(), calls, answered_);
    // Logged only on a change, otherwise the poll would repeat the same line every two seconds.
    if (!lastDecision_ || *lastDecision_ != decision) {
        lastDecision_ = decision;
        fileLog_("meeting watcher: " + decision.reason());
    }
    // Once the window is pending, later evaluations yield alreadyPending, so one call raises one
    // prompt.
    if (decision.kind == Kind::prompt) {
        setPending(decision.window);
        LorvanCore::Log::meet().info("Meeting detected: " + decision.window->title);
    }
}

// The early return matters because the audio observer stays installed after stop and still calls
// this.
void MeetingWatcher::microphoneStateChanged() {
    if (!isWatching_) return;
    const bool inUse = anyInputRunning();
    microphoneInUse_ = inUse;
    microphoneInUseChanged.emit();
    const auto now = clock_.now();
    if (inUse) {
        // Only the first busy reading sets the start, so further events do not restart the delay:
        // busy at 0 s with an event at 2 s still gives 4 s of use at 4 s.
        if (!activeSince_) activeSince_ = now;
        idleSince_.reset();
    } else {
        // Any idle reading discards the busy time, so the delay starts over, while the idle start
        // is kept from the first such reading.
        activeSince_.reset();
        if (!idleSince_) idleSince_ = now;
    }
    later([](MeetingWatcher& w) { w.evaluate(); });
}

void MeetingWatcher::start() {
    if (isWatching_) return;
    isWatching_ = true;
    // Must be read before the observer is installed, as it also chooses what the poll does below.
    bool firstStart = !listenerInstalled_;
    if (firstStart) {
        // One observer of the sound server covers both the device list and every source's running
        // state; it stays for the watcher's life and is ignored while watching is off.
        observerToken_ =
            desktop_.addAudioObserver(deferred(post_, self_, [](MeetingWatcher& w) { w.microphoneStateChanged(); }));
        listenerInstalled_ = true;
    }
    // After a restart the poll reads the microphone afresh on every tick.
    pollTimer_ = timers_.scheduleRepeating(
        std::chrono::seconds(2), firstStart
                                     ? deferred(post_, self_, [](MeetingWatcher& w) { w.evaluate(); })
                                     : deferred(post_, self_, [](MeetingWatcher& w) { w.microphoneStateChanged(); }));
    // The microphone may already be in use, in which case no change would announce it.
    microphoneStateChanged();
}

// Clears the answer and both times, so a restart treats a running call as new. The observer
// remains, and a job still queued finds isWatching_ false.
void MeetingWatcher::stop() {
    isWatching_ = false;
    setPending(std::nullopt);
    activeSince_.reset();
    answered_ = false;
    idleSince_.reset();
    pollTimer_.cancel();
    pollTimer_ = {};
}

void MeetingWatcher::accept() {
    if (!pending_) return;
    // Copied because setPending clears pending_. The callback runs last and so sees the call
    // answered and the prompt gone.
    MeetingWindow window = *pending_;
    answered_ = true;
    setPending(std::nullopt);
    if (onAccept) onAccept(window);
}

void MeetingWatcher::dismiss() {
    // Without a prompt there is no call to mark, so a stray dismiss does not suppress the next
    // one.
    if (pending_) answered_ = true;
    setPending(std::nullopt);
}

}  // namespace LorvanMeet
