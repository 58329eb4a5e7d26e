#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanApp/CommandLine/ReliabilityChecks.h"

namespace LorvanApp::CLI {

// `--reliability-checks`: the self-checks of the meeting library and the first run.
int reliabilityChecksJob(const JobCall& call) {
    try {
        ReliabilityChecks::run(call.out);
        return 0;
    } catch (const std::exception& e) {
        call.err << "Reliability check failed: " << failureText(e) << "\n";
        return 1;
    }
}

}  // namespace LorvanApp::CLI
