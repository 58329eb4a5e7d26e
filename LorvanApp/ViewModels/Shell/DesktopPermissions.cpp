/*
 * Chooses the text that tells a user what push-to-talk and pasting need on this desktop, and words
 * the results of the keyboard and microphone checks. forDesktop() decides from its two arguments
 * alone by a chain of early returns in which order matters; the current() functions feed it and
 * KeyboardFacts with the facts of the running session. The keyboard's state is carried as a source
 * or a problem, and an empty problem is what counts as heard.
 */
#include "LorvanApp/ViewModels/Shell/DesktopPermissions.h"

#include <array>
#include <string_view>

#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "inject/HotkeyMonitor.h"
#include "platform/input/KeyListener.h"

namespace LorvanApp {

namespace {

// Compares whole entries of the colon-separated list by putting a colon at both ends:
// "ubuntu:GNOME" becomes ":ubuntu:GNOME:" and contains ":GNOME:", while "GNOME-Classic" alone does
// not match. Case matters, and an empty list matches no desktop.
bool names(const std::string& currentDesktop, std::string_view desktop) {
    return (":" + currentDesktop + ":").find(":" + std::string(desktop) + ":") != std::string::npos;
}

// The compositors that type for a client through their virtual keyboard.
bool typesForUs(const std::string& currentDesktop) {
    constexpr std::array<std::string_view, 6> wlroots{"sway", "labwc", "wlroots", "river", "Hyprland", "wayfire"};
    for (auto name : wlroots)
        if (names(currentDesktop, name)) return true;
    return false;
}

constexpr const char* inputGroup =
    "The push-to-talk key is heard over other programs' windows only with your user in the input group (sudo "
    "usermod -aG input $USER, then log in again), which may read every key typed; otherwise only while an X "
    "program's window is in front.";

}  // namespace

DesktopPermissions DesktopPermissions::forDesktop(const std::string& currentDesktop, bool waylandSession) {
    const std::string title = "Push-to-talk and pasting";
    // The session type is tested first, so under X11 the desktop's name plays no part.
    if (!waylandSession)
        return {title,
                "In an X11 session, X input (the XInput2 extension) hears the push-to-talk key and XTest pastes the "
                "text: there is nothing to allow."};
    if (names(currentDesktop, "GNOME"))
        return {title,
                "GNOME asks at the first paste after each start of Miravo: switch on “Allow remote interaction”, "
                "then choose Share. Miravo's GNOME Shell extension hears the push-to-talk key over every window "
                "once it is switched on (GNOME starts an extension installed during a session only after a new "
                "login)."};
    if (names(currentDesktop, "KDE"))
        return {title,
                "KDE lets Miravo paste without asking. The push-to-talk key is the one you give Miravo's shortcut "
                "in " +
                    PushToTalkKeyTexts::bindingPlace(currentDesktop) + "."};
    // Has to stay ahead of typesForUs(), whose list also holds sway: the later branch would add
    // the input group advice, which sway's own key bindings make needless.
    if (names(currentDesktop, "sway"))
        return {title,
                "The desktop types the text for Miravo, and sway's own key bindings hear the push-to-talk key over "
                "every window: there is nothing to allow."};
    if (typesForUs(currentDesktop))
        return {title, "The desktop types the text for Miravo: there is nothing to allow. " + std::string(inputGroup)};
    // Reached by every other Wayland session, also one whose desktop name is empty.
    return {title,
            "Pasting into Wayland windows needs write access to /dev/uinput (a udev rule that gives it to the input "
            "group). " +
                std::string(inputGroup)};
}

DesktopPermissions DesktopPermissions::current() {
    return forDesktop(PushToTalkKeyTexts::currentDesktop(), platform::isWaylandSession());
}

std::string KeyboardFacts::state() const {
    return heard() ? "heard through " + source : problem;
}

// Leaves the source empty. heard() looks at the problem alone, so the text given here must not be
// empty.
KeyboardFacts KeyboardFacts::unheard(const std::string& reason, bool waylandSession) {
    return {{}, LorvanInject::HotkeyMonitor::keyboardProblem(reason, waylandSession)};
}

std::string microphoneState(platform::MicrophoneAccess access) {
    return access == platform::MicrophoneAccess::available ? "available" : platform::microphoneProblem(access);
}

std::string permissionFacts(const KeyboardFacts& keyboard, platform::MicrophoneAccess microphone) {
    return "push-to-talk key: " + keyboard.state() + "; microphone: " + microphoneState(microphone);
}

KeyboardFacts KeyboardFacts::current() {
    // An empty reason means that a listener was found; only then is its source kept.
    const auto listening = LorvanInject::HotkeyMonitor::sessionListening();
    if (listening.reason.empty()) return {listening.source, {}};
    return unheard(listening.reason, platform::isWaylandSession());
}

}  // namespace LorvanApp
