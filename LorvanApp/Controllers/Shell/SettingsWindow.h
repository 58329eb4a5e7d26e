#pragma once
#include "LorvanCore/Navigation/SettingsCategory.h"

namespace LorvanApp {

// What showing the settings window needs of the windows around it; the shell over Qt Quick, tests
// with a recording fake.
class SettingsWindowHost {
public:
    virtual ~SettingsWindowHost() = default;
    virtual bool settingsWindowVisible() = 0;
    // A new window, centred, on that category with an empty search; the last one is let go.
    virtual void buildSettingsWindow(LorvanCore::SettingsCategory category) = 0;
    // The visible window's content made anew on that category.
    virtual void replaceSettingsRoot(LorvanCore::SettingsCategory category) = 0;
    virtual void bringSettingsWindowForward() = 0;
};

// The one settings window of the process and its rule: a visible window asked for General comes
// forward unchanged (its category and search stay); asked for another category its content is built
// afresh; a closed window is built anew.
struct SettingsWindow {
    SettingsWindow() = delete;
    static void show(SettingsWindowHost& host, LorvanCore::SettingsCategory category);
};

}  // namespace LorvanApp
