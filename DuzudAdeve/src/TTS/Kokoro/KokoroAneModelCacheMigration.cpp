/*
 * Swaps cached stage bundles that lack the flexible-shape marker for fresh downloads, keeping the
 * old ones until the new ones are proved. A run settles leftovers of an earlier one, lists the
 * legacy bundles, renames them to backups, downloads, checks the marker and then drops the
 * backups. The backup folders are the only record of progress, so a run cut short at any point can
 * be sorted out by the next from what is on disk. The cache lock has to be held across all of
 * these steps.
 */
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelCacheMigration.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "DuzudAdeve/ModelHub/CacheFolderLock.h"
#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneStage.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace KokoroAneModelCompatibility {

// A plain byte search through the mapped file, with no parsing of the model. Each failure on the
// way, from open to mmap, gives false, so an unreadable model is treated like an old one.
bool carriesFlexibleShapes(const fs::path& bundle) {
    const auto file = platform::modelFile(bundle);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool found = false;
    // mmap refuses a length of zero, and folders or devices have no model text to search, so only
    // a non-empty regular file is mapped.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            const std::string_view bytes(static_cast<const char*>(mapped), size);
            // The view points straight into the mapping, so the search has to finish before
            // munmap.
            found = bytes.find(flexibleShapeAttribute) != std::string_view::npos;
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
    return found;
}

std::vector<std::string> existingBundlesRequiringMigration(const fs::path& repoDirectory,
                                                           const std::set<std::string>& modelNames) {
    std::vector<std::string> legacy;
    for (const auto& name : modelNames) {  // a std::set walks in ascending order
        const auto bundle = repoDirectory / name;
        // An absent bundle is not legacy, as there is nothing to move aside. A folder whose model
        // file cannot be read does count and will be replaced.
        if (fs::is_directory(bundle) && !carriesFlexibleShapes(bundle)) legacy.push_back(name);
    }
    return legacy;
}

}  // namespace KokoroAneModelCompatibility

namespace KokoroAneModelCacheMigration {

namespace {

const AppLogger& migrationLogger() {
    static const AppLogger instance("KokoroAneModelCacheMigration");
    return instance;
}

std::set<std::string> stageBundles() {
    std::set<std::string> names;
    for (auto stage : KokoroAneStages::allCases) names.emplace(KokoroAneStages::bundleName(stage));
    return names;
}

fs::path backupOf(const fs::path& folder, const std::string& name) {
    return folder / (name + std::string(KokoroAneModelCompatibility::backupSuffix));
}

// A backup means an earlier run did not finish. If the bundle beside it has the marker, the
// download had succeeded and only the backup is stale; otherwise the bundle is partial or gone and
// the backup takes its place.
void recoverInterruptedMigration(const fs::path& folder, const std::set<std::string>& names,
                                 const FileOperations& files) {
    for (const auto& name : names) {
        const auto backup = backupOf(folder, name);
        if (!fs::exists(backup)) continue;
        const auto bundle = folder / name;
        if (KokoroAneModelCompatibility::carriesFlexibleShapes(bundle)) {
            try {
                files.remove(backup);
            } catch (const std::exception& error) {
                migrationLogger().warning("Could not remove stale Kokoro ANE migration backup at " + backup.string() + ": " +
                                 error.what());
            }
            continue;
        }
        // The old bundle goes first because a folder cannot be renamed onto one that has content.
        // Errors here are passed on, unlike those from removing a stale backup.
        if (fs::exists(bundle)) files.remove(bundle);
        files.move(backup, bundle);
        migrationLogger().info("Recovered interrupted Kokoro ANE cache migration for " + name);
    }
}

// Undoes the moves in reverse order. Each bundle has its own try, so one failure neither stops the
// rest nor hides the error the caller is about to rethrow.
void rollback(const std::vector<std::string>& moved, const fs::path& folder, const FileOperations& files) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const auto bundle = folder / *it;
        const auto backup = backupOf(folder, *it);
        try {
            if (fs::exists(bundle)) files.remove(bundle);
            if (fs::exists(backup)) files.move(backup, bundle);
        } catch (const std::exception& error) {
            migrationLogger().error("Failed to roll back Kokoro ANE cache migration for " + *it + ": " + error.what());
        }
    }
}

}  // namespace

FileOperations FileOperations::standard() {
    // A backup sits beside its bundle in the same folder, so the move is a rename and copies no
    // model data.
    return {[](const fs::path& from, const fs::path& to) { fs::rename(from, to); },
            [](const fs::path& item) { fs::remove_all(item); }};
}

void repairIfNeeded(Repo repo, const fs::path& modelsDirectory, const fs::path& repoDirectory,
                    const DownloadProgressHandler& progress, std::stop_token stop, const FileOperations& files,
                    const Download& download) {
    const auto names = stageBundles();
    CacheFolderLock lock(repoDirectory, *DownloadConfig::standard().timers, stop);
    // Must precede the scan: a restored bundle is still legacy and has to be found by it, and the
    // backup name must be free before the bundle is moved again.
    recoverInterruptedMigration(repoDirectory, names, files);
    const auto legacy = KokoroAneModelCompatibility::existingBundlesRequiringMigration(repoDirectory, names);
    if (legacy.empty()) return;
    std::string list;
    for (const auto& name : legacy) list += (list.empty() ? "" : ", ") + name;
    migrationLogger().warning("Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: " + list);

    std::vector<std::string> moved;
    for (const auto& name : legacy) {
        try {
            files.move(repoDirectory / name, backupOf(repoDirectory, name));
        } catch (...) {
            // The bundle whose move failed is not in moved yet, so only the earlier ones are put
            // back.
            rollback(moved, repoDirectory, files);
            throw;
        }
        moved.push_back(name);
    }
    try {
        // An empty function, the default, selects the hub's own download.
        if (download) {
            download(repo, modelsDirectory, progress, stop);
        } else {
            ModelHub::download(repo, modelsDirectory, std::nullopt, {}, DownloadConfig::standard(), progress,
                               std::nullopt, stop);
        }
    } catch (...) {
        rollback(moved, repoDirectory, files);
        throw;
    }
    std::string stillLegacy;
    for (const auto& name : moved) {
        // A download can return normally and still bring old bundles or leave one out; both lack
        // the marker here and lead to the rollback.
        if (!KokoroAneModelCompatibility::carriesFlexibleShapes(repoDirectory / name)) {
            stillLegacy += (stillLegacy.empty() ? "" : ", ") + name;
        }
    }
    if (!stillLegacy.empty()) {
        rollback(moved, repoDirectory, files);
        throw KokoroAneError::downloadFailed("Replacement bundles still lack FlexibleShapeInformation: " + stillLegacy);
    }
    for (const auto& name : moved) {
        const auto backup = backupOf(repoDirectory, name);
        try {
            // The new bundles are already proved, so a failed delete is only logged. The next run
            // finds the marker beside the backup and tries to remove it again.
            files.remove(backup);
        } catch (const std::exception& error) {
            migrationLogger().warning("Could not remove Kokoro ANE migration backup at " + backup.string() + ": " + error.what());
        }
    }
    migrationLogger().info("Kokoro ANE flexible-shape cache migration completed");
}

}  // namespace KokoroAneModelCacheMigration
}  // namespace DuzudAdeve
