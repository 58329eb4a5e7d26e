#include <cstdlib>
#include <optional>
#include <string>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/EchoSimulation.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp::CLI {

// `--echo-sim <far end> <near end> [scenario]`: the live echo canceller over simulated rooms.
int echoSimJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    EchoSimulation::Options options;
    const char* whisper = std::getenv("LORVAN_SIM_WHISPER");
    options.transcribeLeftovers = whisper && std::string(whisper) == "1";
    try {
        if (options.transcribeLeftovers)
            options.model = meetingModel(call.setup.settings(), call.setup.transcribe.modelsDirectory);
    } catch (const std::exception&) {
        // A model name that is no file leaves every leftover's text "?".
    }
    try {
        EchoSimulation::run(arguments[2], arguments[3],
                            arguments.size() >= 5 ? std::optional<std::string>(arguments[4]) : std::nullopt, call.out,
                            options);
    } catch (const std::exception& e) {
        call.out << std::flush;
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace LorvanApp::CLI
