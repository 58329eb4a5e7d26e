/*
 * Finds or downloads one variant's model bundles and hands out the loaded models. loadIfNeeded
 * comes first: it settles the folder and loads the encoder, after which synthesizer picks the
 * bucket for a frame count and loads that model on first use. Two mutexes share the work: loading_
 * lets one load run at a time, and lock_ guards the fields for short reads and writes. loading_ is
 * taken before lock_ throughout, and that order must hold to rule out a deadlock.
 */
#include "DuzudAdeve/src/TTS/Inflect/InflectModelStore.h"

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Inflect/InflectConstants.h"
#include "DuzudAdeve/TTS/Inflect/InflectError.h"
#include "DuzudAdeve/src/TTS/StyleTTS2ResourceDownloader.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace {

const AppLogger& inflectDownloaderLogger() {
    static const AppLogger instance("InflectResourceDownloader");
    return instance;
}

const AppLogger& inflectStoreLogger() {
    static const AppLogger instance("InflectModelStore");
    return instance;
}

Repo inflectRepo(InflectVariant variant) {
    return variant.size == InflectVariant::Size::nano ? Repo::inflectNano : Repo::inflectMicro;
}

}  // namespace

// Completeness means that each required name exists in the folder; contents are not looked at. One
// absent name is enough to start the download.
fs::path InflectResourceDownloader::ensureModels(InflectVariant variant, const std::optional<fs::path>& directory,
                                                 const DownloadProgressHandler& progress, std::stop_token stop) {
    const auto base = directory ? *directory : StyleTTS2ResourceDownloader::defaultCacheRoot();
    const auto repo = inflectRepo(variant);
    const auto folder = base / folderName(repo);
    bool complete = true;
    for (const auto& name : ModelNames::Inflect::requiredModels()) {
        if (!fs::exists(folder / name)) {
            complete = false;
            break;
        }
    }
    if (complete) {
        inflectDownloaderLogger().info("Inflect " + variant.rawValue() + " models found in cache at " + folder.string());
        return folder;
    }
    inflectDownloaderLogger().info("Downloading Inflect " + variant.rawValue() +
                                   std::string(platform::PlatformWording::text(" CoreML models from HuggingFace\u2026")));
    try {
        ModelHub::download(repo, base, std::nullopt, {}, DownloadConfig::standard(), progress, std::nullopt, stop);
    } catch (const platform::CancellationError&) {
        // Cancellation keeps its own type instead of being reported as downloadFailed.
        throw;
    } catch (const std::exception& error) {
        throw InflectError::downloadFailed(error.what());
    }
    return folder;
}

InflectModelStore::InflectModelStore(InflectVariant variant, std::optional<fs::path> directory,
                                     platform::ComputeUnits computeUnits, InflectManager::ModelLoader loader)
    : variant_(variant),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      loader_(loader ? std::move(loader) : InflectManager::ModelLoader(platform::loadModel)) {}

InflectModelStore::Model InflectModelStore::loadModel(const fs::path& folder, const std::string& file) const {
    const auto bundle = folder / file;
    // Tested first so that an absent bundle is told apart from one that exists but does not load.
    if (!fs::exists(bundle)) throw InflectError::modelFileNotFound(file);
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    Model model;
    try {
        model = loader_(bundle, configuration);
    } catch (const std::exception& error) {
        throw InflectError::corruptedModel(file, error.what());
    }
    // A loader may return null without throwing; caught here, a null model never enters the cache.
    if (!model) throw InflectError::corruptedModel(file, "the runtime returned no model");
    return model;
}

// The encoder marks the store as loaded and is set last, so a failed call can be repeated. lock_
// is free during the download and the load, and encoder() throws notInitialized in the meantime
// instead of waiting.
void InflectModelStore::loadIfNeeded(const DownloadProgressHandler& progress, std::stop_token stop) {
    std::lock_guard loading(loading_);
    {
        std::lock_guard guard(lock_);
        if (encoderModel_) return;
    }
    const auto folder = InflectResourceDownloader::ensureModels(variant_, directory_, progress, stop);
    {
        std::lock_guard guard(lock_);
        repoDirectory_ = folder;
    }
    auto encoder = loadModel(folder, std::string(ModelNames::Inflect::encoderFile));
    {
        std::lock_guard guard(lock_);
        encoderModel_ = std::move(encoder);
    }
    inflectStoreLogger().info("Inflect " + variant_.rawValue() + " encoder loaded from " + folder.string());
}

InflectModelStore::Model InflectModelStore::encoder() const {
    std::lock_guard guard(lock_);
    if (!encoderModel_) throw InflectError::notInitialized();
    return encoderModel_;
}

// Takes the first size that fits, which is the smallest as long as frameBuckets is in ascending
// order. 100 frames get bucket 256; 2049 frames fit none, leave the bucket at 0 and raise
// durationOverflow.
std::pair<InflectModelStore::Model, int> InflectModelStore::synthesizer(long long frames) {
    int bucket = 0;
    for (int size : InflectConstants::frameBuckets) {
        if (size >= frames) {
            bucket = size;
            break;
        }
    }
    if (bucket == 0) throw InflectError::durationOverflow(frames, InflectConstants::maxFrames);
    // Held across the load so that overlapping calls load a bucket once.
    std::lock_guard loading(loading_);
    fs::path folder;
    {
        std::lock_guard guard(lock_);
        // A call that waited on loading_ for the same bucket finds the model here and skips the
        // load.
        if (auto found = bucketModels_.find(bucket); found != bucketModels_.end()) return {found->second, bucket};
        if (!repoDirectory_) throw InflectError::notInitialized();
        folder = *repoDirectory_;
    }
    auto model = loadModel(folder, ModelNames::Inflect::synthesizerFile(bucket));
    {
        std::lock_guard guard(lock_);
        bucketModels_[bucket] = model;
    }
    inflectStoreLogger().info("Inflect " + variant_.rawValue() + " synthesizer bucket f" + std::to_string(bucket) +
                              " loaded");
    return {model, bucket};
}

// Drops the store's references only: a model that a running prediction still holds lives until
// that call lets go. encoder() throws again until the next loadIfNeeded.
void InflectModelStore::unload() {
    std::lock_guard guard(lock_);
    encoderModel_.reset();
    bucketModels_.clear();
}

}  // namespace DuzudAdeve
