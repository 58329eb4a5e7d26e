#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/input/KeyListener.h"

namespace platform {

// Hears the push-to-talk key through sway's own key bindings (sway and the wlroots compositors that speak its
// IPC): a press binding and a release binding of the key alone, set through the compositor's control socket
// at start and taken away at stop, whose runs sway reports on that socket. No program runs per key, no input
// device is read, and nothing but the key's own bindings reaches us: sway swallows the key's own press and
// release (the window in front still sees the modifier held) and no other key.
//
// sway drops the release binding when another key is typed, or another modifier pressed, with the key held
// (AltGr+Q for "@"). So while the key is held, the release of any printable or modifier key with the key's
// modifier held is bound too (release bindings leave the key to the window): its run is reported as typing
// (no key named), and the key as released, since sway will not say so; those bindings are taken away at the
// release. A press while the key is still down ends the hold first, whatever was missed.
//
// Only the compositor's socket is believed: the socket's peer must be the process that serves this session's
// Wayland display, as the kernel says. A binding the user's configuration has for the key alone is not
// replaced (the key is unheard, with the binding named); what another program binds over ours ends the road.
// What is bound is written down under $XDG_RUNTIME_DIR, so a start after a crash takes away what the dead copy
// left in the same compositor.
class SwayBindingKeyListener final : public KeyListener {
public:
    // `socket`: the compositor's control socket ($SWAYSOCK); `record`: where what is bound is written down
    // ($XDG_RUNTIME_DIR/Miravo/sway-bindings.json).
    explicit SwayBindingKeyListener(std::string socket = defaultSocket(), std::filesystem::path record = defaultRecord());
    ~SwayBindingKeyListener() override;

    static std::string defaultSocket();
    static std::filesystem::path defaultRecord();

    // The session names a control socket that exists.
    bool isAvailable() const override;
    // Binds on the listener's own thread; a refusal, a socket that is not the compositor's or a binding taken
    // by another program ends the road (`ended`); the compositor gone is `lost`.
    void start(Handlers handlers) override;
    // Takes the bindings away before it returns (a bounded wait on the compositor).
    void stop() override;
    bool reports(std::uint32_t code) const override { return code > 0 && code < 0x10000; }
    // The user's own binding of the key alone, read from sway's configuration: "sway binds it already
    // (bindsym Alt_R exec foo)".
    std::string unheardReason(std::uint32_t code) const override;
    std::string sourceName() const override { return "sway's key bindings"; }
    void watchFor(std::uint32_t code) override { watched_ = code; }
    std::optional<KeySource> source() const override { return KeySource::swayBindings; }

    // What the bindings run: nothing, under names that say whose they are.
    static constexpr const char* pressCommand = "nop miravo-push-to-talk press";
    static constexpr const char* releaseCommand = "nop miravo-push-to-talk release";
    static constexpr const char* typingCommand = "nop miravo-push-to-talk typing";

    // One start's state, shared with its thread, which may outlive the listener.
    struct Run;

private:
    std::string socket_;
    std::filesystem::path record_;
    std::atomic<std::uint32_t> watched_{keycode::rightAlt};
    std::mutex mutex_;
    std::shared_ptr<Run> run_;
};

}  // namespace platform
