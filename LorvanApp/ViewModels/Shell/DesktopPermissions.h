#pragma once
#include <string>

#include "platform/audio/AudioBackend.h"

namespace LorvanApp {

// What the permissions row of the keyboard says on this desktop, where the other platform asks for one
// accessibility permission: what hears the push-to-talk key and what pastes, and what the desktop will ask
// of the user for them (GNOME's remote desktop question at the first paste, KDE nothing, the input group).
struct DesktopPermissions {
    std::string title;
    std::string detail;

    // By the desktops XDG_CURRENT_DESKTOP names ("ubuntu:GNOME") and whether the session is Wayland's.
    static DesktopPermissions forDesktop(const std::string& currentDesktop, bool waylandSession);
    // This session's.
    static DesktopPermissions current();
};

// Whether push-to-talk can hear the keyboard in this session, in the words every place says it with: the
// tray's notice, the permissions rows, `Miravo --permissions` and the launch line. There is no permission to
// grant for it here; what stands in the way is the X server, the session, or the input group.
struct KeyboardFacts {
    std::string source;   // what hears the key ("X input"); empty where nothing can
    std::string problem;  // why nothing can, and what would let it, as sentences; empty where it can

    bool heard() const { return problem.empty(); }
    // "heard through X input", or the problem.
    std::string state() const;
    // From the listener's reason ("the X server has no input extension").
    static KeyboardFacts unheard(const std::string& reason, bool waylandSession);
    // This session's, asked of its listeners (opening an X connection: not for every frame).
    static KeyboardFacts current();
};

// What the microphone's check found, in the capture's words: "available", or why not ("No microphone is
// connected.").
std::string microphoneState(platform::MicrophoneAccess access);
// The keyboard and the microphone as the launch line and `Miravo --permissions` say them:
// "push-to-talk key: heard through X input; microphone: available".
std::string permissionFacts(const KeyboardFacts& keyboard, platform::MicrophoneAccess microphone);

}  // namespace LorvanApp
