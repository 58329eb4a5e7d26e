#include "LorvanCore/Dictation/PushToTalkGesture.h"

namespace LorvanCore {

using Action = PushToTalkGesture::Action;

Action PushToTalkGesture::press(double t) {
    if (std::holds_alternative<Idle>(phase_)) {
        phase_ = Holding{t};
        return Action::start;
    }
    // A second press locks even after the window passed, as long as expiry has not cancelled yet:
    // the owner's timer is what enforces the window.
    if (std::holds_alternative<AwaitingSecondTap>(phase_)) {
        phase_ = HandsFree{};
        return Action::lock;
    }
    if (std::holds_alternative<HandsFree>(phase_)) {
        phase_ = Finishing{};
        return Action::finish;
    }
    return Action::none;  // a repeated press report while holding or finishing
}

Action PushToTalkGesture::release(double t) {
    if (const auto* holding = std::get_if<Holding>(&phase_)) {
        // A hold of exactly the threshold is a hold, not a tap.
        if (t - holding->since < tapThreshold) {
            phase_ = AwaitingSecondTap{t};
            return Action::none;
        }
        phase_ = Idle{};
        return Action::finish;
    }
    if (std::holds_alternative<Finishing>(phase_)) phase_ = Idle{};
    return Action::none;
}

Action PushToTalkGesture::expire(double t) {
    const auto* awaiting = std::get_if<AwaitingSecondTap>(&phase_);
    if (awaiting == nullptr || t - awaiting->releasedAt < doubleTapWindow) return Action::none;
    phase_ = Idle{};
    return Action::cancel;
}

Action PushToTalkGesture::escape() {
    if (std::holds_alternative<Holding>(phase_) || std::holds_alternative<AwaitingSecondTap>(phase_) ||
        std::holds_alternative<HandsFree>(phase_)) {
        phase_ = Idle{};
        return Action::cancel;
    }
    return Action::none;  // idle, or the finishing press is still down: that dictation is already ending
}

}  // namespace LorvanCore
