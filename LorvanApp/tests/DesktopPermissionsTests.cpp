#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Shell/DesktopPermissions.h"

namespace {

using LorvanApp::DesktopPermissions;

// The keyboard's row of the permissions says what this desktop asks of the user, as each was found to do:
// GNOME's question at the first paste and its extension, KDE nothing, sway nothing, the input group only where no
// road of the desktop hears the key over other windows; never the other platform's accessibility permission.
TEST(DesktopPermissions, EachDesktopSaysWhatItWillAskForTheKeyAndThePaste) {
    const struct {
        const char* desktop;
        bool wayland;
        std::vector<const char*> says;
        std::vector<const char*> saysNot;
    } cases[] = {
        {"GNOME", true, {"GNOME asks at the first paste", "Allow remote interaction", "GNOME Shell extension",
                         "new login"}, {"KDE", "input group"}},
        {"ubuntu:GNOME", true, {"GNOME asks at the first paste"}, {}},
        {"KDE", true, {"without asking", "System Settings › Shortcuts › Miravo"}, {"input group", "asks at"}},
        {"sway", true, {"types the text for Miravo", "key bindings", "nothing to allow"}, {"remote", "input group"}},
        {"Hyprland", true, {"types the text for Miravo", "input group"}, {"key bindings"}},
        {"weston", true, {"/dev/uinput", "input group"}, {}},
        {"GNOME", false, {"X input", "XTest", "nothing to allow"}, {"input group", "asks"}},
        {"", false, {"X input"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + (c.wayland ? ", Wayland" : ", X11"));
        const auto row = DesktopPermissions::forDesktop(c.desktop, c.wayland);
        EXPECT_EQ(row.title, "Push-to-talk and pasting");
        for (const char* words : c.says) EXPECT_NE(row.detail.find(words), std::string::npos) << row.detail;
        for (const char* words : c.saysNot) EXPECT_EQ(row.detail.find(words), std::string::npos) << row.detail;
        EXPECT_EQ(row.detail.find("Accessibility"), std::string::npos) << row.detail;
    }
}

// What the tray, the rows, the launch line and `--permissions` say when the key cannot be heard: the
// listener's reason, then what would let it listen in that kind of session; never a permission to grant.
TEST(DesktopPermissions, AnUnheardKeyboardSaysItsReasonAndWhatWouldLetItListen) {
    using LorvanApp::KeyboardFacts;
    const auto x11 = KeyboardFacts::unheard("the X server has no input extension", false);
    EXPECT_FALSE(x11.heard());
    EXPECT_EQ(x11.state(), x11.problem);
    EXPECT_EQ(x11.problem,
              "Push-to-talk cannot hear the keyboard: the X server has no input extension. It listens through an X "
              "server with the XInput2 extension (Xorg and XWayland have it), or through the keyboards under "
              "/dev/input with your user in the input group (sudo usermod -aG input $USER, then log in again).");
    const auto wayland = KeyboardFacts::unheard("DISPLAY is not set, so there is no X display", true);
    EXPECT_NE(wayland.problem.find("desktop's global shortcuts, XWayland, or the keyboards"), std::string::npos);
    for (const auto& facts : {x11, wayland}) {
        EXPECT_EQ(facts.problem.find("ccessibility"), std::string::npos);
        EXPECT_EQ(facts.problem.find("rant"), std::string::npos);
    }

    const KeyboardFacts heard{"X input", {}};
    EXPECT_EQ(LorvanApp::permissionFacts(heard, platform::MicrophoneAccess::noDevice),
              "push-to-talk key: heard through X input; microphone: No microphone is connected.");
    EXPECT_EQ(LorvanApp::permissionFacts(x11, platform::MicrophoneAccess::available),
              "push-to-talk key: " + x11.problem + "; microphone: available");
}

}  // namespace
