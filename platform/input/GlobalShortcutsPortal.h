#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/input/KeyListener.h"

namespace platform {

// Hears the push-to-talk key through the desktop portal's global shortcuts (KDE Plasma 5.27 on): a shortcut
// of ours that the desktop reports going down and up while any window has the focus, and no other key. It
// reports the shortcut as the watched key (watchFor), whichever key the user gave it in the desktop's
// settings: the desktop asks which when the shortcut is first bound, and modifier keys alone are not offered
// there. So Escape and typing while the key is held are not heard. The binding and the wait for the
// desktop's answer run on the listener's thread; a refusal comes as `lost`.
class GlobalShortcutsKeyListener final : public KeyListener {
public:
    GlobalShortcutsKeyListener() = default;
    ~GlobalShortcutsKeyListener() override;

    // The session bus has a portal whose global shortcuts interface answers.
    bool isAvailable() const override;
    void start(Handlers handlers) override;
    void stop() override;
    bool reports(std::uint32_t code) const override { return code == watched_.load(); }
    // The desktop binds a shortcut for whichever key is watched, and asks the user which key it is.
    std::string unheardReason(std::uint32_t) const override { return {}; }
    std::string sourceName() const override { return "the desktop portal's global shortcuts"; }
    void watchFor(std::uint32_t code) override { watched_ = code; }

    // The shortcut's id and what the desktop shows for it.
    static constexpr const char* shortcutID = "push-to-talk";
    static constexpr const char* description = "Hold to dictate (push-to-talk)";

private:
    void run(Handlers handlers);

    std::atomic<std::uint32_t> watched_{keycode::rightControl};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::thread thread_;
};

}  // namespace platform
