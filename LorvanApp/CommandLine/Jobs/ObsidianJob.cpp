#include <algorithm>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Obsidian/ObsidianExport.h"

namespace LorvanApp::CLI {

// `--obsidian <meeting.json> <customer> <vault> [--transcript]`: files the meeting's note into the vault
// and prints where it went.
int obsidianJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    const bool includeTranscript = std::find(arguments.begin(), arguments.end(), "--transcript") != arguments.end();
    try {
        const auto transcript = readTranscript(arguments[2]);
        const auto note = LorvanCore::ObsidianExport::write(transcript, arguments[3], arguments[4], includeTranscript);
        call.out << call.shown(note.string()) << "\n" << std::flush;
        return 0;
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
}

}  // namespace LorvanApp::CLI
