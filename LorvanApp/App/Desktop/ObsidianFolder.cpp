#include "LorvanApp/App/Desktop/ObsidianFolder.h"

#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

void ObsidianFolder::choose(LorvanCore::AppSettings& settings, FolderChooser& chooser) {
    FolderChooser::Request request{prompt, message, {}};
    // Not trimmed: a folder named with spaces is still a folder.
    if (const std::string current = settings.obsidianFolder(); !current.empty()) request.start = current;
    if (const auto chosen = chooser.chooseFolder(request)) settings.setObsidianFolder(chosen->string());
}

}  // namespace LorvanApp
