/*
 * Turns push-to-talk key events into recorded audio and hands it on for transcription. Presses,
 * releases, Escape and the expiry timer go through gesture_, whose answer apply() carries out by
 * starting, finishing, cancelling or locking a recording. State changes go through setState(),
 * which ends in publish(); that tells observers and also decides whether the next key press may
 * open the microphone early. The early_ block is shared by the key listener's thread, the recorder
 * queue and the main thread, so its plain fields are touched under its mutex. Work that comes back
 * later through a queue or timer is wrapped by guarded(), so it does nothing once the controller
 * is gone.
 */
#include "LorvanApp/Controllers/Dictation/DictationController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

using LorvanCore::PushToTalkGesture;
using Kind = DictationState::Kind;

namespace {

// Rounds to the nearest nanosecond instead of truncating, so a decimal such as 0.1, which a double
// cannot hold exactly, still gives 100,000,000 ns.
std::chrono::nanoseconds seconds(double s) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9)));
}

}  // namespace

DictationController::DictationController(LorvanCore::AppSettings& settings, DictationServices services)
    : settings_(settings), services_(std::move(services)), requestID_(platform::UUID::random()) {
    store_ = std::make_unique<LorvanCore::DictationStore>(services_.historyFolder, historyLimit,
                                                          settings_.dictationRetentionHours(), *services_.absolute);
    // A stored value that matches no known trigger falls back to the right Option key, so a
    // damaged setting still leaves a usable key.
    const auto trigger = LorvanInject::HotkeyTriggers::fromRawValue(settings_.hotkeyTriggerRaw())
                             .value_or(LorvanInject::HotkeyTrigger::rightOption);
    hotkey_ = std::make_unique<LorvanInject::HotkeyMonitor>(trigger, services_.keyListener, services_.mainQueue,
                                                            *services_.timers, *services_.monotonic,
                                                            services_.keyFallback);
    // The weak pointer expires when the destructor resets life_, so an event delivered after that
    // never reaches the dangling this.
    hotkey_->onPress = [life = std::weak_ptr<int>(life_), this](std::chrono::nanoseconds at) {
        if (life.lock()) handlePress(at);
    };
    hotkey_->onRelease = [life = std::weak_ptr<int>(life_), this](std::chrono::nanoseconds at) {
        if (life.lock()) handleRelease(at);
    };
    hotkey_->onEscape = guarded([this] { handleEscape(); });
    hotkey_->onTyping = guarded([this] { handleTyping(); });
    // On the listener's thread. The microphone opens on a job of its own, so that the listener goes on
    // timing the keys meanwhile.
    if (services_.recorderQueue) {
        // Captures no this: the job may still be queued when the controller is destroyed, and then
        // needs only early_, where it finds closed set.
        hotkey_->onTriggerDown = [early = early_, recorder = services_.recorder, queue = services_.recorderQueue] {
            if (!early->armed.load()) return;
            std::uint64_t press = 0;
            {
                std::lock_guard lock(early->mutex);
                if (early->closed) return;
                // Numbers the presses so that the queued job can tell whether the main thread has
                // dealt with its own press. The first press gets 1; if takeEarlyStart() runs
                // before the job, handled becomes 1 and the job gives up, while a second press
                // gets 2 and may still open the microphone.
                press = ++early->heard;
            }
            queue([early, recorder, press] {
                // The lock is held while the recorder opens, so takeEarlyStart() waits for an
                // opening in progress and sees its final outcome, never a half-finished one.
                std::lock_guard lock(early->mutex);
                // The main thread got there first, or nothing would be recorded now.
                if (early->closed || early->handled >= press || !early->armed.load()) return;
                try {
                    recorder->setPreferredDevice(early->device);
                    recorder->start();
                    // Set only after start() has returned: if it throws, started stays false and
                    // nobody tries to adopt or close a recording that never began.
                    early->started = true;
                    early->startedDevice = early->device;
                } catch (const std::exception&) {
                    // The press opens it again on the main thread, which shows why it cannot.
                }
            });
        };
    }
    hotkey_->onTriggerDownDropped = guarded([this] { settleEarlyStart(); });
    hotkey_->onKeyChanged = guarded([this] { publish(); });
    hotkey_->onDesktopEnded = [life = std::weak_ptr<int>(life_), this](const std::string& reason) {
        if (!life.lock()) return;
        const auto text =
            PushToTalkKeyTexts::desktopEnded(reason, hotkey_->keyInForce(), platform::isWaylandSession());
        log("hotkey: " + text);
        if (services_.notify) services_.notify(text);
    };
    forgetUnreferencedRecordings();
}

