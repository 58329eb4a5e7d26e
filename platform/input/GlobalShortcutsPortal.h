#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/input/KeyListener.h"
#include "platform/input/PortalOffer.h"

namespace platform {

// Hears the push-to-talk key through the desktop portal's global shortcuts (KDE Plasma 5.27 on): a shortcut
// of ours that the desktop reports going down and up while any window has the focus, and no other key. It
// reports the shortcut as the watched key (watchFor), whichever key the user gave it in the desktop's
// settings, so Escape and typing while the key is held are not heard.
//
// The session is asked for under the same token at every start, so the desktop keeps the key the user gave
// it (KDE names its shortcut group after the token). The shortcut goes with CreateSession, where KDE 5.27
// reads it; a portal that binds only at BindShortcuts is asked there, once: one that already lists the
// shortcut is not asked again. None of the right-hand modifiers is proposed as the key: KDE binds the key
// of either hand for them, so every Ctrl+C would start a dictation, and Super alone it never reports.
//
// Everything that waits for the portal runs on the listener's thread; stop() returns at once and leaves the
// thread to end. A refusal, a closed session or a portal that does not answer end the road (`ended`).
class GlobalShortcutsKeyListener final : public KeyListener {
public:
    // `offer`: whether the session's portal has global shortcuts (the answer this process keeps).
    explicit GlobalShortcutsKeyListener(
        portal::InterfaceOffer offer = portal::InterfaceOffer::kept("org.freedesktop.portal.GlobalShortcuts"));
    ~GlobalShortcutsKeyListener() override;

    // The portal has answered that it has global shortcuts; never waits for it.
    bool isAvailable() const override;
    void start(Handlers handlers) override;
    void stop() override;
    // No key of its own: what the desktop bound is reported as the watched key.
    bool reports(std::uint32_t) const override { return false; }
    // The desktop binds the shortcut and asks the user which key it is: nothing is unheard.
    std::string unheardReason(std::uint32_t) const override { return {}; }
    std::string sourceName() const override { return "the desktop portal's global shortcuts"; }
    void watchFor(std::uint32_t code) override { watched_ = code; }
    std::optional<KeySource> source() const override { return KeySource::globalShortcuts; }
    bool desktopChoosesKey() const override { return true; }
    std::optional<std::string> boundKey() const override;
    // BindShortcuts on the live session: KDE 5.27 opens its shortcut settings at our group, other desktops
    // ask which key.
    void askDesktop() override;

    // The shortcut's id, what the desktop shows for it, and the session's token (KDE's group name).
    static constexpr const char* shortcutID = "push-to-talk";
    static constexpr const char* description = "Hold to dictate (push-to-talk)";
    static constexpr const char* sessionToken = "Miravo";

    // One start's state, shared with its thread, which may outlive the listener.
    struct Run;
    // The key the desktop bound, kept across starts.
    struct Binding;

private:
    portal::InterfaceOffer offer_;
    std::atomic<std::uint32_t> watched_{keycode::rightControl};
    std::shared_ptr<Binding> binding_;
    std::mutex mutex_;
    std::shared_ptr<Run> run_;
};

}  // namespace platform
