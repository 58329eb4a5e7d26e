/*
 * Defines the Help menu's entries and turns a chosen command into the URL to open: a web page, or
 * a mailto link with subject and body filled in. A menu works with items() and the text ids,
 * fromId() leads back from an id to the command, and link() does the rest. The facts, settings and
 * permissions are passed in by the caller, so the mail texts depend only on their arguments and
 * the application's identity; SupportFacts::current() is the part that reads the running system.
 */
#include "LorvanApp/ViewModels/Shell/HelpMenu.h"

#include <QSysInfo>

#include <fstream>

#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Services/UsageReporter.h"
#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

namespace {

// A file that is missing or unreadable gives an empty string, since getline then leaves the line
// untouched; SupportFacts::current() relies on that to try its next source.
std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Device-tree texts end in a NUL.
    while (!line.empty() && (line.back() == '\0' || line.back() == ' ')) line.pop_back();
    return line;
}

QUrl mail(const std::string& subject, const std::string& body) {
    // Works on the UTF-8 bytes: a space becomes %20, a line feed %0A and "&" %26, so an "&" in the
    // subject cannot begin the body parameter.
    const auto encoded = [](const std::string& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
    };
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromUtf8(LorvanCore::AppIdentity::supportEmail));
    // Every reserved character encoded, so the mail application receives spaces, line feeds, "&" and the
    // dash unchanged.
    url.setQuery(QStringLiteral("subject=") + encoded(subject) + QStringLiteral("&body=") + encoded(body),
                 QUrl::StrictMode);
    return url;
}

}  // namespace

SupportFacts SupportFacts::current() {
    SupportFacts facts;
    // A version of "?" means none is known, and the default "development" stays. The build number
    // is not set here, so buildSuffix() adds nothing for these facts.
    if (const auto version = LorvanCore::UsageReporter::currentVersion(); version != "?") facts.version = version;
    facts.system = QSysInfo::prettyProductName().toStdString();
    // Boards described by a device tree name their model here; PCs usually have no such file and
    // name it in the DMI data read next. If both fail, the model stays empty.
    facts.hardwareModel = firstLine("/sys/firmware/devicetree/base/model");
    if (facts.hardwareModel.empty()) facts.hardwareModel = firstLine("/sys/class/dmi/id/product_name");
    return facts;
}

std::string SupportFacts::buildSuffix() const {
    if (build.empty() || build == "?") return {};
    return " (" + build + ")";
}

std::string SupportFacts::versionLine() const {
    return std::string(LorvanCore::AppIdentity::name) + " " + version + buildSuffix() + " · " + system;
}

// The microphone's line says "missing" for every cause, a refusal as well as no device, because
// only the flag is read. The text model is reported whatever the polishing backend is, so "rules"
// can stand beside "configured: yes". An unknown computer model leaves its line blank after the
// colon.
std::string Support::diagnostics(const SupportFacts& facts, const LorvanCore::AppSettings& settings,
                                 const PermissionsSnapshot& permissions) {
    const auto state = [](bool granted) { return granted ? "granted" : "missing"; };
    return facts.versionLine() + "\n" +
           // Not a Mac here: the computer's own model name.
           "Computer: " + facts.hardwareModel + "\n" + "Dictation model: " + settings.dictationModelRaw() + "\n" +
           "Meeting model: " + settings.meetingModelRaw() + "\n" + "Language: " + settings.languageRaw() + "\n" +
           "Polishing: " +
           (settings.polishBackend() == LorvanCore::PolishBackendKind::passthrough ? "rules" : "endpoint") +
           ", text model configured: " + (settings.textEndpoint().problem() ? "no" : "yes") + "\n" +
           "Microphone: " + state(permissions.microphone) +
           ", Push-to-talk and pasting: " + state(permissions.accessibility);
}

// The body opens with two line feeds, which leave room to write above the dash; the version line
// is the only fact below it.
QUrl Support::contactMail(const SupportFacts& facts) {
    return mail(std::string(LorvanCore::AppIdentity::name) + " question", "\n\n—\n" + facts.versionLine() + "\n");
}

std::string Support::problemReportSubject() {
    return std::string(LorvanCore::AppIdentity::name) + " problem report";
}

std::string Support::problemReportBody(const SupportFacts& facts, const LorvanCore::AppSettings& settings,
                                       const PermissionsSnapshot& permissions) {
    const std::string tmpl = "What happened:\n\n\nWhat I expected:\n\n\nSteps to make it happen again:\n\n\n—\n";
    return tmpl + diagnostics(facts, settings, permissions);
}

QUrl Support::problemReport(const SupportFacts& facts, const LorvanCore::AppSettings& settings,
                            const PermissionsSnapshot& permissions) {
    return mail(problemReportSubject(), problemReportBody(facts, settings, permissions));
}

// The order here is the order on screen. fromId() searches this list too, so a command left out of
// it can no longer be found by its id.
std::vector<HelpMenu::Item> HelpMenu::items() {
    const std::string name = LorvanCore::AppIdentity::name;
    return {{Command::help, name + " Help"},
            {Command::contactSupport, "Contact Support…"},
            {Command::reportProblem, "Report a Problem…"},
            {std::nullopt, ""},
            {Command::website, name + " Website"},
            {Command::privacy, "Privacy"}};
}

// The ids must differ from one another, as fromId() returns the first match. The switch has no
// default, which lets compilers warn about a command without a case; such a command would
// otherwise end at "privacy", the return after the switch.
std::string HelpMenu::id(Command command) {
    switch (command) {
        case Command::help:
            return "help";
        case Command::contactSupport:
            return "contactSupport";
        case Command::reportProblem:
            return "reportProblem";
        case Command::website:
            return "website";
        case Command::privacy:
            break;
    }
    return "privacy";
}

std::optional<HelpMenu::Command> HelpMenu::fromId(const std::string& id) {
    // Dividers carry no command and are skipped. An id that matches no entry, an empty one
    // included, gives nullopt.
    for (const auto& item : items())
        if (item.command && HelpMenu::id(*item.command) == id) return item.command;
    return std::nullopt;
}

// Only the problem report uses the settings and permissions; the contact mail needs just the
// facts, and the page links use none of the three.
QUrl HelpMenu::link(Command command, const SupportFacts& facts, const LorvanCore::AppSettings& settings,
                    const PermissionsSnapshot& permissions) {
    switch (command) {
        case Command::help:
            return QUrl(QString::fromStdString(LorvanCore::AppIdentity::faq()));
        case Command::contactSupport:
            return Support::contactMail(facts);
        case Command::reportProblem:
            return Support::problemReport(facts, settings, permissions);
        case Command::website:
            return QUrl(QString::fromStdString(LorvanCore::AppIdentity::website()));
        case Command::privacy:
            break;
    }
    return QUrl(QString::fromStdString(LorvanCore::AppIdentity::privacy()));
}

}  // namespace LorvanApp
