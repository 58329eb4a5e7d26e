/*
 * Answers the buttons of a help page by building a link and handing it to the desktop through
 * hooks, then keeps a failure text for a row whose link was not taken. A press goes through run or
 * revealLog, and outcomeFor clears the row's old failure before the hook is called. The callback
 * it returns may come later and adds the new failure to the shared failures_ map.
 */
#include "LorvanApp/ViewModels/Settings/HelpPaneModel.h"

#include <QPointer>

#include "LorvanApp/ViewModels/Bridge/DesktopLinks.h"
#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Services/AppIdentity.h"

namespace LorvanApp {

// Settings and permissions are held by reference and read at each press, so both must outlive this
// model. The facts and hooks are its own.
HelpPaneModel::HelpPaneModel(const LorvanCore::AppSettings& settings, PermissionsModel& permissions, SupportFacts facts,
                             Hooks hooks, QObject* parent)
    : QObject(parent),
      settings_(settings),
      permissions_(permissions),
      facts_(std::move(facts)),
      hooks_(std::move(hooks)) {}

QString HelpPaneModel::name() {
    return QString::fromUtf8(LorvanCore::AppIdentity::name);
}

QString HelpPaneModel::versionText() const {
    return QStringLiteral("Version ") + toQString(facts_.version + facts_.buildSuffix());
}

QVariantMap HelpPaneModel::texts() {
    return {
        {"website", QStringLiteral("Website")},
        {"questions", QStringLiteral("Frequently asked questions")},
        {"questionsDetail", QStringLiteral("Dictation, meetings, permissions, privacy and updates.")},
        {"openQuestions", QStringLiteral("Open FAQ")},
        {"contact", QStringLiteral("Contact support")},
        {"contactDetail", QStringLiteral("Write to ") + QString::fromUtf8(LorvanCore::AppIdentity::supportEmail) +
                              QStringLiteral(" from your mail app.")},
        {"writeMail", QStringLiteral("Write email")},
        {"report", QStringLiteral("Report a problem")},
        {"reportDetail", QStringLiteral("Opens an email with your version and settings filled in, for you to read "
                                        "before sending; without a mail program, shows it to copy or save. It never "
                                        "includes transcripts or recordings.")},
        {"reportButton", QStringLiteral("Report")},
        {"log", QStringLiteral("Log file")},
        {"logDetail", QStringLiteral("What the app did, for when support asks. It can contain short pieces of "
                                     "transcribed text, so look through it before sharing it.")},
        {"revealLog", platformText("Show in Finder")},
        {"privacy", QStringLiteral("Privacy")},
        {"privacyDetail",
         platformText("Speech is recognised on this Mac. Only text is sent, and only to a language model you set up.")},
        {"readMore", QStringLiteral("Read more")}};
}

namespace {

// Gives the key under which a command's failure is stored; texts() uses the same key for that
// row's title. The help command, for example, belongs to "questions".
QString rowKey(HelpMenu::Command command) {
    switch (command) {
        case HelpMenu::Command::help:
            return QStringLiteral("questions");
        case HelpMenu::Command::contactSupport:
            return QStringLiteral("contact");
        case HelpMenu::Command::reportProblem:
            return QStringLiteral("report");
        case HelpMenu::Command::website:
            return QStringLiteral("website");
        case HelpMenu::Command::privacy:
            break;
    }
    return QStringLiteral("privacy");
}

}  // namespace

HelpPaneModel::Outcome HelpPaneModel::outcomeFor(const QString& key, const QString& text,
                                                 std::function<void()> failed) {
    // A press again clears what the last one said, until the desktop answers.
    if (failures_.remove(key) > 0) Q_EMIT failuresChanged();
    // The callback may run after the settings model is gone, so it holds a QPointer, which turns
    // null on destruction, and copies of key and text. Success needs no work, as the old entry was
    // removed above.
    return [self = QPointer<HelpPaneModel>(this), key, text, failed = std::move(failed)](bool opened) {
        if (!self || opened) return;
        if (self->hooks_.log) self->hooks_.log(text.toStdString());
        self->failures_.insert(key, text);
        Q_EMIT self->failuresChanged();
        if (failed) failed();
    };
}

void HelpPaneModel::run(HelpMenu::Command command) {
    // One snapshot serves both the link and the report body, so the two describe the same
    // permissions.
    const PermissionsSnapshot permissions = permissions_.snapshot();
    const QUrl link = HelpMenu::link(command, facts_, settings_, permissions);
    // Returning here leaves an earlier failure in place, since outcomeFor has not run yet.
    if (!hooks_.open || !link.isValid()) return;
    std::function<void()> failed;
    // The report the mail would have held is not lost with it: the window shows it, to copy or save.
    if (command == HelpMenu::Command::reportProblem && hooks_.showReport)
        failed = [show = hooks_.showReport, subject = Support::problemReportSubject(),
                  body = Support::problemReportBody(facts_, settings_, permissions)] { show(subject, body); };
    hooks_.open(link, outcomeFor(rowKey(command), DesktopLinks::failureText(link), std::move(failed)));
}

void HelpPaneModel::revealLog() {
    if (!hooks_.revealLog) return;
    // Without a logFolder hook the path is empty and the failure text is made from an empty URL;
    // the reveal is still tried.
    const std::string folder = hooks_.logFolder ? hooks_.logFolder() : std::string();
    hooks_.revealLog(outcomeFor(QStringLiteral("log"), DesktopLinks::failureText(QUrl::fromLocalFile(QString::fromStdString(folder)))));
}

}  // namespace LorvanApp
