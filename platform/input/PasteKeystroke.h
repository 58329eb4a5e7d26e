#pragma once
#include <atomic>
#include <string>

namespace platform {

// Sends the paste shortcut to whatever window has the keyboard focus, as if the user typed it.
class PasteKeystroke {
public:
    // Terminal emulators paste with Shift added (their Ctrl+V is a control character); X terminals paste
    // the primary selection with Shift+Insert.
    enum class Chord { controlV, controlShiftV, shiftInsert };

    virtual ~PasteKeystroke() = default;
    // Whether keys can be sent at all here (an X display answers).
    virtual bool isAvailable() const = 0;
    // Down and up of the chord's keys, at once, in order. False when the keys could not be sent. It and type()
    // may block (a road may first wait for the user to allow it): they are called off the main thread, after
    // the isAvailable() that chose the road.
    virtual bool send(Chord chord) = 0;
    // Readies the road for the keys: a road that must first ask the desktop's consent asks now (it may wait
    // minutes for the answer), so that what has to happen just before the keys can happen after it. False when
    // the road cannot send. Called off the main thread, after the isAvailable() that chose the road.
    virtual bool ready() { return true; }
    // Whether this road types text itself (it brings a keymap of its own), so the clipboard is not needed.
    virtual bool typesText() const { return false; }
    // Types the UTF-8 text into the focused window. False when it could not.
    virtual bool type(const std::string& text) {
        (void)text;
        return false;
    }
    // What keys are sent through, for the log and the settings ("XTest").
    virtual std::string roadName() const = 0;
    // Where no road exists: the one setup that would give one, as a sentence. Empty when a road exists.
    virtual std::string missing() const { return {}; }
};

// Through the XTest extension, on a connection of its own for each paste. The keys go out as typed
// keys of the session's keyboard, each looked up in the keymap X has then; a keymap without them is given a
// moment to change (a compositor hands XWayland a new one), else nothing is sent. The user's own keys are not
// held back meanwhile (X has nothing like suppressing local events for a moment).
class XTestPasteKeystroke final : public PasteKeystroke {
public:
    // An empty display name means $DISPLAY.
    explicit XTestPasteKeystroke(std::string display = "") : display_(std::move(display)) {}
    bool isAvailable() const override;
    bool send(Chord chord) override;
    std::string roadName() const override { return "XTest"; }

private:
    std::string display_;
    mutable std::atomic<bool> answered_{false};
};

}  // namespace platform
