#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

    // The key the monitor hears, as the settings show it.
    struct KeyInForce {
        // "Right Alt", or what the desktop bound ("Meta+Space"); empty where the desktop has bound none or
        // has not said yet.
        std::string name;
        // The desktop's shortcut settings choose the key, not the picker.
        bool desktopChooses = false;
        // The desktop has not said yet which key it bound.
        bool asking = false;
        // What hears the key now; nothing when the listener is of no kind the settings name.
        std::optional<platform::KeySource> source;
        // Why the desktop's shortcut ended, where the monitor fell back from it; empty otherwise.
        std::string desktopEnded;
        // The desktop's own road, which the monitor tries first (its shortcuts, sway's bindings, the GNOME
        // Shell extension); what the user asks for again after it ended.
        std::optional<platform::KeySource> desktopRoad;
    };

    // The monitor starts stopped, with no callbacks. `timers` paces the retries after a lost listener;
    // `clock` stamps each key as the listener hears it; `fallback` takes over where `listener` ends (the
    // desktop refused or closed its shortcut, or has none to give).
    HotkeyMonitor(HotkeyTrigger trigger, std::shared_ptr<platform::KeyListener> listener, MainQueue mainQueue,
                  platform::TimerService& timers = platform::TimerService::system(),
                  const platform::MonotonicClock& clock = platform::MonotonicClock::system(),
                  std::shared_ptr<platform::KeyListener> fallback = nullptr);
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
    // The key in force changed: the desktop bound one or the user chose another there, or the monitor fell
    // back to another listener.
    Callback onKeyChanged;
    // The desktop ended its shortcut (refused it, closed it, did not answer) and the fallback listens now:
    // said once per ending, with the desktop's reason. Not called where the desktop never had one.
    std::function<void(const std::string& reason)> onDesktopEnded;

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
    // The owner gave up waiting for the key's release: the key counts as up, with no report, so that its next
    // press is a press.
    void forgetHeldKey();

    // Why the listener never hears that key ("X input never reports it"); empty when it can. A key with a
    // reason is neither offered by the key picker nor armed.
    std::string unheardReason(HotkeyTrigger trigger) const;
    // "Fn cannot be heard here: X input never reports it (…)." for that key and reason.
    static std::string unheardText(HotkeyTrigger trigger, const std::string& reason);
    KeyInForce keyInForce() const;
    // Whether the listener in force hears that key, so the picker may offer it; none where the desktop
    // chooses the key.
    bool hears(HotkeyTrigger trigger) const;
    // The user asked for the desktop's road: where it ended, it is asked for again (the desktop's part done
    // first, such as switching its extension on) and the fallback stops; where the desktop's shortcuts are in
    // force, the desktop shows where to choose the key. Nothing where the desktop has no road. Only while armed.
    void askDesktop();
    // The desktop's road could be asked for again (it ended, or its shortcuts are in force).
    bool canAskDesktop() const;

    // What would watch this session's keyboard: the source's name ("X input"), or, where none can, why not
    // (the reason of the source that would have served: "the X server has no input extension").
    struct SessionListening {
        std::string source;
        std::string reason;
    };
    static SessionListening sessionListening();
    // "Push-to-talk cannot hear the keyboard: <reason>. It listens through …": the one sentence every place
    // says it with, the listener's reason and what would let it listen.
    static std::string keyboardProblem(const std::string& reason, bool waylandSession);
    // Whether this session's keyboard can be watched (an X display with the input extension, or
    // readable keyboard devices). Nothing to grant beyond that, so asking changes nothing.
    static bool hasAccessibilityPermission() { return sessionListening().reason.empty(); }
    static bool requestAccessibilityPermission();

    // Retry period after the listener was lost and could not be started again at once.
    static constexpr std::chrono::seconds rearmRetry{2};

private:
    struct Shared;

    void arm();
    void handle(const platform::KeyEvent& event, std::chrono::nanoseconds at);
    void handleLoss(const std::string& reason);
    void handleEnd(const std::string& reason, bool offered);
    void use(std::shared_ptr<platform::KeyListener> listener);
    void retryArming();
    void releaseHeldKey();
    void post(Callback callback);
    static bool blocksEscape(std::uint32_t code);
    static bool isModifier(std::uint32_t code);

    HotkeyTrigger trigger_;
    // The listener in force: `primary_`, or `fallback_` once the primary ended.
    std::shared_ptr<platform::KeyListener> listener_;
    std::shared_ptr<platform::KeyListener> primary_;
    std::shared_ptr<platform::KeyListener> fallback_;
    std::string desktopEnded_;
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
