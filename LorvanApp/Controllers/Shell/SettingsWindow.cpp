/*
 * Builds the settings window or changes its content as the category requires, then brings it
 * forward in every case.
 */
#include "LorvanApp/Controllers/Shell/SettingsWindow.h"

namespace LorvanApp {

void SettingsWindow::show(SettingsWindowHost& host, LorvanCore::SettingsCategory category) {
    if (host.settingsWindowVisible()) {
        if (category != LorvanCore::SettingsCategory::general) host.replaceSettingsRoot(category);
    } else {
        host.buildSettingsWindow(category);
    }
    host.bringSettingsWindowForward();
}

}  // namespace LorvanApp
