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
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    struct Hooks {
        // Hands a web page or a prepared mail to the desktop.
        std::function<void(const QUrl& link)> open;
        // Shows the log file in the file manager, or its folder before anything was logged.
        std::function<void()> revealLog;
    };

    HelpPaneModel(const LorvanCore::AppSettings& settings, PermissionsModel& permissions, SupportFacts facts,
                  Hooks hooks, QObject* parent = nullptr);

    static QString name();
    QString versionText() const;
    static QVariantMap texts();

    Q_INVOKABLE void openWebsite() { run(HelpMenu::Command::website); }
    Q_INVOKABLE void openQuestions() { run(HelpMenu::Command::help); }
    Q_INVOKABLE void writeMail() { run(HelpMenu::Command::contactSupport); }
    Q_INVOKABLE void reportProblem() { run(HelpMenu::Command::reportProblem); }
    Q_INVOKABLE void readPrivacy() { run(HelpMenu::Command::privacy); }
    Q_INVOKABLE void revealLog();

private:
    void run(HelpMenu::Command command);

    const LorvanCore::AppSettings& settings_;
    PermissionsModel& permissions_;
    SupportFacts facts_;
    Hooks hooks_;
};

}  // namespace LorvanApp
