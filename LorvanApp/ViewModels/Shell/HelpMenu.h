#pragma once
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Shell/AppStatus.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// What the application tells support about itself: the version line and the facts of the computer.
struct SupportFacts {
    std::string version = "development";
    std::string build = "?";
    std::string system;         // the operating system's name and version, as it reports them
    std::string hardwareModel;  // empty when the firmware names none

    // This build's version and the running system's.
    static SupportFacts current();
    // The build's number in parentheses, " (412)"; empty for a build without one ("?"), which would say
    // nothing to support.
    std::string buildSuffix() const;
    // "Miravo 1.2 · Debian GNU/Linux 12 (bookworm)", "Miravo 1.2 (412) · …" for a numbered build.
    std::string versionLine() const;
};

// Mails to support, prepared in the user's mail application for the user to read and send.
struct Support {
    Support() = delete;
    // Version, computer, the model and language settings, polishing and both permissions; nothing else.
    static std::string diagnostics(const SupportFacts& facts, const LorvanCore::AppSettings& settings,
                                   const PermissionsSnapshot& permissions);
    static QUrl contactMail(const SupportFacts& facts);
    static QUrl problemReport(const SupportFacts& facts, const LorvanCore::AppSettings& settings,
                              const PermissionsSnapshot& permissions);
    // The report's subject and the text it prepares (its template, then the diagnostics): the mail's, and
    // the report window's where no program takes the mail.
    static std::string problemReportSubject();
    static std::string problemReportBody(const SupportFacts& facts, const LorvanCore::AppSettings& settings,
                                         const PermissionsSnapshot& permissions);
};

// The application's Help commands in menu order. This desktop has no global menu bar: the tray
// item's menu and the main window's help button list them.
struct HelpMenu {
    HelpMenu() = delete;
    enum class Command { help, contactSupport, reportProblem, website, privacy };
    // An entry without a command is a divider.
    struct Item {
        std::optional<Command> command;
        std::string title;
    };
    static std::vector<Item> items();
    static std::string id(Command command);
    static std::optional<Command> fromId(const std::string& id);
    // The page a command opens, or the mail it prepares.
    static QUrl link(Command command, const SupportFacts& facts, const LorvanCore::AppSettings& settings,
                     const PermissionsSnapshot& permissions);
};

}  // namespace LorvanApp
