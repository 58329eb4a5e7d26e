#pragma once
// Repairs a repository folder whose stage bundles come from an older build without the flexible-shape
// marker: left-over backups settled first, legacy bundles moved aside, replaced through the hub,
// checked, and the backups deleted or, on any failure, moved back. Private to the family.
#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/Repo.h"

namespace DuzudAdeve {

namespace KokoroAneModelCompatibility {

// The text the model converter writes into a current bundle's model metadata (27 bytes).
inline constexpr std::string_view flexibleShapeAttribute = "[FlexibleShapeInformation =";
inline constexpr std::string_view backupSuffix = ".pre-flexible-shape-migration";

// Whether the bundle's model file (memory-mapped) holds the marker; a missing or unreadable one does not.
bool carriesFlexibleShapes(const std::filesystem::path& bundle);
// The names whose bundle folder exists in the folder and lacks the marker, ascending.
std::vector<std::string> existingBundlesRequiringMigration(const std::filesystem::path& repoDirectory,
                                                           const std::set<std::string>& modelNames);

}  // namespace KokoroAneModelCompatibility

namespace KokoroAneModelCacheMigration {

// What the repair does to the folder; the defaults are the file system's own operations.
struct FileOperations {
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> move;
    std::function<void(const std::filesystem::path& item)> remove;
    static FileOperations standard();
};

// Downloads the repository into the models folder (the hub's repository download by default).
using Download = std::function<void(Repo repo, const std::filesystem::path& modelsDirectory,
                                    const DownloadProgressHandler& progress, std::stop_token stop)>;

// The whole repair runs under the folder's cache lock, so a second repair of the folder waits and then
// finds nothing to migrate.
void repairIfNeeded(Repo repo, const std::filesystem::path& modelsDirectory, const std::filesystem::path& repoDirectory,
                    const DownloadProgressHandler& progress = {}, std::stop_token stop = {},
                    const FileOperations& files = FileOperations::standard(), const Download& download = {});

}  // namespace KokoroAneModelCacheMigration
}  // namespace DuzudAdeve
