#pragma once
#include <memory>

#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The one place that makes the application's settings, stores, engines, controllers and view models
// and hands each its collaborators. Nothing below reaches for a shared instance of its own.
class CompositionRoot {
public:
    // Over the settings of the standard store.
    CompositionRoot();
    // Over given settings (previews and tests bring a scratch store).
    explicit CompositionRoot(LorvanCore::AppSettings& settings);
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;
    ~CompositionRoot();

    LorvanCore::AppSettings& settings() { return settings_; }
    MainWindowViewModel& mainWindow() { return *mainWindow_; }

private:
    LorvanCore::AppSettings& settings_;
    std::unique_ptr<SettingsViewModel> settingsModel_;
    std::unique_ptr<MainWindowViewModel> mainWindow_;
};

}  // namespace LorvanApp
