#pragma once
#include <optional>
#include <string>

namespace platform {

// Whether a compositing manager runs on the X display's default screen: it owns the selection
// _NET_WM_CM_S<screen>. Without one, a window's transparent pixels show as black. Nothing when no X
// display answers. An empty display name is $DISPLAY.
std::optional<bool> compositorRunning(const std::string& display = "");

}  // namespace platform
