#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Shell/DesktopPermissions.h"

namespace {

using LorvanApp::DesktopPermissions;

// The keyboard's row of the permissions says what this desktop asks of the user, as each was found to do:
// GNOME's question at the first paste, KDE nothing, sway nothing, the input group where the key is not heard
// over other windows; never the other platform's accessibility permission.
TEST(DesktopPermissions, EachDesktopSaysWhatItWillAskForTheKeyAndThePaste) {
    const struct {
        const char* desktop;
        bool wayland;
        std::vector<const char*> says;
        std::vector<const char*> saysNot;
    } cases[] = {
        {"GNOME", true, {"GNOME asks at the first paste", "Allow remote interaction", "input group"}, {"KDE"}},
        {"ubuntu:GNOME", true, {"GNOME asks at the first paste"}, {}},
        {"KDE", true, {"without asking", "System Settings › Shortcuts › Miravo"}, {"input group", "asks at"}},
        {"sway", true, {"types the text for Miravo", "nothing to allow", "input group"}, {"remote"}},
        {"Hyprland", true, {"types the text for Miravo"}, {}},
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
