/*
 * Puts the G2P model files and the lexicon JSON on disk before a phonemizer needs them. Both
 * fetches look first in the kokoro folder under the directory that defaultCacheRoot() creates, and
 * turn to the network only when something is missing there. Failures during a fetch surface as
 * StyleTTS2Error::downloadFailed, while filesystem errors from preparing the folders pass through
 * unchanged.
 */
#include "DuzudAdeve/src/TTS/StyleTTS2ResourceDownloader.h"

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/StyleTTS2Error.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve::StyleTTS2ResourceDownloader {

namespace fs = std::filesystem;

namespace {

const AppLogger& styleDownloaderLogger() {
    static const AppLogger instance("StyleTTS2ResourceDownloader");
    return instance;
}

constexpr const char* lexiconFile = "us_lexicon_cache.json";

}  // namespace

fs::path defaultCacheRoot() {
    const auto root = TtsCacheDirectory::ensure() / "Models";
    if (!fs::exists(root)) fs::create_directories(root);
    return root;
}

// The first parameter is unnamed because its value has no effect on where the files go. One
// missing name is enough to request the whole g2p-only variant, and the test is for existence
// only, not for content.
void ensureG2PAssets(const std::optional<fs::path>&, const DownloadProgressHandler& progress, std::stop_token stop) {
    const auto root = defaultCacheRoot();
    const auto folder = root / folderName(Repo::kokoro);
    bool complete = true;
    for (const auto& name : ModelNames::G2P::requiredModels()) {
        if (!fs::exists(folder / name)) {
            complete = false;
            break;
        }
    }
    if (complete) return;
    styleDownloaderLogger().info(std::string(platform::PlatformWording::text(
        "Downloading kokoro G2P CoreML assets (g2p-only variant) from HuggingFace\u2026")));
    try {
        ModelHub::download(Repo::kokoro, root, std::string("g2p-only"), {}, DownloadConfig::standard(), progress,
                           std::nullopt, stop);
    } catch (const std::exception& error) {
        throw StyleTTS2Error::downloadFailed(std::string("kokoro G2P assets: ") + error.what());
    }
}

// Returns the containing folder, not the file itself. When the lexicon is already there, no
// address is built and no session is used, so a filled cache works offline.
fs::path ensureLexiconCache() {
    const auto folder = defaultCacheRoot() / folderName(Repo::kokoro);
    fs::create_directories(folder);
    const auto local = folder / lexiconFile;
    if (fs::exists(local)) return folder;
    const auto address = ModelRegistry::baseURL() + "/" + ModelRegistry::mapRepoPath(remotePath(Repo::kokoro)) +
                         "/resolve/main/" + lexiconFile;
    // The address is assembled at run time from the registry's base URL, so it is checked before a
    // transfer starts. A malformed one is reported in the same form as a failed transfer, file
    // name first.
    if (!ModelRegistry::isValidURL(address)) {
        throw StyleTTS2Error::downloadFailed(std::string(lexiconFile) + ": " +
                                             ModelRegistry::Error::invalidURL(address).what());
    }
    try {
        AssetDownloader::Descriptor descriptor{lexiconFile, address, local, true,
                                               AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter)};
        AssetDownloader::ensure(descriptor, HFClient::session(), styleDownloaderLogger());
    } catch (const std::exception& error) {
        throw StyleTTS2Error::downloadFailed(std::string(lexiconFile) + ": " + error.what());
    }
    return folder;
}

}  // namespace DuzudAdeve::StyleTTS2ResourceDownloader
