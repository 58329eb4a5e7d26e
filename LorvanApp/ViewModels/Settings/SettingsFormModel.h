#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <string_view>

#include "LorvanApp/ViewModels/Settings/DictationSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/MeetingSettingsModel.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"

namespace LorvanApp {

// The stand-alone form of the settings: the language and dictation settings, the meeting settings and
// the permissions under three tabs, over the same models the settings window's pages use. The tab is
// the form's own and starts on Dictation each time a form is made.
class SettingsFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    // Each {id, title}, in the tab bar's order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(LorvanApp::DictationSettingsModel* dictation READ dictation CONSTANT)
    Q_PROPERTY(LorvanApp::MeetingSettingsModel* meetings READ meetings CONSTANT)
    Q_PROPERTY(LorvanApp::PermissionsModel* permissions READ permissions CONSTANT)

public:
    enum class Tab { dictation, meetings, permissions };
    struct TabEntry {
        Tab tab;
        std::string_view raw;
        std::string_view title;
    };
    static constexpr std::array<TabEntry, 3> allTabs{{{Tab::dictation, "dictation", "Dictation"},
                                                      {Tab::meetings, "meetings", "Meetings"},
                                                      {Tab::permissions, "permissions", "Permissions"}}};

    SettingsFormModel(DictationSettingsModel& dictation, MeetingSettingsModel& meetings, PermissionsModel& permissions,
                      QObject* parent = nullptr);

    QString tab() const;
    Tab currentTab() const { return tab_; }
    // A raw value outside the tabs changes nothing.
    void setTab(const QString& raw);
    static QVariantList tabs();
    static QVariantMap texts();
    DictationSettingsModel* dictation() const { return &dictation_; }
    MeetingSettingsModel* meetings() const { return &meetings_; }
    PermissionsModel* permissions() const { return &permissions_; }

    // The form came on screen: the microphone menu lists the devices connected now.
    Q_INVOKABLE void shown();

Q_SIGNALS:
    void tabChanged();

private:
    DictationSettingsModel& dictation_;
    MeetingSettingsModel& meetings_;
    PermissionsModel& permissions_;
    Tab tab_ = Tab::dictation;
};

}  // namespace LorvanApp
