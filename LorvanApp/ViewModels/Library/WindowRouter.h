#pragma once
#include <optional>
#include <string>

#include "LorvanCore/Navigation/AppSection.h"
#include "platform/foundation/Signal.h"

namespace LorvanApp {

// Requests from outside the main window's pages: a section the window should show, and a stored
// meeting the library should open. Each holds only its latest value until its consumer takes it, so a
// consumer that comes on screen later still receives it. Made once by the composition root; main
// thread only.
class WindowRouter {
public:
    const std::optional<LorvanCore::AppSection>& requested() const { return requested_; }
    const std::optional<std::string>& meetingToOpen() const { return meetingToOpen_; }

    void request(LorvanCore::AppSection section) {
        requested_ = section;
        changed.emit();
    }
    void openMeeting(std::string id) {
        meetingToOpen_ = std::move(id);
        changed.emit();
    }
    // The consumers take what they act on; the value is gone afterwards.
    std::optional<LorvanCore::AppSection> takeRequested() { return std::exchange(requested_, std::nullopt); }
    std::optional<std::string> takeMeetingToOpen() { return std::exchange(meetingToOpen_, std::nullopt); }

    platform::Signal<> changed;

private:
    std::optional<LorvanCore::AppSection> requested_;
    std::optional<std::string> meetingToOpen_;
};

}  // namespace LorvanApp
