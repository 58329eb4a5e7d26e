#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/input/KeyListener.h"

namespace platform {

// Hears the push-to-talk key over any window of GNOME Shell (Wayland) through Miravo's extension of the shell
// (platform/input/gnome-shell), which GNOME's own key handling tells of the key's press, and its next input of
// the release or of a key typed with the key held (never which). Signals are taken only from the owner of
// org.gnome.Shell, sent to this connection alone; the shell lets the key go when the connection closes.
//
// Where the extension does not run (not installed, switched off, installed after the shell started) the road
// ends with the reason in GNOME's words; askDesktop() switches it on, or installs the user's copy, at the next
// start. Everything that waits for the shell runs on the listener's thread.
class ShellExtensionKeyListener final : public KeyListener {
public:
    ShellExtensionKeyListener();
    ~ShellExtensionKeyListener() override;

    // A GNOME session (XDG_CURRENT_DESKTOP names GNOME); whether the extension runs is asked at start.
    bool isAvailable() const override;
    void start(Handlers handlers) override;
    void stop() override;
    // The right-hand modifiers: what the extension lets a program watch.
    bool reports(std::uint32_t code) const override;
    // A right-hand modifier that GNOME uses for a shortcut of its own, as the extension finds it (a bounded
    // wait on the shell); a key it never reports.
    std::string unheardReason(std::uint32_t code) const override;
    std::string sourceName() const override { return "Miravo's GNOME Shell extension"; }
    void watchFor(std::uint32_t code) override { watched_ = code; }
    std::optional<KeySource> source() const override { return KeySource::shellExtension; }
    // The user asked for the extension: the next start switches it on first (or installs the user's copy).
    void askDesktop() override { switchOn_ = true; }

    // One start's state, shared with its thread, which may outlive the listener.
    struct Run;

private:
    std::atomic<std::uint32_t> watched_{keycode::rightAlt};
    std::atomic<bool> switchOn_{false};
    std::mutex mutex_;
    std::shared_ptr<Run> run_;
    // The last run started, stopped or not: the next one waits for it to let the key go.
    std::shared_ptr<Run> last_;
};

}  // namespace platform
