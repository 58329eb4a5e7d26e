/*
 * Decides whether a window can open here, and on which Qt platform. missingDisplay returns words
 * for the terminal or nothing, windowPlatform returns "xcb" or nothing. Both take the environment
 * lookup and the display probe as arguments, with the plain functions at the top as the defaults.
 */
#include "LorvanApp/App/DisplayCheck.h"

#include <QDir>
#include <QLibraryInfo>
#include <X11/Xlib.h>

#include <cstdlib>

namespace LorvanApp {

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    // A copy, since a later change to the environment may invalidate what getenv returned.
    return std::string(value);
}

bool canOpenXDisplay(const std::string& display) {
    // A real connection attempt: a DISPLAY that names a server no longer running is set, yet fails
    // here.
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    XCloseDisplay(connection);
    return true;
}

bool qtSupportsWayland() {
    QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    // The prefix matches names such as libqwayland-generic.so; a missing folder lists nothing and
    // reads as no support.
    return !platforms.entryList({"libqwayland*"}, QDir::Files).isEmpty();
}

std::optional<std::string> missingDisplay(const EnvironmentLookup& environment, const DisplayProbe& probe,
                                          const WaylandSupport& wayland) {
    // A platform chosen by name (offscreen, vnc, ...) is the user's call; Qt reports its own problems.
    if (environment("QT_QPA_PLATFORM")) return std::nullopt;
    const bool waylandSession = environment("WAYLAND_DISPLAY").has_value();
    if (waylandSession && wayland()) return std::nullopt;
    // A Wayland session without the plugin still passes when an X display answers. A DISPLAY that
    // does not answer returns here, so the message after this block can say that it is unset.
    if (auto display = environment("DISPLAY")) {
        if (probe(*display)) return std::nullopt;
        return "Miravo: no display found: the X display \"" + *display +
               "\" named by DISPLAY does not accept a connection.\n"
               "Command-line jobs run without a display: see Miravo --help.\n";
    }
    if (waylandSession) {
        return std::string(
            "Miravo: no display found: WAYLAND_DISPLAY is set, but Qt's Wayland support is not installed "
            "and DISPLAY is unset.\n"
            "Install Qt's Wayland platform plugin, or run Miravo through XWayland; command-line jobs run "
            "without a display: see Miravo --help.\n");
    }
    return std::string(
        "Miravo: no display found: neither DISPLAY nor WAYLAND_DISPLAY is set, so the window has "
        "nowhere to open.\n"
        "Start Miravo from a desktop session; command-line jobs run without a display: see Miravo --help.\n");
}

std::optional<std::string> windowPlatform(const EnvironmentLookup& environment, const DisplayProbe& probe) {
    if (environment("QT_QPA_PLATFORM") || !environment("WAYLAND_DISPLAY")) return std::nullopt;
    const auto display = environment("DISPLAY");
    if (!display || !probe(*display)) return std::nullopt;
    // WAYLAND_DISPLAY=wayland-0 with an answering DISPLAY=:0 ends here; without the first, Qt
    // chooses for itself.
    return std::string("xcb");
}

}  // namespace LorvanApp
