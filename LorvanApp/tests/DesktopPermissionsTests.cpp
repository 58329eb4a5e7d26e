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

}  // namespace
