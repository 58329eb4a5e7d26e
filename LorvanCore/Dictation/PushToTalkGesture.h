#pragma once
#include <array>
#include <variant>

namespace LorvanCore {

// Turns the push-to-talk key's presses and releases, Escape and the passing of time into the
// controller's decisions. Hold to talk, or double-tap to lock hands-free mode. A plain value with no
// clock of its own: every input carries its time (seconds on one monotonic clock, only differences
// count), and the owner calls expire(at:) once the double-tap window may have run out.
struct PushToTalkGesture {
    struct Holding {
        double since = 0;
        bool operator==(const Holding&) const = default;
    };
    struct AwaitingSecondTap {
        double releasedAt = 0;
        bool operator==(const AwaitingSecondTap&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct HandsFree {
        bool operator==(const HandsFree&) const = default;
    };
    struct Finishing {
        bool operator==(const Finishing&) const = default;
    };
    using Phase = std::variant<Holding, AwaitingSecondTap, Idle, HandsFree, Finishing>;

    enum class Action { start, finish, cancel, lock, none };
    static constexpr std::array<Action, 5> allActions{Action::start, Action::finish, Action::cancel, Action::lock,
                                                      Action::none};

    // What the controller uses.
    static constexpr double defaultTapThreshold = 0.3;
    static constexpr double defaultDoubleTapWindow = 0.35;

    double tapThreshold = defaultTapThreshold;
    double doubleTapWindow = defaultDoubleTapWindow;

    PushToTalkGesture() = default;
    PushToTalkGesture(double tapThreshold, double doubleTapWindow)
        : tapThreshold(tapThreshold), doubleTapWindow(doubleTapWindow) {}

    const Phase& phase() const { return phase_; }
    bool isHandsFree() const { return std::holds_alternative<HandsFree>(phase_); }
    bool isAwaitingSecondTap() const { return std::holds_alternative<AwaitingSecondTap>(phase_); }

    Action press(double t);
    Action release(double t);
    // After any input that leaves the gesture awaiting a second tap, the owner must call this no
    // earlier than doubleTapWindow after the release; the window itself is enforced only here.
    Action expire(double t);
    Action escape();
    // The owner ended the dictation for its own reasons (time limit, silence).
    void reset() { phase_ = Idle{}; }

private:
    Phase phase_ = Idle{};
};

}  // namespace LorvanCore
