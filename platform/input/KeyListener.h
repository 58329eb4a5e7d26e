#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace platform {

// Key codes as the Linux input layer numbers them (linux/input-event-codes.h). X reports the same
// keys as these codes plus 8, so both listeners speak one set of numbers.
namespace keycode {
constexpr std::uint32_t escape = 1;
constexpr std::uint32_t leftControl = 29;
constexpr std::uint32_t leftShift = 42;
constexpr std::uint32_t v = 47;
constexpr std::uint32_t rightShift = 54;
constexpr std::uint32_t leftAlt = 56;
constexpr std::uint32_t capsLock = 58;
constexpr std::uint32_t rightControl = 97;
constexpr std::uint32_t rightAlt = 100;
constexpr std::uint32_t insert = 110;
constexpr std::uint32_t leftMeta = 125;
constexpr std::uint32_t rightMeta = 126;
constexpr std::uint32_t fn = 464;
}  // namespace keycode

// One physical key going down or up, anywhere in the session.
struct KeyEvent {
    enum class Kind { press, release };
    Kind kind = Kind::press;
    std::uint32_t code = 0;
    // The source marked the press as a repeat of a key that is still down.
    bool isRepeat = false;
    bool operator==(const KeyEvent&) const = default;
};

// Why a listener could not start.
class KeyListenerError : public std::runtime_error {
public:
    enum class Kind {
        // Nothing to listen to: no X display with the input extension, no readable keyboard device.
        unavailable,
        // The source was there but refused the listener.
        failed,
    };
    KeyListenerError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

enum class KeySource { xInput, evdev, globalShortcuts, swayBindings, shellExtension };

// Listens to every key of the session without taking any: other applications still receive each key.
// Handlers run on the listener's own thread, one at a time and in the order the keys happened; they must
// be short and hand their work on.
class KeyListener {
public:
    struct Handlers {
        std::function<void(const KeyEvent&)> event;
        // The source went away (the X connection closed, the device vanished). Called at most once per
        // start(); no event follows it. The listener is stopped; start() may be tried again.
        std::function<void(const std::string& reason)> lost;
        // The source ended for good: the desktop refused its shortcut or closed its session, or the session
        // has no such source. Starting it again would ask the desktop again, which is the user's to want.
        // `offered` is false where the session never had the source, so there is nothing to tell the user.
        // Called at most once per start(), instead of `lost`; no event follows it.
        std::function<void(const std::string& reason, bool offered)> ended;
        // What the source hears changed: the desktop bound the key, or the user chose another there.
        std::function<void()> changed;
    };

    virtual ~KeyListener() = default;
    // Whether start() could succeed now, checked without listening.
    virtual bool isAvailable() const = 0;
    // Why start() could not succeed now, as the end of a sentence for the user ("the X server has no input
    // extension"); empty when it could. Checked without listening.
    virtual std::string unavailableReason() const {
        return isAvailable() ? std::string() : sourceName() + " cannot listen in this session";
    }
    // Throws KeyListenerError. Starting a started listener restarts it.
    virtual void start(Handlers handlers) = 0;
    // Once it returns no handler runs any more. Safe when not started.
    virtual void stop() = 0;
    // Whether this source can report the key at all (X has no key codes past 255, so no Fn key).
    virtual bool reports(std::uint32_t code) const = 0;
    // Why this source never hears the key, as the end of a sentence for the user ("X input never reports
    // it"); empty when it can. The one answer the push-to-talk key picker and the monitor go by: a key with
    // a reason is not offered, and is not armed. A source with rules of its own (which keys the desktop
    // lets a shortcut have) says them here. Asked on the owner's thread, never while listening is timed.
    virtual std::string unheardReason(std::uint32_t code) const;
    // Short name of the source for the log and the settings ("X input", "evdev").
    virtual std::string sourceName() const = 0;
    // The key the owner listens for, told before start(). A source that hears only the shortcuts it binds
    // (the desktop portal's) reports the desktop's shortcut as this key; the others hear every key anyway.
    virtual void watchFor(std::uint32_t code) { (void)code; }
    // Which of the session's sources this is; nothing for one of no kind the settings name.
    virtual std::optional<KeySource> source() const { return std::nullopt; }

    // Where the desktop chooses the key (its global shortcuts), not the owner: watchFor() only names the
    // code the desktop's shortcut is reported as.
    virtual bool desktopChoosesKey() const { return false; }
    // The key the desktop bound, as it names it ("Pause", "Meta+Space"): empty while it has bound none,
    // nothing until it has said. Nothing for a source that hears the keys themselves. Any thread.
    virtual std::optional<std::string> boundKey() const { return std::nullopt; }
    // The user asked to choose the key where the desktop chooses it: the desktop shows where (its settings or
    // its own question). Only while started; returns at once.
    virtual void askDesktop() {}
};


// Which source hears the whole session's keyboard. Under Wayland the X server (XWayland) only sees keys
// while one of its own windows is in front, so the desktop portal's global shortcuts come first there, then
// the evdev keyboards when they can be read; elsewhere X input comes first. With none, X input, whose
// start() says what is missing.
KeySource sessionKeySource(bool waylandSession, bool xAvailable, bool evdevAvailable, bool shortcutsAvailable = false);

// This session's listeners: under Wayland the desktop portal's global shortcuts, with the evdev keyboards
// (where readable) or X input to take over where the desktop has none or ends them; elsewhere the source
// sessionKeySource() names, alone. Made without waiting for the desktop portal: the portal's listener asks it
// on its own thread.
struct SessionKeyListeners {
    std::shared_ptr<KeyListener> primary;
    std::shared_ptr<KeyListener> fallback;
};
SessionKeyListeners makeSessionKeyListeners();

// What the settings say of the source: what hears the key, and, where it cannot hear it while another
// program's window is in front, the one setup that would.
struct KeyListening {
    std::string source;
    std::string advice;
};
KeyListening keyListening(KeySource source, bool waylandSession);
// Whether this is a Wayland session (WAYLAND_DISPLAY set).
bool isWaylandSession();

}  // namespace platform
