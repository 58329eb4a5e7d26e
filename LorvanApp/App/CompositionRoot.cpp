#include "LorvanApp/App/CompositionRoot.h"

#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

CompositionRoot::CompositionRoot() : CompositionRoot(LorvanCore::AppSettings::shared()) {}

CompositionRoot::CompositionRoot(LorvanCore::AppSettings& settings)
    : settings_(settings),
      settingsModel_(std::make_unique<SettingsViewModel>(settings_)),
      mainWindow_(std::make_unique<MainWindowViewModel>(*settingsModel_)) {}

CompositionRoot::~CompositionRoot() = default;

}  // namespace LorvanApp
