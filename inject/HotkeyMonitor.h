#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "inject/HotkeyTrigger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/input/KeyListener.h"

namespace LorvanInject {

// Watches the whole session's keyboard for the push-to-talk key without taking it from anyone, and
// reports the key going down and up, a plain Escape, and typing with the key held. It decides nothing
// about dictation: the owner feeds the reports into the push-to-talk gesture.
//
// Everything here runs on the owner's main thread: the listener's thread only hands each key over
// through `mainQueue`, and the callbacks are called from those main-queue jobs. `onTriggerDown` alone
// runs on the listener's thread.
class HotkeyMonitor {
public:
    class HotkeyError : public platform::LocalizedError {
    public:
        // triggerUnheard: the source never hears the chosen key, so arming it would listen for nothing.
        enum class Kind { accessibilityDenied, tapCreationFailed, triggerUnheard };
        explicit HotkeyError(Kind kind) : LocalizedError(description(kind)), kind_(kind) {}
        HotkeyError(Kind kind, const std::string& description) : LocalizedError(description), kind_(kind) {}
        Kind kind() const { return kind_; }
        static std::string description(Kind kind);

    private:
        Kind kind_;
    };

    using Callback = std::function<void()>;
    // `at`: when the listener heard the key move, on the monitor's monotonic clock. The main thread may
    // run the report much later on a busy machine; the length of a tap must not grow with that wait.
    using KeyCallback = std::function<void(std::chrono::nanoseconds at)>;
    // Runs a job later on the main thread, in the order given.
    using MainQueue = std::function<void(std::function<void()>)>;

    // The monitor starts stopped, with no callbacks. `timers` paces the retries after a lost listener;
    // `clock` stamps each key as the listener hears it.
    HotkeyMonitor(HotkeyTrigger trigger, std::shared_ptr<platform::KeyListener> listener, MainQueue mainQueue,
                  platform::TimerService& timers = platform::TimerService::system(),
                  const platform::MonotonicClock& clock = platform::MonotonicClock::system());
    // Stops first.
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    // Set once after creation; read at the moment each report is made.
    KeyCallback onPress;
    KeyCallback onRelease;
    // Escape pressed with no Shift, Control, Alt or Super held, not a repeat. The trigger's state does not
    // matter, but a held right Alt, Ctrl or Super trigger is itself such a key (only Fn is not).
    Callback onEscape;
    // Another key went down while the trigger was held: the user is typing with it (AltGr makes "@"
    // and "€" on many layouts), not dictating. Once per hold; the release still follows.
    Callback onTyping;
    // The trigger went down (not a repeat), called on the listener's thread before the press is queued
    // for the main thread: for what must not wait while a busy main thread holds the press back (the
    // microphone, or the words said meanwhile are lost). When the monitor drops that queued press
    // (stopped or re-armed before the main thread got to it), `onTriggerDownDropped` runs on the main
    // thread instead of `onPress`. Both are set before `start`.
    Callback onTriggerDown;
    Callback onTriggerDownDropped;

    // Arms the listener; throws HotkeyError, also for a trigger the listener never hears (left stopped).
    // Does nothing when armed.
    void start();
    // Disarms; a held key ends with one onRelease. Safe when stopped.
    void stop();
    // Watches another key; re-arms only when armed (an error then leaves the monitor stopped).
    void setTrigger(HotkeyTrigger trigger);
    HotkeyTrigger trigger() const { return trigger_; }
    bool isArmed() const { return armed_; }
    // Whether the key the monitor reports is down.
    bool isHeld() const { return isHeld_; }

    // Why the listener never hears that key ("X input never reports it"); empty when it can. A key with a
    // reason is neither offered by the key picker nor armed.
    std::string unheardReason(HotkeyTrigger trigger) const;
    // "Fn cannot be heard here: X input never reports it (…)." for that key and reason.
    static std::string unheardText(HotkeyTrigger trigger, const std::string& reason);

    // Whether this session's keyboard can be watched (an X display with the input extension, or
    // readable keyboard devices). Nothing to grant beyond that, so asking changes nothing.
    static bool hasAccessibilityPermission();
    static bool requestAccessibilityPermission();

    // Retry period after the listener was lost and could not be started again at once.
    static constexpr std::chrono::seconds rearmRetry{2};

private:
    struct Shared;

    void arm();
    void handle(const platform::KeyEvent& event, std::chrono::nanoseconds at);
    void handleLoss(const std::string& reason);
    void retryArming();
    void releaseHeldKey();
    void post(Callback callback);
    static bool blocksEscape(std::uint32_t code);
    static bool isModifier(std::uint32_t code);

    HotkeyTrigger trigger_;
    std::shared_ptr<platform::KeyListener> listener_;
    MainQueue mainQueue_;
    platform::TimerService& timers_;
    const platform::MonotonicClock& clock_;
    // Reached by queued jobs, which may run after the monitor is gone or re-armed.
    std::shared_ptr<Shared> shared_;
    bool armed_ = false;
    bool isHeld_ = false;
    bool typingReported_ = false;
    std::set<std::uint32_t> down_;
    std::set<std::uint32_t> loggedModifiers_;
    platform::TimerHandle retry_;
};

}  // namespace LorvanInject
