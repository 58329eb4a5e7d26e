#pragma once
#include <string>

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

}  // namespace LorvanApp
