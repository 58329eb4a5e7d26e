#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The meeting settings as the settings window shows them: the user's name in transcripts, the offer
// to record a call (which starts or stops the call watcher), the automatic stop, what shows during and
// after a meeting, the transcripts folder and the Obsidian folder.
class MeetingSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool nameWarning READ nameWarning NOTIFY changed)
    Q_PROPERTY(bool parakeetNote READ parakeetNote NOTIFY changed)
    Q_PROPERTY(bool offerCalls READ offerCalls WRITE setOfferCalls NOTIFY changed)
    Q_PROPERTY(QVariantList stopChoices READ stopChoices CONSTANT)
    Q_PROPERTY(int stopMinutes READ stopMinutes WRITE setStopMinutes NOTIFY changed)
    Q_PROPERTY(QString stopTitle READ stopTitle NOTIFY changed)
    Q_PROPERTY(bool showWindow READ showWindow WRITE setShowWindow NOTIFY changed)
    Q_PROPERTY(bool talkShare READ talkShare WRITE setTalkShare NOTIFY changed)
    Q_PROPERTY(QString obsidianFolder READ obsidianFolder NOTIFY changed)
    Q_PROPERTY(bool includeTranscript READ includeTranscript WRITE setIncludeTranscript NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    struct Hooks {
        std::function<void()> startWatching;
        std::function<void()> stopWatching;
        std::function<void(const std::filesystem::path& folder)> openFolder;
        // Lets the user pick the Obsidian folder and stores it.
        std::function<void()> chooseObsidianFolder;
    };

    MeetingSettingsModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier, Hooks hooks,
                         QObject* parent = nullptr);

    static QString stopTitle(std::int64_t minutes);

    QString name() const;
    // Stored as typed; only the warning trims it.
    void setName(const QString& name);
    bool nameWarning() const;
    bool parakeetNote() const;
    bool offerCalls() const;
    void setOfferCalls(bool on);
    static QVariantList stopChoices();
    int stopMinutes() const;
    void setStopMinutes(int minutes);
    QString stopTitle() const { return stopTitle(stopMinutes()); }
    bool showWindow() const;
    void setShowWindow(bool on);
    bool talkShare() const;
    void setTalkShare(bool on);
    QString obsidianFolder() const;
    Q_INVOKABLE void chooseObsidianFolder();
    Q_INVOKABLE void removeObsidianFolder();
    bool includeTranscript() const;
    void setIncludeTranscript(bool on);
    static QVariantMap texts();
    Q_INVOKABLE void openTranscripts();

Q_SIGNALS:
    void changed();

private:
    LorvanCore::AppSettings& settings_;
    Hooks hooks_;
};

}  // namespace LorvanApp
