#pragma once
#include <optional>
#include <string>

struct xcb_connection_t;

namespace platform {

// Whether a compositing manager runs on the X display's default screen: it owns the selection
// _NET_WM_CM_S<screen>. Without one, a window's transparent pixels show as black. Nothing when no X
// display answers. An empty display name is $DISPLAY.
std::optional<bool> compositorRunning(const std::string& display = "");
// The same over a connection already open (a toolkit's own) to $DISPLAY.
std::optional<bool> compositorRunning(xcb_connection_t* connection);

}  // namespace platform
