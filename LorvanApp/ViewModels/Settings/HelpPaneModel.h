#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "LorvanApp/ViewModels/Shell/HelpMenu.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"

namespace LorvanApp {

// The Help page of the settings window: name and version, the web site, the questions, a mail to
// support, a prepared problem report, the log file and the privacy note. There is no updater here, so
// "Website" is the identity card's one button.
class HelpPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    // What a button's row says when the desktop did not take its link, by the row's key ("website",
    // "questions", "contact", "report", "log", "privacy"); a row that worked has no entry.
    Q_PROPERTY(QVariantMap failures READ failures NOTIFY failuresChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // Told, on the main thread, whether the desktop took the link.
    using Outcome = std::function<void(bool opened)>;
    struct Hooks {
        // Hands a web page or a prepared mail to the desktop.
        std::function<void(const QUrl& link, Outcome outcome)> open;
        // Shows the log file in the file manager, or its folder before anything was logged.
        std::function<void(Outcome outcome)> revealLog;
        // One line for the log file.
        std::function<void(const std::string& line)> log;
        // Where the log file is, for the sentence of a failed reveal.
        std::function<std::string()> logFolder;
        // The prepared report, subject and text, where no program took its mail: shown in a window of its own.
        std::function<void(const std::string& subject, const std::string& body)> showReport;
    };

    HelpPaneModel(const LorvanCore::AppSettings& settings, PermissionsModel& permissions, SupportFacts facts,
                  Hooks hooks, QObject* parent = nullptr);

    static QString name();
    QString versionText() const;
    QVariantMap failures() const { return failures_; }
    static QVariantMap texts();

    Q_INVOKABLE void openWebsite() { run(HelpMenu::Command::website); }
    Q_INVOKABLE void openQuestions() { run(HelpMenu::Command::help); }
    Q_INVOKABLE void writeMail() { run(HelpMenu::Command::contactSupport); }
    Q_INVOKABLE void reportProblem() { run(HelpMenu::Command::reportProblem); }
    Q_INVOKABLE void readPrivacy() { run(HelpMenu::Command::privacy); }
    Q_INVOKABLE void revealLog();

Q_SIGNALS:
    void failuresChanged();

private:
    void run(HelpMenu::Command command);
    // The outcome of a press on the row `key`: a failure shown under it and logged as `text`, then `failed`.
    Outcome outcomeFor(const QString& key, const QString& text, std::function<void()> failed = {});

    QVariantMap failures_;
    const LorvanCore::AppSettings& settings_;
    PermissionsModel& permissions_;
    SupportFacts facts_;
    Hooks hooks_;
};

}  // namespace LorvanApp
