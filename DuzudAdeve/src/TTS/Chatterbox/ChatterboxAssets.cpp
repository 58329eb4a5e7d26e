/*
 * Finds the models folder and keeps a repository's side files present and readable on disk.
 * ensureSideFiles downloads what is absent, and readWithRepair builds on it: a failed read leads
 * to deletion, a fresh download and a second read.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxAssets.h"

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::ChatterboxAssets {

fs::path modelsRoot(const std::optional<fs::path>& directory) {
    // A directory given by the caller is returned untouched, without being created.
    if (directory) return *directory;
    const fs::path root = TtsCacheDirectory::ensure() / "Models";
    fs::create_directories(root);
    return root;
}

void ensureSideFiles(Repo repo, const fs::path& repoDir, std::span<const std::string_view> files,
                     const std::string& label, const AppLogger& logger, std::stop_token stop) {
    for (std::string_view name : files) {
        const fs::path destination = repoDir / name;
        // Presence is the only test, so a damaged file is kept until readWithRepair deletes it.
        if (fs::exists(destination)) continue;
        fs::create_directories(destination.parent_path());
        const std::string address = ModelRegistry::resolveModel(remotePath(repo), std::string(name), "main");
        const std::string description = label + " " + std::string(name);
        logger.debug("Fetching " + description + " from " + address);
        // Streamed to a temporary file beside the destination and renamed into place: a table file
        // may be larger than a fetch held in memory is allowed to be.
        AssetDownloader::ensure({description, address, destination, false,
                                 AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover)},
                                ModelHub::session(), logger, stop);
    }
}

// `read` may run twice, so it has to cope with what a failed first run left behind.
void readWithRepair(const std::function<void()>& read, Repo repo, const fs::path& repoDir,
                    std::span<const std::string_view> files, const std::string& label, const AppLogger& logger,
                    std::stop_token stop) {
    try {
        read();
        return;
    } catch (const std::exception& error) {
        // The files stay in place offline, since nothing could replace them once deleted.
        if (ModelHub::offlineMode()) {
            logger.warning("Offline mode: aux assets failed to load and re-fetch blocked. " + std::string(error.what()));
            throw;
        }
        // A cancelled read says nothing about the files' condition, so they are kept.
        if (RetryPolicy::isCancellation(error)) throw;
        logger.warning("Aux assets failed to load (" + std::string(error.what()) + "); re-fetching");
    }
    // Deleting comes first because ensureSideFiles skips files that exist. The error_code overload
    // keeps a failed removal from throwing.
    for (std::string_view name : files) {
        std::error_code ignored;
        fs::remove(repoDir / name, ignored);
    }
    ensureSideFiles(repo, repoDir, files, label, logger, stop);
    read();
}

}  // namespace DuzudAdeve::ChatterboxAssets
