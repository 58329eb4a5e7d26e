/*
 * Turns raw key events from a listener into press, release, typing and Escape callbacks for one
 * push-to-talk key. Events arrive on the listener's thread, are stamped there and cross through
 * the main queue to handle(), which keeps the held-key state. Each arming takes a new generation
 * number, and work queued under an older one is dropped, or at most reported as a dropped trigger
 * press. When the listener in force is lost it is armed again on a timer; when it ends for good
 * the fallback takes over, until askDesktop() goes back to the primary one.
 */
#include "inject/HotkeyMonitor.h"

#include <sstream>

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/PlatformWording.h"

namespace LorvanInject {

using LorvanCore::Log;
using platform::KeyEvent;
namespace keycode = platform::keycode;

// The monitor owns this and queued closures hold it weakly, so a closure that runs after the
// monitor is gone finds either nothing to lock or a null `monitor`.
struct HotkeyMonitor::Shared {
    HotkeyMonitor* monitor = nullptr;
    // Bumped by every arming and disarming, so keys the listener handed over before are dropped.
    unsigned long long generation = 0;
};

std::string HotkeyMonitor::HotkeyError::description(Kind kind) {
    switch (kind) {
        case Kind::accessibilityDenied:
            // No permission to grant here: what the session lacks, said as the permissions rows say it.
            return keyboardProblem({}, platform::isWaylandSession());
        case Kind::tapCreationFailed:
        case Kind::triggerUnheard:  // made with the key's own sentence
            break;
    }
    return std::string(platform::PlatformWording::text("Could not create the global keyboard event tap."));
}

// `listener` is copied into listener_ and then moved into primary_, so listener_ must stay
// declared before primary_ in the class: members are initialised in declaration order, and the
// other way round the copy would be empty.
HotkeyMonitor::HotkeyMonitor(HotkeyTrigger trigger, std::shared_ptr<platform::KeyListener> listener,
                             MainQueue mainQueue, platform::TimerService& timers, const platform::MonotonicClock& clock,
                             std::shared_ptr<platform::KeyListener> fallback)
    : trigger_(trigger),
      listener_(listener),
      primary_(std::move(listener)),
      fallback_(std::move(fallback)),
      mainQueue_(std::move(mainQueue)),
      timers_(timers),
      clock_(clock),
      shared_(std::make_shared<Shared>()) {
    shared_->monitor = this;
}

// stop() may still post a last release; that closure holds a copy of the callback and does not
// need the monitor. Clearing the pointer then turns away whatever else is queued.
HotkeyMonitor::~HotkeyMonitor() {
    stop();
    shared_->monitor = nullptr;
}

HotkeyMonitor::SessionListening HotkeyMonitor::sessionListening() {
    // Never waits for the desktop portal: its answer is asked once, off this thread, and kept.
    const auto listeners = platform::makeSessionKeyListeners();
    // The primary is asked first, so it is the one named when both are available.
    for (const auto& listener : {listeners.primary, listeners.fallback})
        if (listener && listener->isAvailable()) return {listener->sourceName(), {}};
    // The fallback is what would have heard the key where the desktop offers no shortcuts of its own.
    const auto& told = listeners.fallback ? listeners.fallback : listeners.primary;
    std::string reason = told->unavailableReason();
    if (reason.empty()) reason = told->sourceName() + " cannot listen in this session";
    return {{}, reason};
}

// Builds one sentence for the user: the cause, or a general one when `reason` is empty, then the
// ways of listening that suit the session type.
std::string HotkeyMonitor::keyboardProblem(const std::string& reason, bool waylandSession) {
    const std::string group =
        "the keyboards under /dev/input with your user in the input group (sudo usermod -aG input $USER, then log "
        "in again)";
    const std::string through = waylandSession
                                    ? "It listens through the desktop's global shortcuts, XWayland, or " + group + "."
                                    : "It listens through an X server with the XInput2 extension (Xorg and XWayland "
                                      "have it), or through " +
                                          group + ".";
    const std::string cause = reason.empty() ? std::string("nothing in this session can watch it") : reason;
    return "Push-to-talk cannot hear the keyboard: " + cause + ". " + through;
}

bool HotkeyMonitor::requestAccessibilityPermission() {
    return hasAccessibilityPermission();
}

// Does nothing when already armed. Any failure leaves by a HotkeyError before armed_ is set, so a
// later start() tries everything again.
void HotkeyMonitor::start() {
    if (armed_) return;
    const auto code = HotkeyTriggers::keyCode(trigger_);
    // Asked once the listener knows the key: a source that binds a shortcut for it decides by the key.
    listener_->watchFor(code);
    if (const auto reason = unheardReason(trigger_); !reason.empty()) {
        const std::string line = "hotkey: the " + HotkeyTriggers::displayName(trigger_) + " key (code " +
                                 std::to_string(code) + ") is never reported through " + listener_->sourceName() +
                                 "; choose another push-to-talk key";
        Log::inject().error(line);
        Log::file(line);
        throw HotkeyError(HotkeyError::Kind::triggerUnheard,
                          unheardText(trigger_, reason) +
                              " Choose another push-to-talk key under Settings \u2192 Dictation.");
    }
    try {
        arm();
    } catch (const platform::KeyListenerError& error) {
        Log::inject().error(std::string("Hotkey listener could not start: ") + error.what());
        // Nothing to grant: the sentence names what was missing, as the permissions rows do.
        if (error.kind() == platform::KeyListenerError::Kind::unavailable)
            throw HotkeyError(HotkeyError::Kind::accessibilityDenied,
                              keyboardProblem(error.what(), platform::isWaylandSession()));
        throw HotkeyError(HotkeyError::Kind::tapCreationFailed);
    }
    armed_ = true;
    // Cleared here and not in arm(), so re-arming after a loss does not log the same modifiers
    // again.
    loggedModifiers_.clear();
    Log::inject().info("Hotkey monitor armed on " + HotkeyTriggers::displayName(trigger_));
    // The source names what hears the key here; nothing on this desktop hides keys from a listener.
    Log::file("hotkey tap enabled, trigger key code " + std::to_string(code) + " through " + listener_->sourceName());
}

std::string HotkeyMonitor::unheardReason(HotkeyTrigger trigger) const {
    return listener_->unheardReason(HotkeyTriggers::keyCode(trigger));
}

std::string HotkeyMonitor::unheardText(HotkeyTrigger trigger, const std::string& reason) {
    return HotkeyTriggers::displayName(trigger) + " cannot be heard here: " + reason + ".";
}

// Starts the current listener with handlers bound to a new generation. The number goes up before
// the listener starts, so even a failed attempt cuts off what earlier handlers queued. A
// KeyListenerError passes through to the caller, which decides whether to report or retry.
void HotkeyMonitor::arm() {
    const auto generation = ++shared_->generation;
    down_.clear();
    typingReported_ = false;
    std::weak_ptr<Shared> weak = shared_;
    MainQueue queue = mainQueue_;
    platform::KeyListener::Handlers handlers;
    // The trigger code and onTriggerDown are copied at arming: a callback set later is not used
    // until the next arm(). The copy runs on the listener's thread, so it must not rely on the
    // main thread's state.
    handlers.event = [weak, generation, queue, clock = &clock_, triggerCode = HotkeyTriggers::keyCode(trigger_),
                      triggerDown = onTriggerDown](const KeyEvent& event) {
        // Stamped here, on the listener's thread, not when the main thread gets to it.
        const auto at = clock->now();
        // Only a first press of the trigger is announced ahead of the queue; repeats and other
        // keys wait for handle().
        const bool early =
            triggerDown && event.kind == KeyEvent::Kind::press && !event.isRepeat && event.code == triggerCode;
        if (early) triggerDown();
        queue([weak, generation, event, at, early] {
            auto shared = weak.lock();
            if (!shared || !shared->monitor) return;
            if (shared->generation == generation) {
                shared->monitor->handle(event, at);
            } else if (early && shared->monitor->onTriggerDownDropped) {
                // onTriggerDown has already run for this press, but a stop or re-arming came in
                // between and onPress will not follow. This tells the owner so.
                shared->monitor->onTriggerDownDropped();
            }
        });
    };
    handlers.lost = [weak, generation, queue](const std::string& reason) {
        queue([weak, generation, reason] {
            auto shared = weak.lock();
            if (shared && shared->monitor && shared->generation == generation) shared->monitor->handleLoss(reason);
        });
    };
    handlers.ended = [weak, generation, queue](const std::string& reason, bool offered) {
        queue([weak, generation, reason, offered] {
            auto shared = weak.lock();
            if (shared && shared->monitor && shared->generation == generation)
                shared->monitor->handleEnd(reason, offered);
        });
    };
    handlers.changed = [weak, generation, queue] {
        queue([weak, generation] {
            auto shared = weak.lock();
            if (!shared || !shared->monitor || shared->generation != generation) return;
            // Called from a copy, so the callback may replace onKeyChanged or destroy the monitor
            // while it runs.
            if (auto changed = shared->monitor->onKeyChanged) changed();
        });
    };
    // Told again here because use() may have put in a listener that start() never spoke to.
    listener_->watchFor(HotkeyTriggers::keyCode(trigger_));
    listener_->start(std::move(handlers));
}

// The new generation drops events still queued, a real release of the trigger among them, so
// releaseHeldKey() supplies the release the owner is waiting for. It runs even when the monitor is
// not armed.
void HotkeyMonitor::stop() {
    if (armed_) {
        listener_->stop();
        ++shared_->generation;
        retry_.cancel();
        retry_ = {};
        armed_ = false;
        down_.clear();
    }
    releaseHeldKey();
}

void HotkeyMonitor::setTrigger(HotkeyTrigger trigger) {
    const bool wasArmed = armed_;
    // Stopping comes before the change, so a held key is released as the old trigger.
    stop();
    trigger_ = trigger;
    if (!wasArmed) return;
    try {
        start();
    } catch (const HotkeyError&) {
        // Stays stopped; the owner sees it as inactive.
    }
}

// Unlike releaseHeldKey() this does not call onRelease. The code must leave down_ as well:
// otherwise handle() would take the next press for a repeat and ignore it.
void HotkeyMonitor::forgetHeldKey() {
    if (!isHeld_) return;
    isHeld_ = false;
    down_.erase(HotkeyTriggers::keyCode(trigger_));
    Log::file("hotkey: the trigger's release was never heard; it counts as up");
}

// The time is taken now, not when the queue gets to the closure. Clearing isHeld_ first means a
// second call reports nothing.
void HotkeyMonitor::releaseHeldKey() {
    if (!isHeld_) return;
    isHeld_ = false;
    // The closure as it is now, not the monitor: a stop is often the monitor's last act.
    if (onRelease) post([release = onRelease, at = clock_.now()] { release(at); });
}

void HotkeyMonitor::post(Callback callback) {
    if (!callback) return;
    mainQueue_([callback = std::move(callback)] { callback(); });
}

bool HotkeyMonitor::blocksEscape(std::uint32_t code) {
    switch (code) {
        case keycode::leftShift:
        case keycode::rightShift:
        case keycode::leftControl:
        case keycode::rightControl:
        case keycode::leftAlt:
        case keycode::rightAlt:
        case keycode::leftMeta:
        case keycode::rightMeta:
            return true;
        default:
            return false;
    }
}

// Caps Lock and Fn count as modifiers for the log but do not keep Escape from being reported.
bool HotkeyMonitor::isModifier(std::uint32_t code) {
    return blocksEscape(code) || code == keycode::capsLock || code == keycode::fn;
}

// Runs on the main queue, one event at a time, and makes at most one report. With the trigger
// held, pressing C and then V reports press, then typing once for C; V is silent, and letting go
// reports release.
void HotkeyMonitor::handle(const KeyEvent& event, std::chrono::nanoseconds at) {
    const bool press = event.kind == KeyEvent::Kind::press;
    const std::uint32_t code = event.code;
    const std::uint32_t triggerCode = HotkeyTriggers::keyCode(trigger_);
    if (press) {
        // A press of a key that is still down is the keyboard repeating it, whatever the source says.
        const bool repeat = event.isRepeat || down_.count(code) > 0;
        down_.insert(code);
        if (repeat) return;
    } else {
        down_.erase(code);
    }

    // The size is tested before the insert, so six different modifiers are logged per start(). The
    // insert stands last so that other keys never enter the set.
    if (isModifier(code) && loggedModifiers_.size() <= 5 && loggedModifiers_.insert(code).second) {
        std::ostringstream line;
        line << "hotkey tap heard modifier key code " << code << (code == triggerCode ? " (the trigger)" : "")
             << ", modifiers down";
        bool any = false;
        for (auto held : down_) {
            if (!isModifier(held)) continue;
            line << ' ' << held;
            any = true;
        }
        if (!any) line << " none";
        Log::file(line.str());
    }

    Callback report;
    // The trigger is matched first, so it is never treated as Escape or as typing, whichever key
    // it is.
    if (code == triggerCode) {
        if (press && !isHeld_) {
            isHeld_ = true;
            typingReported_ = false;
            if (onPress) report = [pressed = onPress, at] { pressed(at); };
        } else if (!press && isHeld_) {
            isHeld_ = false;
            if (onRelease) report = [released = onRelease, at] { released(at); };
        }
    } else if (press && code == keycode::escape) {
        bool modified = false;
        // down_ holds the trigger too, so a trigger that is itself Shift, Control, Alt or Meta
        // suppresses Escape while held.
        for (auto held : down_) modified = modified || blocksEscape(held);
        if (!modified) report = onEscape;
    } else if (press && isHeld_ && !typingReported_) {
        typingReported_ = true;
        // Code 0: a road that says a key was typed, never which.
        Log::file(code == 0 ? std::string("hotkey: a key was pressed while the trigger is held; typing, not dictation")
                            : "hotkey: key code " + std::to_string(code) +
                                  " pressed while the trigger is held; typing, not dictation");
        report = onTyping;
    }
    // Last, and from a copy: the owner may stop, re-target or destroy the monitor from its callback.
    if (report) report();
}

// The release is sent before arming again, since arm() clears down_ and the lost listener may
// never report it. armed_ stays true while retries run, so stop() still cancels them.
void HotkeyMonitor::handleLoss(const std::string& reason) {
    if (!armed_) return;
    releaseHeldKey();
    try {
        arm();
        Log::inject().error("Hotkey listener was lost (" + reason + "); re-armed.");
        Log::file("hotkey tap lost (" + reason + "); re-armed");
    } catch (const platform::KeyListenerError& error) {
        Log::inject().error("Hotkey listener was lost (" + reason + ") and could not be re-armed: " + error.what());
        Log::file("hotkey tap lost (" + reason + "); re-arming FAILED, retrying: " + error.what());
        retryArming();
    }
}

// A road that ends is not asked for again by itself: that would ask the desktop again and again (a refusal
// answers at once). The fallback listens until the user asks for the desktop's shortcut.
void HotkeyMonitor::handleEnd(const std::string& reason, bool offered) {
    if (!armed_) return;
    releaseHeldKey();
    // False when the fallback itself is what ended: there is nothing further to switch to.
    const bool fallsBack = fallback_ && listener_ != fallback_;
    const std::string line = "hotkey: " + listener_->sourceName() + " ended (" + reason + ")" +
                             (fallsBack ? "; listening through " + fallback_->sourceName() : "; nothing else listens");
    Log::inject().error(line);
    Log::file(line);
    // Kept only when asking again is on offer; a non-empty reason is what lets canAskDesktop() say
    // yes while the fallback listens.
    desktopEnded_ = offered ? reason : std::string();
    // Switched before the callbacks, so an owner that calls keyInForce() from them sees the new
    // listener.
    if (fallsBack) use(fallback_);
    if (offered && onDesktopEnded) onDesktopEnded(reason);
    if (onKeyChanged) onKeyChanged();
}

// Swaps the listener while the monitor stays armed. A failure to start is not thrown as in start()
// but retried on the timer.
void HotkeyMonitor::use(std::shared_ptr<platform::KeyListener> listener) {
    listener_->stop();
    retry_.cancel();
    retry_ = {};
    listener_ = std::move(listener);
    try {
        arm();
    } catch (const platform::KeyListenerError& error) {
        Log::file("hotkey: " + listener_->sourceName() + " could not start, retrying: " + error.what());
        retryArming();
    }
}

void HotkeyMonitor::askDesktop() {
    if (!armed_ || !canAskDesktop()) return;
    // The primary is still in force, so it only has to ask; nothing is stopped or re-armed.
    if (listener_ == primary_ && desktopEnded_.empty()) {
        Log::file("hotkey: asking the desktop where to choose the key");
        primary_->askDesktop();
        return;
    }
    Log::file("hotkey: asking the desktop for " + primary_->sourceName() + " again");
    // Cleared before the switch so that keyInForce() stops reporting the old ending.
    desktopEnded_.clear();
    // A road that needs the desktop's part done first (an extension switched on) does it as it starts.
    primary_->askDesktop();
    use(primary_);
    if (onKeyChanged) onKeyChanged();
}

bool HotkeyMonitor::canAskDesktop() const {
    if (!desktopEnded_.empty()) return true;
    return listener_ == primary_ && primary_->desktopChoosesKey();
}

// Describes what is listening now: on the fallback, `source` is the fallback's while `desktopRoad`
// stays the primary's. Where the desktop chooses the key, the name is the bound key, or empty with
// `asking` set until one is bound.
HotkeyMonitor::KeyInForce HotkeyMonitor::keyInForce() const {
    KeyInForce key;
    key.source = listener_->source();
    key.desktopRoad = primary_->source();
    key.desktopChooses = listener_->desktopChoosesKey();
    key.desktopEnded = desktopEnded_;
    if (!key.desktopChooses) {
        key.name = HotkeyTriggers::displayName(trigger_);
        return key;
    }
    const auto bound = listener_->boundKey();
    key.asking = !bound.has_value();
    key.name = bound.value_or("");
    return key;
}

// Where the desktop chooses the key the answer is no for every trigger, because the trigger set
// here does not decide what is heard.
bool HotkeyMonitor::hears(HotkeyTrigger trigger) const {
    return !listener_->desktopChoosesKey() && unheardReason(trigger).empty();
}

void HotkeyMonitor::retryArming() {
    std::weak_ptr<Shared> weak = shared_;
    // Read after the failed arm(), which has already raised it, so the retry belongs to that
    // attempt. A stop() or a newer arming raises it again, which voids a retry that has fired but
    // still waits in the queue.
    const auto generation = shared_->generation;
    MainQueue queue = mainQueue_;
    retry_ = timers_.schedule(rearmRetry, [weak, generation, queue] {
        queue([weak, generation] {
            auto shared = weak.lock();
            if (!shared || !shared->monitor || shared->generation != generation) return;
            HotkeyMonitor& monitor = *shared->monitor;
            try {
                monitor.arm();
                Log::inject().info("Hotkey listener re-armed.");
                Log::file("hotkey tap re-armed");
            } catch (const platform::KeyListenerError&) {
                // Schedules the next try under the number this failure left behind, so tries go on
                // until one succeeds or the monitor is stopped.
                monitor.retryArming();
            }
        });
    });
}

}  // namespace LorvanInject
