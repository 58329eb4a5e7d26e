#pragma once
#include <functional>
#include <optional>
#include <string>

namespace LorvanApp {

// Reads an environment variable; nothing when it is unset or empty.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// Whether an X display of that name accepts a connection.
using DisplayProbe = std::function<bool(const std::string& display)>;

// Whether Qt has a platform plugin for Wayland installed.
using WaylandSupport = std::function<bool()>;

std::optional<std::string> environmentVariable(const char* name);
bool canOpenXDisplay(const std::string& display);
bool qtSupportsWayland();

// Why the user interface cannot start here, in words for the terminal, or nothing when a display
// can be reached. Checked before Qt starts, whose own failure here aborts the process.
std::optional<std::string> missingDisplay(const EnvironmentLookup& environment = environmentVariable,
                                          const DisplayProbe& probe = canOpenXDisplay,
                                          const WaylandSupport& wayland = qtSupportsWayland);

// The Qt platform the windows open on, where it is not Qt's own choice: on a Wayland session with XWayland,
// X11 ("xcb"), for the dictation pill and the floating panels must neither take the keyboard focus nor be
// tiled, which a Wayland window of Qt 6.4 cannot promise (GNOME focuses it, sway tiles it) and an X
// window that is not managed does on every desktop; the text itself reaches Wayland windows through Wayland
// roads of its own. Nothing where the user named a platform (QT_QPA_PLATFORM) or no X display answers.
std::optional<std::string> windowPlatform(const EnvironmentLookup& environment = environmentVariable,
                                          const DisplayProbe& probe = canOpenXDisplay);

}  // namespace LorvanApp
