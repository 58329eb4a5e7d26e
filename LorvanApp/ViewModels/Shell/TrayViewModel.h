#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanApp/ViewModels/Shell/StatusRules.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "LorvanCore/Transcript/TranscriptStore.h"

namespace LorvanApp {

// The tray item and its window: the symbol, the header, the problems with their remedies, the
// meeting card and the footer's commands. The controllers push their published state in as plain
// values; every text is derived here, so the window only binds.
class TrayViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    // The window's fixed texts, by key ("open", "record", "recordHelp", …).
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // Each entry: {text, action (empty for none), showsButton}.
    Q_PROPERTY(QVariantList problems READ problems NOTIFY changed)
    // The meeting card.
    Q_PROPERTY(QString meetingContent READ meetingContent NOTIFY changed)
    Q_PROPERTY(bool meetingHeaderButton READ meetingHeaderButton NOTIFY changed)
    Q_PROPERTY(int meetingMargin READ meetingMargin NOTIFY changed)
    Q_PROPERTY(QString meetingText READ meetingText NOTIFY changed)
    Q_PROPERTY(QString meetingElapsed READ meetingElapsed NOTIFY changed)
    Q_PROPERTY(double meetingLevel READ meetingLevel NOTIFY changed)
    Q_PROPERTY(QString meetingSource READ meetingSource NOTIFY changed)
    Q_PROPERTY(QString meetingSummary READ meetingSummary NOTIFY changed)
    // Each entry: {id, title, detail}.
    Q_PROPERTY(QVariantList recoveries READ recoveries NOTIFY changed)
    Q_PROPERTY(bool speakerModelRow READ speakerModelRow NOTIFY changed)
    Q_PROPERTY(bool speakerModelDownloading READ speakerModelDownloading NOTIFY changed)
    Q_PROPERTY(double speakerModelFraction READ speakerModelFraction NOTIFY changed)
    Q_PROPERTY(QString speakerModelError READ speakerModelError NOTIFY changed)
    // The tray menu's meeting entry.
    Q_PROPERTY(QString meetingCommandTitle READ meetingCommandTitle NOTIFY changed)
    Q_PROPERTY(bool meetingCommandEnabled READ meetingCommandEnabled NOTIFY changed)

public:
    // What the window's buttons reach: the controllers, the main window and the application.
    struct Commands {
        std::function<void(Notice::Remedy)> remedy;
        std::function<void()> startMeeting;
        std::function<void()> stopMeeting;
        std::function<void(const LorvanCore::MeetingRecovery::Interrupted&)> finishInterrupted;
        std::function<void()> downloadSpeakerModel;
        // Shows the main window on a section ("" keeps the section it shows).
        std::function<void(const std::string& section)> showMain;
        // Sets the meeting the library opens next.
        std::function<void(const std::string& id)> setMeetingToOpen;
        // The stored meetings as they are on disk now.
        std::function<std::vector<LorvanCore::StoredTranscript>()> reloadTranscripts;
        std::function<void(const std::string& category)> showSettings;
        std::function<void()> quit;
        // The window came on screen: ask for the permissions again and watch them.
        std::function<void()> appeared;
    };

    explicit TrayViewModel(Commands commands, QObject* parent = nullptr);

    void setDictation(const DictationSnapshot& d);
    void setPermissions(const PermissionsSnapshot& p);
    void setMeeting(const MeetingSnapshot& m);
    void setLanguage(LorvanCore::TranscriptionLanguage language);
    void setSpeakerModel(const SpeakerModelSnapshot& s);

    static QVariantMap labels();
    QString symbol() const;
    bool ready() const;
    QString statusLine() const;
    QVariantList problems() const;
    QString meetingContent() const;
    bool meetingHeaderButton() const;
    int meetingMargin() const;
    QString meetingText() const;
    QString meetingElapsed() const;
    double meetingLevel() const { return meeting_.inputLevel; }
    QString meetingSource() const;
    QString meetingSummary() const;
    QVariantList recoveries() const;
    bool speakerModelRow() const;
    bool speakerModelDownloading() const { return speakerModel_.fraction.has_value(); }
    double speakerModelFraction() const { return speakerModel_.fraction.value_or(0); }
    QString speakerModelError() const;
    QString meetingCommandTitle() const;
    bool meetingCommandEnabled() const;

    Q_INVOKABLE void runProblem(int index);
    Q_INVOKABLE void recordMeeting();
    Q_INVOKABLE void stopMeeting();
    // The tray menu's meeting entry: starts or stops as its title says, else nothing.
    Q_INVOKABLE void runMeetingCommand();
    Q_INVOKABLE void openTranscript();
    Q_INVOKABLE void openMeeting();
    Q_INVOKABLE void finishRecovery(const QString& id);
    Q_INVOKABLE void downloadSpeakerModel();
    Q_INVOKABLE void openMain();
    Q_INVOKABLE void openHelp();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void appeared();

Q_SIGNALS:
    void changed();

private:
    Commands commands_;
    DictationSnapshot dictation_;
    PermissionsSnapshot permissions_;
    MeetingSnapshot meeting_;
    SpeakerModelSnapshot speakerModel_;
    LorvanCore::TranscriptionLanguage language_ = LorvanCore::TranscriptionLanguage::automatic;
    std::vector<Notice> problems_;
};

}  // namespace LorvanApp