// The fields are only released: nothing is stopped here (the shell stops the key listener at the end).
DictationController::~DictationController() {
    {
        // Waits for an early opening that is already running; jobs that take the lock afterwards
        // see closed and leave the recorder alone.
        std::lock_guard lock(early_->mutex);
        early_->closed = true;
    }
    life_.reset();
    gestureExpiry_.cancel();
    noticeDismissal_.cancel();
    meterTimer_.cancel();
}

// Wraps a job so that it runs only while the controller lives. The check is made when the job
// runs, not when it is queued, so the wrapper can sit in a queue or timer for any length of time.
std::function<void()> DictationController::guarded(std::function<void()> job) {
    return [life = std::weak_ptr<int>(life_), job = std::move(job)] {
        if (life.lock()) job();
    };
}

void DictationController::post(std::function<void()> job) {
    services_.mainQueue(guarded(std::move(job)));
}

void DictationController::log(std::string_view line) const {
    if (services_.logFile) services_.logFile(line);
}

// Seconds on the monotonic clock, the same clock the key monitor is given, so these values can be
// compared with the times of key events. Changes to the wall clock do not affect them.
double DictationController::uptime() const {
    return std::chrono::duration<double>(services_.monotonic->now()).count();
}

double DictationController::transcriptionLimit(double recordingSeconds) {
    // Longer recordings get more time, but never less than transcriptionTimeout. By the formula,
    // 60 s of audio gives 30 + 90 = 120 s and 600 s gives 930 s; the larger of that and the
    // constant wins.
    return std::max(transcriptionTimeout, 30 + 1.5 * recordingSeconds);
}

QString DictationController::lastDetectedLanguageCode() const {
    if (!lastDetectedLanguage_) return {};
    return QString::fromStdString(LorvanCore::TranscriptionLanguages::rawValue(*lastDetectedLanguage_));
}

QStringList DictationController::inputDeviceNames() const {
    QStringList names;
    for (const auto& device : inputDevices_) names << QString::fromStdString(device.second);
    return names;
}

void DictationController::setState(DictationState state) {
    state_ = std::move(state);
    if (state_.is(Kind::idle)) {
        // Idle has no entry time. Any other state restarts the clock that recoverIfStuck() reads,
        // even when the same kind is set again.
        stateEnteredAt_.reset();
    } else {
        stateEnteredAt_ = services_.absolute->now();
    }
    publish();
}

void DictationController::publish() {
    // Early opening is allowed only where a press could really begin a recording. Notice and error
    // count because beginRecording() clears them first; while recording or transcribing, a press
    // must not touch the recorder.
    const bool armed = hotkeyActive_ && modelReady_ &&
                       (state_.is(Kind::idle) || state_.is(Kind::notice) || state_.is(Kind::error));
    if (armed) {
        auto device = settings_.preferredMicrophoneUID();
        std::lock_guard lock(early_->mutex);
        early_->device = std::move(device);
    }
    // Stored after the device is written, so a job that sees armed switched on also finds the
    // microphone chosen for it.
    early_->armed.store(armed);
    Q_EMIT changed();
    didChange.emit();
}

// --- the key

// The gesture gets the times the key moved: opening the microphone for a press can hold the main
// thread long enough on a busy machine that a quick tap would otherwise be measured as a hold.
void DictationController::handlePress(std::chrono::nanoseconds at) {
    log("push-to-talk pressed");
    std::optional<std::string> device;
    // Claims the early opening before anything else and marks the press as handled, so a job still
    // waiting in the recorder queue cannot open the microphone behind the main thread's back.
    bool opened = takeEarlyStart(&device);
    if (opened && device != settings_.preferredMicrophoneUID()) {
        // Another microphone was chosen since: the recording opens that one.
        services_.recorder->stop();
        opened = false;
    }
    apply(gesture_.press(std::chrono::duration<double>(at).count()), false);
    // The gesture may not lead to a recording, for instance when setup is showing or the model is
    // missing. The microphone opened early for this press is then closed again.
    if (opened && !state_.is(Kind::recording)) services_.recorder->stop();
}

bool DictationController::takeEarlyStart(std::optional<std::string>* device) {
    std::lock_guard lock(early_->mutex);
    // Covers every press heard so far, so their jobs that have not yet run will do nothing.
    early_->handled = early_->heard;
    if (device) *device = early_->startedDevice;
    // Reading and clearing in one step hands the open recorder to a single caller, who must then
    // use it or stop it. The device written above means something only when this returns true.
    return std::exchange(early_->started, false);
}

