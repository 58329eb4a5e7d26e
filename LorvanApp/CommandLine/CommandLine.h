#pragma once
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanApp/CommandLine/Jobs/TranscribeJob.h"

namespace LorvanApp {

// How a job of the switch table runs.
enum class RunMode { immediate, awaited, hosted, delegated, detached };

struct SwitchRow {
    std::string_view switchText;
    std::size_t minimumCount;  // including the executable's path
    RunMode mode;
};

// The thirty-eight switches in the order they are tested.
const std::vector<SwitchRow>& switchTable();

// The index of the row a command line selects, or none (unknown option or the user interface).
std::optional<std::size_t> matchingRow(const std::vector<std::string>& arguments);

// `--help`: fifty-four lines and a final line feed.
std::string helpText();

// What the jobs take from the application; the composition root makes it (App/CommandLineRoot.h).
struct CommandLineSetup {
    TranscribeSetup transcribe;
};

// The executable's argument switch. Returns the exit status of a command-line job, or no value
// when the user interface should start.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                                  const CommandLineSetup& setup);

}  // namespace LorvanApp
