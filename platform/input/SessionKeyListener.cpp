#include <cstdlib>

#include "platform/input/EvdevKeyListener.h"
#include "platform/input/GlobalShortcutsPortal.h"
#include "platform/input/KeyListener.h"
#include "platform/input/XInputKeyListener.h"

namespace platform {

KeySource sessionKeySource(bool waylandSession, bool xAvailable, bool evdevAvailable, bool shortcutsAvailable) {
    if (waylandSession && shortcutsAvailable) return KeySource::globalShortcuts;
    if (waylandSession && evdevAvailable) return KeySource::evdev;
    if (xAvailable || !evdevAvailable) return KeySource::xInput;
    return KeySource::evdev;
}

std::shared_ptr<KeyListener> makeSessionKeyListener() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    auto x = std::make_shared<XInputKeyListener>();
    auto evdev = std::make_shared<EvdevKeyListener>();
    const bool waylandSession = wayland && *wayland;
    auto shortcuts = std::make_shared<GlobalShortcutsKeyListener>();
    // Checked lazily: opening an X connection is the dearer check and the answers before it may make it moot.
    const bool shortcutsAvailable = waylandSession && shortcuts->isAvailable();
    const bool evdevAvailable = !shortcutsAvailable && evdev->isAvailable();
    const bool xAvailable = (waylandSession && (evdevAvailable || shortcutsAvailable)) ? false : x->isAvailable();
    switch (sessionKeySource(waylandSession, xAvailable, evdevAvailable, shortcutsAvailable)) {
        case KeySource::globalShortcuts:
            return shortcuts;
        case KeySource::evdev:
            return evdev;
        case KeySource::xInput:
            break;
    }
    return x;
}

}  // namespace platform
