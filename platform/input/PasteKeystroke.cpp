#include "platform/input/PasteKeystroke.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <vector>

#include "platform/input/KeyListener.h"

namespace platform {

namespace {
using DisplayHandle = std::unique_ptr<Display, int (*)(Display*)>;

DisplayHandle open(const std::string& name) {
    return DisplayHandle(XOpenDisplay(name.empty() ? nullptr : name.c_str()), XCloseDisplay);
}

// The key that types the symbol in the current layout, else the physical key of that name on a US layout
// (a layout without Latin letters still pastes with the key labelled V).
KeyCode keyFor(Display* display, KeySym symbol, std::uint32_t fallbackInputCode) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 ? code : static_cast<KeyCode>(fallbackInputCode + 8);
}
}  // namespace

bool XTestPasteKeystroke::isAvailable() const {
    return static_cast<bool>(open(display_));
}

bool XTestPasteKeystroke::send(Chord chord) {
    auto display = open(display_);
    if (!display) return false;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return false;
    std::vector<KeyCode> keys;
    if (chord == Chord::shiftInsert) {
        keys = {keyFor(display.get(), XK_Shift_L, keycode::leftShift),
                keyFor(display.get(), XK_Insert, keycode::insert)};
    } else {
        keys.push_back(keyFor(display.get(), XK_Control_L, keycode::leftControl));
        if (chord == Chord::controlShiftV) keys.push_back(keyFor(display.get(), XK_Shift_L, keycode::leftShift));
        keys.push_back(keyFor(display.get(), XK_v, keycode::v));
    }
    bool sent = true;
    for (auto key : keys) sent = XTestFakeKeyEvent(display.get(), key, True, CurrentTime) && sent;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        sent = XTestFakeKeyEvent(display.get(), *it, False, CurrentTime) && sent;
    }
    XSync(display.get(), False);
    return sent;
}

}  // namespace platform
