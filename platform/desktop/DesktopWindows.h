#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A top-level window as an EWMH window manager lists it, in root coordinates.
struct DesktopWindow {
    std::uint64_t window = 0;
    std::optional<std::int32_t> pid;  // _NET_WM_PID, when the client sets it
    // 0 for normal windows; docks, desktops, notifications and always-on-top windows sit above (1).
    int layer = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool fullScreen = false;  // _NET_WM_STATE_FULLSCREEN
    // _NET_WM_NAME, else WM_NAME; empty when the window has neither.
    std::string title;
    // WM_CLASS: the instance ("crx_abc…" for a browser's web application) and the class ("Firefox").
    std::string instanceName;
    std::string className;
    bool isDesktop = false;  // _NET_WM_WINDOW_TYPE_DESKTOP: the desktop's background, no application window
    bool operator==(const DesktopWindow&) const = default;
};

// Requests to the window manager about windows, through EWMH. Each call opens its own connection to
// the display (empty: $DISPLAY) and does nothing, or answers nothing, when none answers. A request has
// been carried out by the server when its call returns.
struct DesktopWindows {
    DesktopWindows() = delete;

    // The visible managed windows, bottom to top; nothing without a display or window manager list.
    static std::optional<std::vector<DesktopWindow>> list(const std::string& display = "");
    // Asks the window manager to raise and focus the window (_NET_ACTIVE_WINDOW, as an application
    // asking for its own window).
    static bool requestActivation(std::uint64_t window, const std::string& display = "");
    // Asks the window's client to close it, as the window manager's close button does (WM_DELETE_WINDOW):
    // the client decides what closing means.
    static bool requestClose(std::uint64_t window, const std::string& display = "");
    // Whether the window stays out of the taskbar and pager (_NET_WM_STATE_SKIP_TASKBAR and
    // _SKIP_PAGER): set on a window that is not shown yet, asked of the window manager once it is.
    static bool setSkipTaskbar(std::uint64_t window, bool skip, const std::string& display = "");
    // Puts a window that is not shown yet on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF and
    // _NET_WM_STATE_STICKY), above other windows and out of the taskbar: a floating panel.
    static bool setFloatingPanel(std::uint64_t window, const std::string& display = "");
    // Whether the window carries _NET_WM_STATE_SKIP_TASKBAR now.
    static std::optional<bool> skipsTaskbar(std::uint64_t window, const std::string& display = "");
};

}  // namespace platform
