#include "DuzudAdeve/TTS/TtsCacheDirectory.h"

#include "platform/foundation/Folders.h"

namespace DuzudAdeve::TtsCacheDirectory {

std::filesystem::path ensure() {
    const auto folder = platform::folders::cacheHome() / "duzudadeve";
    // symlink_status: a dangling link or a file standing there is present too, and returned as it is.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder))) {
        std::filesystem::create_directories(folder);
    }
    return folder;
}

}  // namespace DuzudAdeve::TtsCacheDirectory
