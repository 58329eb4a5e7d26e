#include <cstdlib>

#include "platform/input/EvdevKeyListener.h"
#include "platform/input/GlobalShortcutsPortal.h"
#include "platform/input/KeyListener.h"
#include "platform/input/XInputKeyListener.h"

namespace platform {

std::string KeyListener::unheardReason(std::uint32_t code) const {
    return reports(code) ? std::string() : sourceName() + " never reports it";
}

KeySource sessionKeySource(bool waylandSession, bool xAvailable, bool evdevAvailable, bool shortcutsAvailable) {
    if (waylandSession && shortcutsAvailable) return KeySource::globalShortcuts;
    if (waylandSession && evdevAvailable) return KeySource::evdev;
    if (xAvailable || !evdevAvailable) return KeySource::xInput;
    return KeySource::evdev;
}

namespace {
bool isWaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}
}  // namespace

KeySource sessionKeySource() {
    const bool waylandSession = isWaylandSession();
    // Checked lazily: opening an X connection is the dearer check and the answers before it may make it moot.
    const bool shortcutsAvailable = waylandSession && GlobalShortcutsKeyListener().isAvailable();
    const bool evdevAvailable = !shortcutsAvailable && EvdevKeyListener().isAvailable();
    const bool xAvailable =
        (waylandSession && (evdevAvailable || shortcutsAvailable)) ? false : XInputKeyListener().isAvailable();
    return sessionKeySource(waylandSession, xAvailable, evdevAvailable, shortcutsAvailable);
}

std::shared_ptr<KeyListener> makeSessionKeyListener() {
    switch (sessionKeySource()) {
        case KeySource::globalShortcuts:
            return std::make_shared<GlobalShortcutsKeyListener>();
        case KeySource::evdev:
            return std::make_shared<EvdevKeyListener>();
        case KeySource::xInput:
            break;
    }
    return std::make_shared<XInputKeyListener>();
}

KeyListening keyListening(KeySource source, bool waylandSession) {
    switch (source) {
        case KeySource::globalShortcuts:
            return {
                "your desktop's global shortcuts: the key is the one you give Miravo's push-to-talk shortcut in "
                "the desktop's keyboard settings",
                ""};
        case KeySource::evdev:
            return {"the keyboards under /dev/input, which the input group may read", ""};
        case KeySource::xInput:
            break;
    }
    if (!waylandSession) return {"X input", ""};
    return {"X input (XWayland)",
            "It hears the key only while a window of an X program is in front. To hear it in every window, add "
            "your user to the input group (sudo usermod -aG input $USER) and log in again; that group may read "
            "every key typed on this computer, passwords included."};
}

KeyListening sessionKeyListening() {
    return keyListening(sessionKeySource(), isWaylandSession());
}

}  // namespace platform
