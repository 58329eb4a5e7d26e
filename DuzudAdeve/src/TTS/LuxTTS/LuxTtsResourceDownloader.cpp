/*
 * Checks whether the files a variant requires are already under the repository folder and starts a
 * download only when one is absent. ensureModels works out the folder from the caller's root or
 * from defaultCacheRoot, and returns the same path on both routes, so the caller need not know
 * which was taken.
 */
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsResourceDownloader.h"

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformWording.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::LuxTtsResourceDownloader {

namespace {

const AppLogger& logger() {
    static const AppLogger shared("LuxTtsResourceDownloader");
    return shared;
}

}  // namespace

fs::path defaultCacheRoot() {
    const auto root = TtsCacheDirectory::ensure() / "Models";
    fs::create_directories(root);
    return root;
}

fs::path ensureModels(const std::optional<fs::path>& directory, const std::string& variant,
                      const DownloadProgressHandler& progress, std::stop_token stop) {
    // defaultCacheRoot runs only when no directory was given, so a caller with its own root
    // creates nothing in the default cache.
    const auto root = directory ? *directory : defaultCacheRoot();
    const auto repoDir = root / folderName(Repo::luxtts);
    bool complete = true;
    for (const auto& name : ModelNames::LuxTts::requiredFiles(variant)) {
        if (!fs::exists(repoDir / name)) {
            complete = false;
            break;
        }
    }
    if (complete) {
        logger().info("LuxTTS assets found in cache at " + repoDir.string());
        return repoDir;
    }
    logger().info(std::string(platform::PlatformWording::text("Downloading LuxTTS CoreML assets (")) + variant +
                  std::string(platform::PlatformWording::text("/) from HuggingFace\u2026")));
    try {
        ModelHub::download(Repo::luxtts, root, variant, {}, DownloadConfig::standard(), progress, std::nullopt, stop);
    } catch (const platform::CancellationError&) {
        // Caught ahead of the general handler so that a stop reaches the caller as a cancellation
        // and not as downloadFailed.
        throw;
    } catch (const std::exception& error) {
        throw LuxTtsError::downloadFailed(error.what());
    }
    return repoDir;
}

}  // namespace DuzudAdeve::LuxTtsResourceDownloader