// A press that never reaches the gesture leaves no microphone open behind it.
void DictationController::settleEarlyStart() {
    // takeEarlyStart() stands first in the condition so that the press is marked as handled even
    // during a recording, when the recorder itself must stay on.
    if (takeEarlyStart() && !state_.is(Kind::recording)) services_.recorder->stop();
}

void DictationController::handleRelease(std::chrono::nanoseconds at) {
    apply(gesture_.release(std::chrono::duration<double>(at).count()), false);
}

void DictationController::handleEscape() {
    if (!state_.is(Kind::recording)) return;
    apply(gesture_.escape(), true);
}

void DictationController::handleTyping() {
    // AltGr (the right Alt trigger) also makes "@" or "€": typing with the key held is not dictation.
    if (!state_.is(Kind::recording) || handsFree_) return;
    log("push-to-talk: typing with the key held; dictation cancelled");
    cancelRecording(false);
}

// Carries out what the gesture decided. The escaped flag matters only for a cancel, where it makes
// the cancel sound play. Each path that may leave the gesture waiting for a second tap renews the
// expiry timer.
void DictationController::apply(Action action, bool escaped) {
    switch (action) {
        case Action::start:
            beginRecording();
            // beginRecording() can refuse or fail; without the reset the gesture would go on as if
            // a recording were running.
            if (!state_.is(Kind::recording)) gesture_.reset();
            scheduleGestureExpiry();
            return;
        case Action::finish:
            endRecording();
            scheduleGestureExpiry();
            return;
        case Action::cancel:
            cancelRecording(escaped);
            scheduleGestureExpiry();
            return;
        case Action::lock:
            if (!state_.is(Kind::recording)) {
                gesture_.reset();
                return;
            }
            handsFree_ = true;
            // A limit below 1 turns the silence stop off; handsFreeSilence_ then stays empty and
            // meterTick() skips that check.
            if (const auto limit = settings_.handsFreeSilenceStopSeconds(); limit >= 1) {
                handsFreeSilence_.emplace(static_cast<double>(limit), uptime());
            } else {
                handsFreeSilence_.reset();
            }
            log("hands-free dictation");
            publish();
            scheduleGestureExpiry();
            return;
        case Action::none:
            scheduleGestureExpiry();
            return;
    }
}

void DictationController::scheduleGestureExpiry() {
    gestureExpiry_.cancel();
    gestureExpiry_ = {};
    if (!gesture_.isAwaitingSecondTap()) return;
    // The slack makes the timer fire a little after the window closes, so that expire() is not
    // asked too early. The timer only queues the job; the gesture itself is touched on the main
    // queue.
    gestureExpiry_ = services_.timers->schedule(
        seconds(gesture_.doubleTapWindow + expirySlack),
        [queue = services_.mainQueue, job = guarded([this] { apply(gesture_.expire(uptime()), false); })] {
            queue(job);
        });
}

// --- recording

void DictationController::beginRecording() {
    // Clears a notice, an error or a recording left running, and a transcription or polishing that
    // has overrun its limit. A run still within its limit keeps its state, and the press is
    // ignored further down.
    recoverIfStuck();
    if (state_.is(Kind::notice)) setState(DictationState::idle());

    if (services_.setupShowing && services_.setupShowing()) {
        log("push-to-talk during setup; showing setup");
        if (services_.showMainWindow) services_.showMainWindow();
        return;
    }
    if (state_.is(Kind::idle) && !modelReady_) {
        explainMissingModel();
        return;
    }
    if (!state_.is(Kind::idle)) {
        const std::string name = DictationState::caseName(state_.kind);
        LorvanCore::Log::app().error("Ignoring push-to-talk: state is " + name);
        log("push-to-talk ignored: state=" + name);
        return;
    }

    services_.recorder->setPreferredDevice(settings_.preferredMicrophoneUID());
    // The target is taken now, when the user starts to speak, because another window may be in
    // front by the time the text is ready.
    pendingTarget_ = services_.frontmost ? services_.frontmost() : std::nullopt;
    // Started before the recorder opens, so the "record" mark set in endRecording() includes the
    // opening time.
    recordingWatch_.emplace(*services_.monotonic);
    lastError_.reset();
    try {
        services_.recorder->start();
    } catch (const std::exception& error) {
        lastError_ = error.what();
        setState(DictationState::error(error.what()));
        return;
    }
    activeMicrophone_ = services_.recorder->activeDeviceName();
    elapsed_ = 0;
    handsFreeSilence_.reset();
    setState(DictationState::recording());
    if (services_.meetingDictationBegan) services_.meetingDictationBegan();
    if (settings_.playSounds() && services_.playSound) services_.playSound(DictationSound::start);
    startMeter();
}

