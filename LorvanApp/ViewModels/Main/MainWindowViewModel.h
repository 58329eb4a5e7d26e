#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Navigation/AppSection.h"

namespace LorvanApp {

// What the main window shows: the sidebar (sections, status line, ready dot, push-to-talk key), the
// selected section, and the switches the meeting's progress makes between the live page and the
// library.
class MainWindowViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(LorvanApp::SettingsViewModel* settings READ settings CONSTANT)
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    // Each entry: {id, title, symbol}, in the sidebar's order.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    Q_PROPERTY(QString shortcut READ shortcut NOTIFY statusChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY statusChanged)

public:
    explicit MainWindowViewModel(SettingsViewModel& settings, QObject* parent = nullptr);

    QString title() const;
    SettingsViewModel* settings() const { return &settings_; }

    // Published state of the controllers, pushed in as it changes.
    void setDictation(const DictationSnapshot& d);
    void setPermissions(const PermissionsSnapshot& p);
    void setSetupPresented(bool presented);
    void setDownloadSummary(std::optional<std::string> summary);
    // The meeting's state; a change of "under way" or of the pending summary may switch the section.
    void setMeeting(MeetingPhase state, std::optional<std::string> lastTranscriptID,
                    std::optional<std::string> pendingSummaryID);
    // Where a request for a meeting to open goes (the library takes it when it shows).
    void setMeetingToOpenHandler(std::function<void(const std::string&)> handler) {
        meetingToOpen_ = std::move(handler);
    }

    QString section() const;
    void setSection(const QString& raw);
    LorvanCore::AppSection currentSection() const { return section_; }
    QVariantList sections() const;
    QString statusText() const;
    bool ready() const;
    QString shortcut() const { return QString::fromStdString(dictation_.triggerName); }
    bool recording() const { return meetingUnderWay(meetingState_); }

    // The window came up: the live page while a meeting is under way, never when not.
    Q_INVOKABLE void appeared();
    // A section asked for from outside the window.
    Q_INVOKABLE void request(const QString& raw);
    Q_INVOKABLE void openMeeting(const QString& id);

Q_SIGNALS:
    void sectionChanged();
    void statusChanged();

private:
    void select(LorvanCore::AppSection section);

    SettingsViewModel& settings_;
    LorvanCore::AppSection section_ = LorvanCore::AppSection::dictation;
    DictationSnapshot dictation_;
    PermissionsSnapshot permissions_;
    bool setupPresented_ = false;
    std::optional<std::string> downloadSummary_;
    MeetingPhase meetingState_ = MeetingPhase::idle;
    std::optional<std::string> pendingSummaryID_;
    bool meetingSeen_ = false;
    std::function<void(const std::string&)> meetingToOpen_;
};

}  // namespace LorvanApp
