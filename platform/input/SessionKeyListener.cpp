#include <cstdlib>

#include "platform/input/EvdevKeyListener.h"
#include "platform/input/GlobalShortcutsPortal.h"
#include "platform/input/KeyListener.h"
#include "platform/input/ShellExtensionKeyListener.h"
#include "platform/input/SwayBindingKeyListener.h"
#include "platform/input/XInputKeyListener.h"

namespace platform {

std::string KeyListener::unheardReason(std::uint32_t code) const {
    // A source whose desktop binds the key reports only what it bound: no key is unheard there.
    if (desktopChoosesKey()) return {};
    return reports(code) ? std::string() : sourceName() + " never reports it";
}

KeySource sessionKeySource(bool waylandSession, bool xAvailable, bool evdevAvailable, bool shortcutsAvailable) {
    if (waylandSession && shortcutsAvailable) return KeySource::globalShortcuts;
    if (waylandSession && evdevAvailable) return KeySource::evdev;
    if (xAvailable || !evdevAvailable) return KeySource::xInput;
    return KeySource::evdev;
}

bool isWaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

SessionKeyListeners makeSessionKeyListeners() {
    const bool evdevAvailable = EvdevKeyListener().isAvailable();
    std::shared_ptr<KeyListener> evdevOrX;
    if (isWaylandSession()) {
        if (evdevAvailable) evdevOrX = std::make_shared<EvdevKeyListener>();
        else evdevOrX = std::make_shared<XInputKeyListener>();
        // sway and GNOME Shell hear the key over every window through a road of their own. A user who reads
        // the keyboards already (the input group) keeps that road, which hears Escape too.
        std::shared_ptr<KeyListener> desktop;
        if (auto sway = std::make_shared<SwayBindingKeyListener>(); sway->isAvailable()) desktop = sway;
        else if (auto shell = std::make_shared<ShellExtensionKeyListener>(); shell->isAvailable()) desktop = shell;
        if (desktop) return evdevAvailable ? SessionKeyListeners{evdevOrX, nullptr} : SessionKeyListeners{desktop, evdevOrX};
        return {std::make_shared<GlobalShortcutsKeyListener>(), evdevOrX};
    }
    // Checked lazily: opening an X connection is the dearer check.
    const bool xAvailable = !evdevAvailable || XInputKeyListener().isAvailable();
    if (sessionKeySource(false, xAvailable, evdevAvailable) == KeySource::evdev)
        return {std::make_shared<EvdevKeyListener>(), nullptr};
    return {std::make_shared<XInputKeyListener>(), nullptr};
}

KeyListening keyListening(KeySource source, bool waylandSession) {
    switch (source) {
        case KeySource::globalShortcuts:
            return {"your desktop's shortcuts", ""};
        case KeySource::evdev:
            return {"the keyboards under /dev/input, which the input group may read", ""};
        case KeySource::swayBindings:
            return {"sway's key bindings", ""};
        case KeySource::shellExtension:
            return {"Miravo's GNOME Shell extension", ""};
        case KeySource::xInput:
            break;
    }
    if (!waylandSession) return {"X input", ""};
    return {"X input (XWayland)",
            "It hears the key only while a window of an X program is in front. To hear it in every window, add "
            "your user to the input group (sudo usermod -aG input $USER) and log in again; that group may read "
            "every key typed on this computer, passwords included."};
}

}  // namespace platform
