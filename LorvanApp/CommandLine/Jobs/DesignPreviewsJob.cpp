/*
 * Resolves and prepares the target folder, then hands the drawing to a function supplied by the
 * setup; an absent function is reported like any other failure.
 */
#include <exception>
#include <filesystem>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"

namespace LorvanApp::CLI {

// `--design-previews <folder>`: every screen and state board as PNG files, drawn offscreen.
int designPreviewsJob(const JobCall& call) {
    try {
        if (!call.setup.designPreviews) throw std::runtime_error("the previews are not part of this program");
        const auto folder = std::filesystem::absolute(call.arguments[2]);
        makeFolder(folder);
        call.setup.designPreviews(folder, call.out);
        return 0;
    } catch (const std::exception& e) {
        // Pushes out progress already written, so it is not held back behind the error.
        call.out << std::flush;
        call.err << "Design preview failed: " << call.shown(failureText(e)) << "\n";
        return 1;
    }
}

}  // namespace LorvanApp::CLI
