#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace LorvanApp {

struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// A top-level window of the session as the window manager lists it.
struct SessionWindow {
    // Windows stacked above normal ones (docks, panels, notifications) are not on layer 0.
    std::optional<int> layer;
    std::optional<std::int32_t> ownerPid;
    std::optional<ScreenRect> bounds;
    // The window manager marked it full screen (_NET_WM_STATE_FULLSCREEN).
    bool fullScreenState = false;
};

// Whether a window of another application covers a whole screen, so bringing ours forward must not
// change how the application shows in the taskbar. Screens and bounds share the X root's top-left
// origin, so no flip is needed here.
struct FullScreenTest {
    FullScreenTest() = delete;

    // True at the first window on layer 0, not owned by `ownPid` (a window without an owner still
    // counts), whose bounds are within 1 pixel of some screen in origin and size, or that the window
    // manager marks full screen.
    static bool otherAppIsFullScreen(const std::vector<SessionWindow>& windows, const std::vector<ScreenRect>& screens,
                                     std::int32_t ownPid);
    static bool covers(const ScreenRect& window, const ScreenRect& screen);
};

}  // namespace LorvanApp
