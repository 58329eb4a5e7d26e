#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/Controllers/Shell/AppDelegate.h"

namespace LorvanApp {

// One of the application's own windows as the taskbar rule sees it.
struct AppWindowInfo {
    std::string title;
    // A floating panel (the dictation panel, the tray's window): never a workspace window.
    bool isPanel = false;
    // The tray window's type name; one containing "MenuBarExtra" is never a workspace window.
    std::string className;
    bool isVisible = false;
    bool isMinimized = false;
    bool operator==(const AppWindowInfo&) const = default;
};

// The taskbar rule: the application shows in the taskbar while its main window or its settings
// window is open, and leaves it, when the user asked for that, once the last of them closed. Here
// "accessory" is the skip-taskbar hint on each of our windows; "regular" clears it.
struct DockRule {
    DockRule() = delete;

    static bool isWorkspaceWindow(const AppWindowInfo& window);
    // Accessory when `hideDockIcon` is on and no window of the list is an open workspace window.
    static ActivationPolicy evaluate(bool hideDockIcon, const std::vector<AppWindowInfo>& windows);
    // The same over all windows but the one closing; nothing when the closing one is not a workspace
    // window (other windows closing change nothing).
    static std::optional<ActivationPolicy> onWindowWillClose(bool hideDockIcon, const std::vector<AppWindowInfo>& all,
                                                             std::size_t closing);
    // A workspace window became active: regular, unless another application's window fills a screen
    // (then nothing changes).
    static std::optional<ActivationPolicy> onWindowDidBecomeKey(const AppWindowInfo& window, bool otherAppIsFullScreen);
};

}  // namespace LorvanApp
