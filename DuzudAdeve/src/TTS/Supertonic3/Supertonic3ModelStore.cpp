/*
 * Makes sure the Supertonic-3 files lie in a local folder, loads the neural models from it and
 * hands them out as shared pointers. The downloader functions work on the folder alone: they look
 * for names, fetch what is missing and turn failures into Supertonic3Error while letting a
 * cancellation through. The store builds on them: loadIfNeeded has to run first, since the model
 * getters throw notInitialized until it has filled their slots. Two mutexes divide the work:
 * loading_ covers a whole load, while lock_ guards the fields briefly, so a getter need not wait
 * for a download. Bucketed vector estimators are loaded later, on demand, under lock_.
 */
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3ModelStore.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Error.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;
namespace Supertonic3Names = ModelNames::Supertonic3;
using platform::ComputeUnits;

// ---- resource downloader

namespace {

const AppLogger& supertonic3DownloaderLogger() {
    static const AppLogger instance("Supertonic3ResourceDownloader");
    return instance;
}

// A directory given by the caller is returned as it is, neither checked nor created; just the
// default "Models" folder is created here.
fs::path supertonic3CacheRoot(const std::optional<fs::path>& directory) {
    if (directory) return *directory;
    const auto root = TtsCacheDirectory::ensure() / "Models";
    if (!fs::exists(root)) fs::create_directories(root);
    return root;
}

std::string platformWording(std::string_view text) {
    return std::string(platform::PlatformWording::text(text));
}

}  // namespace

fs::path Supertonic3ResourceDownloader::ensureModels(const std::optional<fs::path>& directory,
                                                     const std::optional<std::string>& veVariant,
                                                     const DownloadProgressHandler& progress, std::stop_token stop) {
    const auto root = supertonic3CacheRoot(directory);
    const auto repoDir = root / folderName(Repo::supertonic3);
    bool complete = true;
    // The list depends on the variant, so a folder that is complete for one variant can be
    // incomplete for another and lead to a download. One missing name is enough.
    for (const auto& name : Supertonic3Names::requiredFiles(veVariant)) {
        if (!fs::exists(repoDir / name)) {
            complete = false;
            break;
        }
    }
    if (complete) {
        supertonic3DownloaderLogger().info("Supertonic-3 assets found in cache at " + repoDir.string());
        return repoDir;
    }
    supertonic3DownloaderLogger().info(platformWording("Downloading Supertonic-3 CoreML assets from HuggingFace\u2026"));
    try {
        // This call gets the parent folder `root`, while the function returns the repository
        // folder below it. The voice download further down uses another overload and passes the
        // repository folder itself.
        ModelHub::download(Repo::supertonic3, root, veVariant, {}, DownloadConfig::standard(), progress, std::nullopt,
                           stop);
    } catch (const platform::CancellationError&) {
        // Rethrown unchanged so that a caller can tell a requested stop from a failed download.
        // Handlers are tried in order, so this one has to stay ahead of the general one.
        throw;
    } catch (const std::exception& error) {
        throw Supertonic3Error::downloadFailed(error.what());
    }
    // The files are not looked up again after the download; a model that is still absent shows up
    // in loadModel as modelFileNotFound.
    return repoDir;
}

fs::path Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice voice,
                                                           const std::optional<fs::path>& directory,
                                                           const DownloadProgressHandler& progress,
                                                           std::stop_token stop) {
    const std::string raw(Supertonic3Voices::rawValue(voice));
    const auto repoDir = supertonic3CacheRoot(directory) / folderName(Repo::supertonic3);
    const auto relative = Supertonic3Voices::fileName(voice);
    const auto file = repoDir / relative;
    if (fs::exists(file)) {
        supertonic3DownloaderLogger().info("Supertonic-3 voice " + raw + " found in cache");
        return file;
    }
    supertonic3DownloaderLogger().info("Downloading Supertonic-3 voice " + raw + platformWording(" from HuggingFace\u2026"));
    try {
        // The predicate is true for every path except the wanted voice's file. It compares whole
        // strings, so `relative` must have the same form as the paths the hub passes in.
        ModelHub::download(Repo::supertonic3, "voice_styles", repoDir, DownloadConfig::standard(), progress,
                           [&](const std::string& path) { return path != relative; }, std::nullopt, stop);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw Supertonic3Error::downloadFailed("voice " + raw + ": " + error.what());
    }
    // A download that returns normally does not prove that this one file arrived, so its presence
    // is checked before the path is handed to code that opens it.
    if (!fs::exists(file)) throw Supertonic3Error::downloadFailed("voice " + raw + " missing after download");
    return file;
}

Supertonic3VoiceStyle Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice voice,
                                                                    const std::optional<fs::path>& directory,
                                                                    const DownloadProgressHandler& progress,
                                                                    std::stop_token stop) {
    return Supertonic3VoiceStyle::load(downloadVoiceStyle(voice, directory, progress, stop));
}

