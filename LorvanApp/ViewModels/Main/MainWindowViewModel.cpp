#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"

#include "LorvanCore/Services/AppIdentity.h"

namespace LorvanApp {

MainWindowViewModel::MainWindowViewModel(SettingsViewModel& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

QString MainWindowViewModel::title() const {
    return QString::fromUtf8(LorvanCore::AppIdentity::name);
}

}  // namespace LorvanApp
