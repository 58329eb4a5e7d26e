#include "LorvanApp/ViewModels/Settings/HelpPaneModel.h"

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Services/AppIdentity.h"

namespace LorvanApp {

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
    return QStringLiteral("Version ") + toQString(facts_.version) + " (" + toQString(facts_.build) + ")";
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
                                        "before sending. It never includes transcripts or recordings.")},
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

void HelpPaneModel::run(HelpMenu::Command command) {
    const PermissionsSnapshot permissions{permissions_.microphone(), permissions_.accessibility(),
                                          permissions_.accessibilityStuck()};
    const QUrl link = HelpMenu::link(command, facts_, settings_, permissions);
    if (hooks_.open && link.isValid()) hooks_.open(link);
}

void HelpPaneModel::revealLog() {
    if (hooks_.revealLog) hooks_.revealLog();
}

}  // namespace LorvanApp