void DictationController::endRecording() {
    if (!state_.is(Kind::recording)) return;
    stopMeter();
    handsFree_ = false;
    LorvanCore::Stopwatch watch = recordingWatch_ ? *recordingWatch_ : LorvanCore::Stopwatch(*services_.monotonic);
    auto samples = services_.recorder->stop();
    if (services_.meetingDictationEnded) services_.meetingDictationEnded();
    handsFreeSilence_.reset();
    watch.mark("record");

    // Length is judged by the samples actually captured, not by how long the key was down. Too
    // short a recording returns to idle without the finish sound and never reaches process().
    if (static_cast<double>(samples.size()) / sampleRate < minimumRecording) {
        char line[96];
        std::snprintf(line, sizeof line, "dictation discarded: %.2fs recorded, shorter than %.2fs",
                      static_cast<double>(samples.size()) / sampleRate, minimumRecording);
        log(line);
        setState(DictationState::idle());
        return;
    }
    if (settings_.playSounds() && services_.playSound) services_.playSound(DictationSound::finish);
    auto target = pendingTarget_;
    // Each run gets its own id and, below, its own stop source, so that recoverIfStuck() can
    // abandon it without affecting a later one. Both are in place before process() is called.
    requestID_ = platform::UUID::random();
    setState(DictationState::transcribing());
    processingTask_ = std::make_shared<std::stop_source>();
    process(std::move(samples), std::move(target), requestID_, std::move(watch));
}

void DictationController::cancelRecording(bool audible) {
    // Done before the state check, so a cancel outside a recording still clears a half-finished
    // tap and its timer.
    gesture_.reset();
    gestureExpiry_.cancel();
    gestureExpiry_ = {};
    if (!state_.is(Kind::recording)) return;
    stopMeter();
    handsFree_ = false;
    handsFreeSilence_.reset();
    // The returned samples are dropped on purpose: a cancelled dictation is not transcribed.
    services_.recorder->stop();
    if (services_.meetingDictationEnded) services_.meetingDictationEnded();
    setState(DictationState::idle());
    if (audible && settings_.playSounds() && services_.playSound) services_.playSound(DictationSound::cancel);
    log("dictation cancelled");
}

void DictationController::recoverIfStuck() {
    switch (state_.kind) {
        case Kind::idle:
            return;
        case Kind::notice:
        case Kind::error:
            setState(DictationState::idle());
            return;
        case Kind::recording:
            services_.recorder->stop();
            if (services_.meetingDictationEnded) services_.meetingDictationEnded();
            handsFreeSilence_.reset();
            stopMeter();
            handsFree_ = false;
            gesture_.reset();
            setState(DictationState::idle());
            return;
        case Kind::transcribing:
        case Kind::polishing: {
            if (!stateEnteredAt_) return;
            // Keeps the same margin above the run's own limit as stuckTranscribing has above
            // transcriptionTimeout. A run allowed 200 s more than transcriptionTimeout is called
            // stuck 200 s later than stuckTranscribing.
            const double limit = state_.is(Kind::transcribing)
                                     ? runTranscriptionLimit_ + (stuckTranscribing - transcriptionTimeout)
                                     : stuckPolishing;
            const double inState = std::chrono::duration<double>(services_.absolute->now() - *stateEnteredAt_).count();
            if (!(inState > limit)) return;
            LorvanCore::Log::app().error(std::string("Dictation stuck in ") + DictationState::caseName(state_.kind) +
                                         "; resetting");
            if (processingTask_) processingTask_->request_stop();
            // A fresh id means the abandoned run's id no longer equals the current one, should
            // that run still report back after the stop request.
            requestID_ = platform::UUID::random();
            lastError_ = resetText;
            setState(DictationState::idle());
            return;
        }
    }
}

// --- meter and notices

void DictationController::startMeter() {
    meterTimer_.cancel();
    meterTimer_ = services_.timers->scheduleRepeating(
        seconds(meterInterval), [queue = services_.mainQueue, job = guarded([this] { meterTick(); })] { queue(job); });
}

void DictationController::stopMeter() {
    meterTimer_.cancel();
    // An empty timer is also the sign by which meterTick() recognises a tick that arrives too
    // late.
    meterTimer_ = {};
    level_ = 0;
    Q_EMIT levelChanged();
}

