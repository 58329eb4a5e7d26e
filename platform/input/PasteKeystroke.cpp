#include "platform/input/PasteKeystroke.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/input/KeyListener.h"

namespace platform {

namespace {
using DisplayHandle = std::unique_ptr<Display, int (*)(Display*)>;
// How long a keymap that lacks the chord's keys may take to change.
constexpr auto keymapWait = std::chrono::milliseconds(500);

DisplayHandle open(const std::string& name) {
    return DisplayHandle(XOpenDisplay(name.empty() ? nullptr : name.c_str()), XCloseDisplay);
}

// The key of the first of the symbols in the keymap X has now, read from it; nothing when it has none. Never
// a key code the keymap was not asked about: after a virtual keyboard typed, XWayland's keymap may be that
// keyboard's, in which the US code of Control types a comma.
std::optional<KeyCode> keyFor(Display* display, std::initializer_list<KeySym> symbols) {
    for (const KeySym symbol : symbols) {
        if (const KeyCode code = XKeysymToKeycode(display, symbol)) return code;
    }
    return std::nullopt;
}

// A layout without Latin letters pastes with the key at V's place, where its keymap has a letter there.
std::optional<KeyCode> keyForV(Display* display) {
    if (auto code = keyFor(display, {XK_v, XK_V})) return code;
    const auto code = static_cast<KeyCode>(keycode::v + 8);
    const KeySym there = XkbKeycodeToKeysym(display, code, 0, 0);
    if (there == NoSymbol || IsModifierKey(there) || IsFunctionKey(there) || IsMiscFunctionKey(there)) {
        return std::nullopt;
    }
    return code;
}

std::optional<std::vector<KeyCode>> chordKeys(Display* display, PasteKeystroke::Chord chord) {
    using Chord = PasteKeystroke::Chord;
    std::vector<std::optional<KeyCode>> keys;
    if (chord == Chord::shiftInsert) {
        keys = {keyFor(display, {XK_Shift_L, XK_Shift_R}), keyFor(display, {XK_Insert, XK_KP_Insert})};
    } else {
        keys.push_back(keyFor(display, {XK_Control_L, XK_Control_R}));
        if (chord == Chord::controlShiftV) keys.push_back(keyFor(display, {XK_Shift_L, XK_Shift_R}));
        keys.push_back(keyForV(display));
    }
    std::vector<KeyCode> codes;
    for (const auto& key : keys) {
        if (!key) return std::nullopt;
        codes.push_back(*key);
    }
    return codes;
}

// The keymap may be changing as we come: a compositor hands it on to XWayland, which tells its clients with
// MappingNotify. Waits that long for it, then reads the keymap again.
bool awaitKeymapChange(Display* display, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                return true;
            }
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        ::poll(&descriptor, 1, 20);
    }
    return false;
}
}  // namespace

bool XTestPasteKeystroke::isAvailable() const {
    // A display that answered once is taken to be there: asked at every dictation on the main thread, it is not
    // connected to each time. send() connects, and says so where it is gone.
    if (answered_) return true;
    answered_ = static_cast<bool>(open(display_));
    return answered_;
}

bool XTestPasteKeystroke::send(Chord chord) {
    auto display = open(display_);
    if (!display) return false;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return false;
    auto found = chordKeys(display.get(), chord);
    for (int changes = 0; !found && changes < 3 && awaitKeymapChange(display.get(), keymapWait); ++changes)
        found = chordKeys(display.get(), chord);
    if (!found) return false;
    const auto& keys = *found;
    bool sent = true;
    for (auto key : keys) sent = XTestFakeKeyEvent(display.get(), key, True, CurrentTime) && sent;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        sent = XTestFakeKeyEvent(display.get(), *it, False, CurrentTime) && sent;
    }
    XSync(display.get(), False);
    return sent;
}

}  // namespace platform
