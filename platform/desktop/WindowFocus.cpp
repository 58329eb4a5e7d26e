/*
 * Picks the focus source from the session's environment variables, trying sway's socket before KDE
 * and giving null without a Wayland display.
 */
#include "platform/desktop/WindowFocus.h"

#include <cstdlib>

#include "platform/desktop/KWinWindowFocus.h"
#include "platform/desktop/SwayIpc.h"
#include "platform/desktop/SwayWindowFocus.h"

namespace platform {

std::shared_ptr<WindowFocus> WindowFocus::forSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland) return nullptr;
    if (const auto sway = SwayIpc::sessionSocket(); !sway.empty()) return std::make_shared<SwayWindowFocus>(sway);
    // XDG_CURRENT_DESKTOP is a colon-separated list ("KDE").
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // Colons at both ends make whole entries match: "KDE" is found, "X-KDE" is not.
    if (desktop && (":" + std::string(desktop) + ":").find(":KDE:") != std::string::npos)
        return std::make_shared<KWinWindowFocus>();
    return nullptr;
}

}  // namespace platform
