/*
 * Resolves a command-line operand to a running application and words the message for when none
 * matches.
 */
#include "LorvanApp/CommandLine/ApplicationLookup.h"

#include "LorvanApp/CommandLine/CLI.h"
#include "meet/Calls/MeetingDesktop.h"
#include "platform/foundation/Text.h"

namespace LorvanApp::CLI {

std::optional<FoundApplication> findApplication(const std::string& operand, LorvanMeet::MeetingDesktop& desktop) {
    // A number is taken as the process id without asking the desktop, so digits never match a
    // name.
    if (const auto pid = wholeNumber(operand)) return FoundApplication{*pid, "pid " + std::to_string(*pid)};
    const std::string wanted = platform::text::foldCase(operand);
    const auto contains = [&](const std::string& text) {
        return platform::text::foldCase(text).find(wanted) != std::string::npos;
    };
    // Both texts are tested per application, so an earlier identifier match beats a later name
    // match.
    for (const auto& application : desktop.runningApplications())
        if (contains(application.name) || contains(application.bundleID))
            return FoundApplication{application.pid, application.name.empty() ? operand : application.name};
    return std::nullopt;
}

std::string noApplicationMessage(const std::string& operand) {
    return "No running application matches \"" + operand + "\".\n";
}

}  // namespace LorvanApp::CLI
