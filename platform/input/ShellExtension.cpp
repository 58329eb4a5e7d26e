/*
 * Finds the folders that hold the extension, writes the user's own copy, and puts a status into
 * words. Search and install build on the same per-user data folder, so a copy just written comes
 * first in the next search. Nothing is cached: the environment is read again on each call.
 */
#include "platform/input/ShellExtension.h"

#include <algorithm>
#include <cstdlib>

#include "embedded/ShellExtensionFiles.h"
#include "platform/foundation/AtomicFile.h"

namespace platform::shell {

namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one look alike to the callers, which use their fallback for
    // both.
    return value ? value : "";
}

fs::path dataHome() {
    const std::string home = environment("XDG_DATA_HOME");
    // A relative value is ignored, as if the variable were unset.
    if (!home.empty() && home[0] == '/') return home;
    return fs::path(environment("HOME")) / ".local" / "share";
}

}  // namespace

std::vector<fs::path> installedFolders() {
    // The user's folder goes in first and the order is kept; a root named twice is listed twice.
    std::vector<fs::path> roots{dataHome()};
    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= dirs.size();) {
        // Without another colon the end is the string's length, and the step past it ends the
        // loop. "/a::/b" gives "/a" (0 to 2), skips the empty entry at 3, then gives "/b" (4 to
        // 6).
        const auto end = std::min(dirs.find(':', start), dirs.size());
        if (end > start && dirs[start] == '/') roots.emplace_back(dirs.substr(start, end - start));
        start = end + 1;
    }
    std::vector<fs::path> found;
    for (const auto& root : roots) {
        const auto folder = root / "gnome-shell" / "extensions" / uuid;
        std::error_code error;
        // With the error code, a folder that cannot be examined counts as not holding the
        // extension instead of throwing.
        if (fs::is_regular_file(folder / "metadata.json", error)) found.push_back(folder);
    }
    return found;
}

void installForUser() {
    const auto folder = dataHome() / "gnome-shell" / "extensions" / uuid;
    fs::create_directories(folder);
    writeFileAtomically(folder / "metadata.json", embedded::ShellExtensionFiles::metadata_json(), NewFileAccess::shared);
    writeFileAtomically(folder / "extension.js", embedded::ShellExtensionFiles::extension_js(), NewFileAccess::shared);
}

std::string explanation(const ExtensionStatus& status) {
    switch (status.state) {
        case State::running:
            return {};
        case State::noShell:
            return "GNOME Shell does not answer on the session bus";
        case State::notInstalled:
            return "Miravo's GNOME Shell extension is not installed";
        case State::needsLogin:
            return "GNOME starts Miravo's GNOME Shell extension only after a new login: log out and back in";
        case State::switchedOff:
            return "Miravo's GNOME Shell extension is switched off";
        case State::switchedOffUntilLogin:
            return "Miravo's GNOME Shell extension is switched off, and GNOME starts it only after a new login";
        case State::extensionsOff:
            return "extensions are switched off in GNOME's Extensions app, Miravo's among them";
        // Leaves the switch for the text below, which adds the shell's error in brackets when
        // there is one.
        case State::failed:
            break;
    }
    return "GNOME Shell could not run Miravo's extension" + (status.detail.empty() ? "" : " (" + status.detail + ")");
}

}  // namespace platform::shell
