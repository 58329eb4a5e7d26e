#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace LorvanApp {

// The executable's argument switch. Returns the exit status of a command-line job, or no value
// when the user interface should start.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace LorvanApp