// ---- model store

namespace {

const AppLogger& supertonic3StoreLogger() {
    static const AppLogger instance("Supertonic3ModelStore");
    return instance;
}

}  // namespace

Supertonic3ModelStore::Supertonic3ModelStore(std::optional<fs::path> directory, ComputeUnits computeUnits,
                                             Supertonic3VectorEstimator vectorEstimator, ModelLoader loader)
    : directory_(std::move(directory)),
      computeUnits_(computeUnits),
      veOption_(vectorEstimator),
      loader_(loader ? std::move(loader) : ModelLoader(platform::loadModel)) {}

// A caller's cpuOnly wins over the preference; any other setting gives way to it. With
// computeUnits_ at cpuAndGPU, for example, a bucket model still loads with cpuAndNeuralEngine.
ComputeUnits Supertonic3ModelStore::quantizedUnits(ComputeUnits preferred) const {
    return computeUnits_ == ComputeUnits::cpuOnly ? ComputeUnits::cpuOnly : preferred;
}

// The result is never null: a missing file, a loader that throws and a loader that returns nothing
// each become a Supertonic3Error naming the file. It must not take lock_, because vectorEstimator
// calls it with that non-recursive mutex already held.
Supertonic3ModelStore::Model Supertonic3ModelStore::loadModel(const fs::path& repoDir, const std::string& fileName,
                                                              const platform::ModelConfiguration& configuration) const {
    const auto bundle = repoDir / fileName;
    if (!fs::exists(bundle)) throw Supertonic3Error::modelFileNotFound(fileName);
    Model model;
    try {
        model = loader_(bundle, configuration);
    } catch (const std::exception& error) {
        throw Supertonic3Error::corruptedModel(fileName, error.what());
    }
    if (!model) throw Supertonic3Error::corruptedModel(fileName, "the runtime returned no model");
    supertonic3StoreLogger().info("Loaded " + fileName + " (" + std::string(platform::computeUnitsName(configuration.computeUnits)) +
                       ")");
    return model;
}

