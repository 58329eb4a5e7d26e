/*
 * Decides the taskbar policy from plain window descriptions, without touching a window. The two
 * event functions return nothing when the policy should stay as it is, and the closing one reuses
 * evaluate on the windows that remain.
 */
#include "LorvanApp/Controllers/Shell/DockRule.h"

#include "LorvanCore/Services/AppIdentity.h"

namespace LorvanApp {

bool DockRule::isWorkspaceWindow(const AppWindowInfo& window) {
    if (window.isPanel || window.className.find("MenuBarExtra") != std::string::npos) return false;
    return window.title == LorvanCore::AppIdentity::name || window.title == "Settings";
}

ActivationPolicy DockRule::evaluate(bool hideDockIcon, const std::vector<AppWindowInfo>& windows) {
    if (!hideDockIcon) return ActivationPolicy::regular;
    for (const auto& window : windows) {
        // A minimized window still counts as open, even when it is not visible.
        if (isWorkspaceWindow(window) && (window.isVisible || window.isMinimized)) return ActivationPolicy::regular;
    }
    return ActivationPolicy::accessory;
}

std::optional<ActivationPolicy> DockRule::onWindowWillClose(bool hideDockIcon, const std::vector<AppWindowInfo>& all,
                                                            std::size_t closing) {
    if (closing >= all.size() || !isWorkspaceWindow(all[closing])) return std::nullopt;
    std::vector<AppWindowInfo> rest;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Left out by index, since the closing window may still be listed as visible and an equal
        // entry must stay. Closing Settings beside a visible main window gives regular.
        if (i != closing) rest.push_back(all[i]);
    }
    return evaluate(hideDockIcon, rest);
}

std::optional<ActivationPolicy> DockRule::onWindowDidBecomeKey(const AppWindowInfo& window, bool otherAppIsFullScreen) {
    if (!isWorkspaceWindow(window) || otherAppIsFullScreen) return std::nullopt;
    return ActivationPolicy::regular;
}

}  // namespace LorvanApp
