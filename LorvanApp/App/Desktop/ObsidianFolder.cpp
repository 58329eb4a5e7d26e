#include "LorvanApp/App/Desktop/ObsidianFolder.h"

#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

void ObsidianFolder::choose(LorvanCore::AppSettings& settings, FolderChooser& chooser) {
    FolderChooser::Request request{prompt, message, {}};
    // Not trimmed: a folder named with spaces is still a folder.
    if (const std::string current = settings.obsidianFolder(); !current.empty()) request.start = current;
    chooser.chooseFolder(request, [&settings](const std::optional<std::filesystem::path>& chosen) {
        if (chosen) settings.setObsidianFolder(chosen->string());
    });
}

}  // namespace LorvanApp