void Supertonic3ModelStore::loadIfNeeded(const DownloadProgressHandler& progress, std::stop_token stop) {
    // Taken before lock_ and kept to the end. A caller that waited here then finds the text
    // encoder set and returns without loading again. The inner scope drops lock_ before the slow
    // work starts.
    std::lock_guard loading(loading_);
    {
        std::lock_guard guard(lock_);
        if (textEncoderModel_) return;
    }
    const auto repoDir = Supertonic3ResourceDownloader::ensureModels(directory_, veOption_.downloadVariant(),
                                                                     progress, stop);
    {
        // Set as soon as the files are present and before any model loads, because repoDir() and
        // the later bucket loads depend on it.
        std::lock_guard guard(lock_);
        repoDirectory_ = repoDir;
    }
    const auto configFile = repoDir / Supertonic3Names::configFile;
    // The configuration is optional: without the file, or with one that fails to decode or
    // validate, config_ keeps the values it already had and loading goes on.
    if (fs::exists(configFile)) {
        try {
            std::ifstream in(configFile, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (!in) throw Supertonic3Error::configLoadFailed("cannot read " + configFile.string());
            auto decoded = Supertonic3Config::decode(bytes.str());
            // Validation runs on the local copy, so a file that decodes but holds unusable values
            // never reaches config_.
            decoded.validate();
            std::lock_guard guard(lock_);
            config_ = decoded;
        } catch (const Supertonic3Error& error) {
            supertonic3StoreLogger().warning(std::string("Failed to decode tts.json (") + error.text() +
                                  "); using compile-time defaults");
        }
    }
    supertonic3StoreLogger().info(platformWording("Loading Supertonic-3 CoreML models from ") + repoDir.string() + "\u2026");
    const auto start = std::chrono::steady_clock::now();
    platform::ModelConfiguration shared;
    shared.computeUnits = computeUnits_;
    // The model loads without lock_, which is taken just to assign the slot, so getters stay
    // responsive during a long load. If loading throws, the slot is left untouched.
    auto store = [&](Model& slot, std::string_view name) {
        auto model = loadModel(repoDir, std::string(name), shared);
        std::lock_guard guard(lock_);
        slot = std::move(model);
    };
    store(textEncoderModel_, Supertonic3Names::textEncoderFile);
    store(durationPredictorModel_, Supertonic3Names::durationPredictorFile);
    store(vocoderModel_, Supertonic3Names::vocoderFile);
    platform::ModelConfiguration estimator;
    // The fp16 estimator shares the compute units of the other models. The dynamic one needs its
    // own configuration from quantizedUnits, so it cannot go through `store`, which applies
    // `shared`.
    switch (veOption_.kind()) {
        case Supertonic3VectorEstimator::Kind::fp16Dynamic:
            store(vectorEstimatorModel_, Supertonic3Names::vectorEstimatorFile());
            break;
        case Supertonic3VectorEstimator::Kind::dynamic: {
            estimator.computeUnits = quantizedUnits(ComputeUnits::cpuAndGPU);
            auto model = loadModel(
                repoDir,
                Supertonic3Names::vectorEstimatorFile(std::string(Supertonic3Quantizations::rawValue(veOption_.quantization()))),
                estimator);
            std::lock_guard guard(lock_);
            vectorEstimatorModel_ = std::move(model);
            break;
        }
        case Supertonic3VectorEstimator::Kind::aneBucketed: break;  // each bucket on first use
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    supertonic3StoreLogger().info("Supertonic-3 models loaded in " + std::string(seconds) + "s");
}

// The pointer is copied under the lock, so the caller's model stays alive even if unload() runs
// while a prediction is in progress. The next two getters work the same way.
Supertonic3ModelStore::Model Supertonic3ModelStore::textEncoder() const {
    std::lock_guard guard(lock_);
    if (!textEncoderModel_) throw Supertonic3Error::notInitialized();
    return textEncoderModel_;
}

Supertonic3ModelStore::Model Supertonic3ModelStore::durationPredictor() const {
    std::lock_guard guard(lock_);
    if (!durationPredictorModel_) throw Supertonic3Error::notInitialized();
    return durationPredictorModel_;
}

Supertonic3ModelStore::Model Supertonic3ModelStore::vocoder() const {
    std::lock_guard guard(lock_);
    if (!vocoderModel_) throw Supertonic3Error::notInitialized();
    return vocoderModel_;
}

Supertonic3ModelStore::VectorEstimatorChoice Supertonic3ModelStore::vectorEstimator(int latentLength) {
    std::lock_guard guard(lock_);
    if (veOption_.kind() != Supertonic3VectorEstimator::Kind::aneBucketed) {
        if (!vectorEstimatorModel_) throw Supertonic3Error::notInitialized();
        // The padded length equals the latent's own length, which tells the synthesizer that no
        // padding is needed.
        return {vectorEstimatorModel_, latentLength};
    }
    std::optional<int> bucket;
    // Taking the first match gives the smallest fitting bucket only while aneBuckets is in
    // ascending order; the error text below also relies on the last entry being the largest. With
    // buckets of 100 and 200, a length of 130 would pick 200.
    for (int candidate : Supertonic3Names::aneBuckets) {
        if (candidate >= latentLength) {
            bucket = candidate;
            break;
        }
    }
    if (!bucket) {
        throw Supertonic3Error::inferenceFailed(
            "vector_estimator", "latent length " + std::to_string(latentLength) + " exceeds largest ANE bucket " +
                                    std::to_string(Supertonic3Names::aneBuckets.back()) + "; use a dynamic VectorEstimator");
    }
    if (const auto found = bucketModels_.find(*bucket); found != bucketModels_.end()) return {found->second, *bucket};
    if (!repoDirectory_) throw Supertonic3Error::notInitialized();
    platform::ModelConfiguration configuration;
    configuration.computeUnits = quantizedUnits(ComputeUnits::cpuAndNeuralEngine);
    // Loaded with lock_ held, so two callers needing the same bucket cannot both load it. The
    // price is that every other method taking lock_ waits for the first use of a bucket.
    auto model = loadModel(
        *repoDirectory_,
        Supertonic3Names::vectorEstimatorFile(std::string(Supertonic3Quantizations::rawValue(veOption_.quantization())), *bucket),
        configuration);
    // Stored only after a successful load, so a failure leaves no entry behind and the next call
    // tries again.
    bucketModels_[*bucket] = model;
    return {model, *bucket};
}

fs::path Supertonic3ModelStore::repoDir() const {
    std::lock_guard guard(lock_);
    if (!repoDirectory_) throw Supertonic3Error::notInitialized();
    return *repoDirectory_;
}

fs::path Supertonic3ModelStore::unicodeIndexerURL() const {
    return repoDir() / Supertonic3Names::unicodeIndexerFile;
}

Supertonic3Config Supertonic3ModelStore::config() const {
    std::lock_guard guard(lock_);
    return config_;
}

// Clearing the text encoder is what makes the next loadIfNeeded do its work again. Since
// repoDirectory_ stays set, a bucket can be loaded again even before that.
void Supertonic3ModelStore::unload() {
    std::lock_guard guard(lock_);
    textEncoderModel_.reset();
    durationPredictorModel_.reset();
    vectorEstimatorModel_.reset();
    bucketModels_.clear();
    vocoderModel_.reset();
}

}  // namespace DuzudAdeve
