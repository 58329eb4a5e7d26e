/*
 * Expands the settings list twice, first to mirror each scalar setting's publisher into its
 * member, then to define the setters.
 */
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"

#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

SettingsViewModel::SettingsViewModel(LorvanCore::AppSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
#define LORVAN_QT(QtType, name, Name) \
    bridge_.mirror(settings_.name##Publisher(), name##_, this, &SettingsViewModel::name##Changed);
    LORVAN_APP_SETTINGS(LORVAN_QT_ROW)
#undef LORVAN_QT
}

// The setter leaves the mirrored member alone and writes to the store, converting to the decayed
// type its getter returns.
#define LORVAN_QT(QtType, name, Name)                                                          \
    void SettingsViewModel::set##Name(const QtType& value) {                                   \
        settings_.set##Name(QtValue<std::decay_t<decltype(settings_.name())>>::fromQt(value)); \
    }
LORVAN_APP_SETTINGS(LORVAN_QT_ROW)
#undef LORVAN_QT

}  // namespace LorvanApp
