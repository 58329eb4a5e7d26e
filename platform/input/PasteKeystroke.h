#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // Down and up of the chord's keys, at once, in order. False when the keys could not be sent.
    virtual bool send(Chord chord) = 0;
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
// keys of the session's keyboard; the user's own keys are not held back meanwhile (X has nothing like
// suppressing local events for a moment).
class XTestPasteKeystroke final : public PasteKeystroke {
public:
    // An empty display name means $DISPLAY.
    explicit XTestPasteKeystroke(std::string display = "") : display_(std::move(display)) {}
    bool isAvailable() const override;
    bool send(Chord chord) override;
    std::string roadName() const override { return "XTest"; }

private:
    std::string display_;
};

// The road the session offers, chosen again at each isAvailable() (the calls after it take that road): an X
// window in front takes XTest; under Wayland otherwise the first road of the list that is available. With
// none, missing() names the setup that would give one.
class SessionKeystroke final : public PasteKeystroke {
public:
    SessionKeystroke(std::vector<std::shared_ptr<PasteKeystroke>> waylandRoads, std::shared_ptr<PasteKeystroke> x,
                     std::function<bool()> xWindowInFront, bool waylandSession, std::string missing);
    bool isAvailable() const override;
    bool send(Chord chord) override;
    bool typesText() const override;
    bool type(const std::string& text) override;
    std::string roadName() const override;
    std::string missing() const override;

private:
    std::shared_ptr<PasteKeystroke> choose() const;
    std::vector<std::shared_ptr<PasteKeystroke>> waylandRoads_;
    std::shared_ptr<PasteKeystroke> x_;
    std::function<bool()> xWindowInFront_;
    bool waylandSession_;
    std::string missing_;
    mutable std::shared_ptr<PasteKeystroke> chosen_;
};

// The setup that would give a Wayland session a road, by the desktop it names (XDG_CURRENT_DESKTOP).
std::string missingKeystrokeRoad(const std::string& currentDesktop);

// This session's roads: the desktop portal, the compositor's virtual keyboard, XTest for X windows.
// `xWindowInFront` tells whether an X window has the focus.
std::shared_ptr<PasteKeystroke> makeSessionKeystroke(std::function<bool()> xWindowInFront);

}  // namespace platform