void DictationController::meterTick() {
    // A tick queued before the meter stopped finds no timer.
    if (!meterTimer_ || !state_.is(Kind::recording)) return;
    level_ = services_.recorder->level();
    elapsed_ = services_.recorder->duration();
    Q_EMIT levelChanged();
    if (handsFree_ && elapsed_ >= handsFreeLimit) {
        log("hands-free dictation reached its limit; finishing");
        // The limit ends the dictation, not the key, so the gesture has to be told; otherwise it
        // would read the next press as part of this one.
        gesture_.reset();
        endRecording();
        // Must leave here: endRecording() has cleared handsFree_ while elapsed_ is still at the
        // limit, so the held-key branch below would run as well.
        return;
    }
    // A release that never came (the desktop's road lost it) ends a held dictation at the same limit, and the
    // key is not still down for the next press.
    if (!handsFree_ && elapsed_ >= handsFreeLimit) {
        log("push-to-talk held as long as a dictation may last, its release never heard; finishing");
        gesture_.reset();
        hotkey_->forgetHeldKey();
        endRecording();
        return;
    }
    if (handsFree_ && handsFreeSilence_ && handsFreeSilence_->observe(static_cast<float>(level_), uptime())) {
        log("hands-free dictation: nothing said for " + std::to_string(settings_.handsFreeSilenceStopSeconds()) +
            "s; finishing");
        gesture_.reset();
        endRecording();
    }
}

void DictationController::showNotice(const std::string& text) {
    setState(DictationState::notice(text));
    // The previous notice's timer would otherwise cut this one short. The new job checks the state
    // again, because a recording may have replaced the notice by then.
    noticeDismissal_.cancel();
    noticeDismissal_ = services_.timers->schedule(
        seconds(noticeDuration), [queue = services_.mainQueue, job = guarded([this] {
                                                                   if (state_.is(Kind::notice))
                                                                       setState(DictationState::idle());
                                                               })] { queue(job); });
}

// --- the key listener

void DictationController::startHotkey() {
    if (hotkeyActive_) return;
    try {
        hotkey_->start();
    } catch (const std::exception& error) {
        hotkeyActive_ = false;
        lastError_ = error.what();
        // Remembers that this error came from the key listener, so setTrigger() can clear it later
        // without wiping an unrelated one.
        hotkeyFailure_ = lastError_;
        setState(DictationState::error(error.what()));
        log(std::string("hotkey tap FAILED: ") + error.what());
        return;
    }
    // Set before setState() or publish(), since publish() uses it to decide whether early opening
    // is allowed.
    hotkeyActive_ = true;
    hotkeyFailure_.reset();
    if (state_.is(Kind::error)) {
        setState(DictationState::idle());
    } else {
        publish();
    }
    // The key as the keyboard labels it: the stored value names the other platform's keys.
    log("hotkey tap installed, trigger " + LorvanInject::HotkeyTriggers::displayName(hotkey_->trigger()));
}

void DictationController::stopHotkey() {
    hotkey_->stop();
    hotkeyActive_ = false;
    // Runs after the listener is told to stop, to close a microphone opened for a press that will
    // now never be handled.
    settleEarlyStart();
    publish();
}

void DictationController::setTrigger(LorvanInject::HotkeyTrigger trigger) {
    settings_.setHotkeyTriggerRaw(LorvanInject::HotkeyTriggers::rawValue(trigger));
    // A listener that was not started (or failed on the key before) starts on the new key; one that was
    // listening moves onto it, through the same start, so a failure is said rather than swallowed.
    const bool listening = hotkeyActive_ || hotkeyFailure_.has_value();
    if (hotkeyActive_) {
        hotkey_->stop();
        // startHotkey() returns at once while this is true, so it must be cleared for the restart
        // below to happen.
        hotkeyActive_ = false;
        settleEarlyStart();
    }
    hotkey_->setTrigger(trigger);
    // A listener that was neither running nor failed stays off; the new key is only stored for the
    // next start.
    if (!listening) return publish();
    // Why the last key could not be heard says nothing of this one.
    if (hotkeyFailure_ && lastError_ == hotkeyFailure_) lastError_.reset();
    hotkeyFailure_.reset();
    startHotkey();
    publish();
}

void DictationController::refreshInputDevices() {
    inputDevices_ = services_.inputDevices ? services_.inputDevices() : decltype(inputDevices_){};
    publish();
}

}  // namespace LorvanApp
