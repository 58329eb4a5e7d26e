#pragma once
#include <string>

#include "inject/HotkeyMonitor.h"

namespace LorvanApp {

// What the windows say of the push-to-talk key in force: its name for the "Hold …" lines, what hears it, and,
// where the desktop's shortcut settings choose the key, where the user binds it there.
struct PushToTalkKeyTexts {
    PushToTalkKeyTexts() = delete;
    using KeyInForce = LorvanInject::HotkeyMonitor::KeyInForce;

    // The desktops this session names (XDG_CURRENT_DESKTOP, "ubuntu:GNOME").
    static std::string currentDesktop();
    // Where the desktop binds Miravo's push-to-talk shortcut, by the desktop XDG_CURRENT_DESKTOP names.
    static std::string bindingPlace(const std::string& currentDesktop);
    // What the settings say under the key picker.
    static std::string listening(const KeyInForce& key, bool waylandSession, const std::string& currentDesktop);
    // The detail of the Home tile and the setup's key line where no key is bound; empty where one is.
    static std::string missingKey(const KeyInForce& key, const std::string& currentDesktop);
    // The label of the button that asks the desktop for the shortcut; empty where there is none to ask.
    static std::string askLabel(const KeyInForce& key, bool canAsk);
    // Told once when the desktop's shortcut ended and another listener took over.
    static std::string desktopEnded(const std::string& reason, const KeyInForce& now, bool waylandSession);
};

}  // namespace LorvanApp
