#include "LorvanApp/CommandLine/CommandLine.h"

namespace LorvanApp {

std::optional<int> runCommandLine(const std::vector<std::string>& arguments, std::ostream& /*out*/, std::ostream& err) {
    if (arguments.size() >= 2 && !arguments[1].empty() && arguments[1][0] == '-') {
        err << "Miravo: unknown option " << arguments[1] << "\n"
            << "Run 'Miravo --help' for the available options, or no arguments to launch the app.\n";
        return 2;
    }
    return std::nullopt;
}

}  // namespace LorvanApp
