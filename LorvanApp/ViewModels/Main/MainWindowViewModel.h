#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"

namespace LorvanApp {

// What the main window shows. Today: its title; the sections arrive with their views.
class MainWindowViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(LorvanApp::SettingsViewModel* settings READ settings CONSTANT)

public:
    explicit MainWindowViewModel(SettingsViewModel& settings, QObject* parent = nullptr);

    QString title() const;
    SettingsViewModel* settings() const { return &settings_; }

private:
    SettingsViewModel& settings_;
};

}  // namespace LorvanApp
