/*
 * Looks through the session's windows for another application's full-screen one, by its state or
 * by comparing rectangles.
 */
#include "LorvanApp/Controllers/Shell/FullScreenTest.h"

#include <cmath>

namespace LorvanApp {

bool FullScreenTest::covers(const ScreenRect& window, const ScreenRect& screen) {
    // A difference of exactly 1 already fails: on a 1920 wide screen 1919.5 matches and 1919 does
    // not.
    return std::abs(window.x - screen.x) < 1 && std::abs(window.y - screen.y) < 1 &&
           std::abs(window.width - screen.width) < 1 && std::abs(window.height - screen.height) < 1;
}

bool FullScreenTest::otherAppIsFullScreen(const std::vector<SessionWindow>& windows,
                                          const std::vector<ScreenRect>& screens, std::int32_t ownPid) {
    if (screens.empty()) return false;
    for (const auto& window : windows) {
        // A window without a layer is skipped too, as an empty optional differs from 0.
        if (window.layer != 0 || !window.bounds) continue;
        if (window.ownerPid && *window.ownerPid == ownPid) continue;
        if (window.fullScreenState) return true;
        for (const auto& screen : screens) {
            if (covers(*window.bounds, screen)) return true;
        }
    }
    return false;
}

}  // namespace LorvanApp
