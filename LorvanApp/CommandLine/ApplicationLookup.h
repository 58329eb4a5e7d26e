#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace LorvanMeet {
class MeetingDesktop;
}

namespace LorvanApp::CLI {

// The application a command-line operand names: a process id as it stands ("pid <n>"), else the first
// running application whose name, or failing that whose identifier, contains the operand, ignoring case.
struct FoundApplication {
    std::int32_t pid = 0;
    std::string displayName;
};
std::optional<FoundApplication> findApplication(const std::string& operand, LorvanMeet::MeetingDesktop& desktop);

// What standard error gets when no application matches.
std::string noApplicationMessage(const std::string& operand);

}  // namespace LorvanApp::CLI
