#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The window in front as the window manager announces it: its X window id, the owning process and the
// class hint applications are known by.
struct ActiveWindow {
    std::uint64_t window = 0;
    // _NET_WM_PID; absent when the client does not set it.
    std::optional<std::int32_t> pid;
    // WM_CLASS: the instance ("navigator") and the class ("Firefox"); empty when unset.
    std::string instanceName;
    std::string className;
    bool operator==(const ActiveWindow&) const = default;

    // Reads _NET_ACTIVE_WINDOW of an EWMH window manager. Nothing when no X display answers, no window
    // manager publishes the active window, or no window is active. An empty display name is $DISPLAY.
    static std::optional<ActiveWindow> read(const std::string& display = "");
};

}  // namespace platform
