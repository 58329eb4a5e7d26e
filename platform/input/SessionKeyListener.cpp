#include <cstdlib>

#include "platform/input/EvdevKeyListener.h"
#include "platform/input/KeyListener.h"
#include "platform/input/XInputKeyListener.h"

namespace platform {

KeySource sessionKeySource(bool waylandSession, bool xAvailable, bool evdevAvailable) {
    if (waylandSession && evdevAvailable) return KeySource::evdev;
    if (xAvailable || !evdevAvailable) return KeySource::xInput;
    return KeySource::evdev;
}

std::shared_ptr<KeyListener> makeSessionKeyListener() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    auto x = std::make_shared<XInputKeyListener>();
    auto evdev = std::make_shared<EvdevKeyListener>();
    const bool waylandSession = wayland && *wayland;
    // Checked lazily: opening an X connection is the dearer check and the answer may make it moot.
    const bool evdevAvailable = evdev->isAvailable();
    const bool xAvailable = (waylandSession && evdevAvailable) ? false : x->isAvailable();
    if (sessionKeySource(waylandSession, xAvailable, evdevAvailable) == KeySource::evdev) return evdev;
    return x;
}

}  // namespace platform
