// Language-specific Parakeet model sets through the model hub.
#include "DuzudAdeve/ASR/Parakeet/ParakeetLanguageModels.h"

#include "DuzudAdeve/ASR/AsrModelsError.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/SystemInfo.h"
#include "DuzudAdeve/src/ASR/Parakeet/TokenVocabularyFile.h"

namespace DuzudAdeve::ParakeetLanguageModelLoading {

namespace fs = std::filesystem;
using platform::ComputeUnits;

namespace {

// The error_code overload reports trouble through its argument instead of throwing, so the
// presence checks below stay plain yes or no answers.
bool isPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The hub load, and once more after purging the repository's folder when the failure was neither
// offline, a cancellation nor transient. The second failure is diagnosed against the hub's sizes.
ModelHub::LoadedModels loadThroughHub(const ParakeetLanguageModelFiles& files, const std::vector<std::string>& names,
                                      const fs::path& root, ComputeUnits units,
                                      const DownloadProgressHandler& progressHandler, const std::stop_token& stop) {
    const AppLogger& log = FileDownloader::logger();
    SystemInfo::logOnce(log);
    // Both tries go through this lambda, so the second asks for the same names, units and settings
    // as the first.
    const auto attempt = [&] {
        return ModelHub::loadModels(files.repo, names, root, units, std::nullopt, DownloadConfig::standard(),
                                    progressHandler, stop);
    };
    try {
        return attempt();
    } catch (const std::exception& failure) {
        const std::string description = failure.what();
        // The three early exits rethrow before the purge is reached. Offline, a purge would remove
        // files that cannot be fetched again; after a cancellation or a transient error, it would
        // discard what a later call can resume from.
        if (ModelHub::offlineMode()) {
            log.warning("Offline mode: load failed and re-download blocked. " + description);
            throw;
        }
        if (RetryPolicy::isCancellation(failure)) {
            log.info("Load cancelled; preserving model cache. " + description);
            throw;
        }
        if (RetryPolicy::isRetryable(failure)) {
            log.warning("Load failed with transient network error; preserving model cache for resume. " + description);
            throw;
        }
        log.warning("First load failed: " + description);
    }
    log.info("Deleting cache and re-downloading\u2026");
    ModelCache::purgeCorruptedCache(root / folderName(files.repo));
    try {
        return attempt();
    } catch (const std::exception& failure) {
        // A cancelled second try is no evidence of bad files, so it goes without a diagnosis.
        // Otherwise the repository's required names are joined with the ones this call asked for,
        // as the two lists may differ.
        if (!RetryPolicy::isCancellation(failure)) {
            ModelNames::FileSet required = ModelNames::getRequiredModelNames(files.repo);
            required.insert(names.begin(), names.end());
            ModelHub::logLoadFailureSizeDiagnosis(files.repo, root, required);
        }
        // The caller sees the second failure; the first one survives only in the log.
        throw;
    }
}

}  // namespace

// load() falls back to this when its caller passes no configuration, and the compute units set
// here then go to the hub as well.
platform::ModelConfiguration defaultConfiguration() {
    platform::ModelConfiguration configuration =
        MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine);
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

fs::path defaultCacheDirectory(const ParakeetLanguageModelFiles& files) {
    return MLModelConfigurationUtils::defaultModelsDirectory(files.repo);
}

// A set with both an int8 and an fp32 file passes with either encoder, so true does not tell which
// precision is on disk. The joint counts only when the set names one.
bool modelsExist(const ParakeetLanguageModelFiles& files, const fs::path& directory) {
    if (!isPresent(directory / files.preprocessorFileName) || !isPresent(directory / files.decoderFileName))
        return false;
    const bool eitherEncoder = files.hasInt8Encoder && files.fp32EncoderFileName;
    const bool encoder = isPresent(directory / files.encoderFileName) ||
                         (eitherEncoder && isPresent(directory / *files.fp32EncoderFileName));
    if (!encoder) return false;
    if (files.jointFileName && !isPresent(directory / *files.jointFileName)) return false;
    return isPresent(directory / files.vocabularyFileName);
}

fs::path download(const ParakeetLanguageModelFiles& files, const std::optional<fs::path>& to, bool useInt8Encoder,
                  bool downloadBothEncoders, bool force, const DownloadProgressHandler& progressHandler,
                  std::stop_token stop) {
    const AppLogger logger(files.loggerCategory);
    const fs::path target = to.value_or(defaultCacheDirectory(files));
    logger.info("Preparing " + files.displayName + " models at: " + target.string());
    // With `force` the presence check is skipped, as the folder has just been removed. Without it,
    // a complete folder ends the call before the hub is asked for anything.
    if (force) {
        if (isPresent(target)) fs::remove_all(target);  // a failed removal throws the file system's error
    } else if (modelsExist(files, target)) {
        logger.info(files.displayName + " models already present at: " + target.string());
        return target;
    }

    std::vector<std::string> names{files.preprocessorFileName, files.decoderFileName};
    if (files.hasInt8Encoder) {
        // fp32 comes first only when int8 was not asked for and an fp32 file is named. With both
        // files named and useInt8Encoder false, fp32 is requested, and downloadBothEncoders adds
        // int8 after it. With no fp32 file, int8 is requested whatever the flag says, and there is
        // no second encoder to add.
        const bool int8Primary = useInt8Encoder || !files.fp32EncoderFileName;
        names.push_back(int8Primary ? files.encoderFileName : *files.fp32EncoderFileName);
        if (downloadBothEncoders && files.fp32EncoderFileName)
            names.push_back(useInt8Encoder ? *files.fp32EncoderFileName : files.encoderFileName);
    } else {
        // Without an int8 variant encoderFileName is the one encoder, and the two encoder flags
        // have no effect.
        names.push_back(files.encoderFileName);
    }
    if (files.jointFileName) names.push_back(*files.jointFileName);

    // Loading proves the files load; the models themselves are not kept.
    (void)loadThroughHub(files, names, target.parent_path(), ComputeUnits::cpuAndNeuralEngine, progressHandler, stop);
    logger.info("Successfully downloaded " + files.displayName + " models");
    return target;
}

ParakeetLanguageModelSet load(const ParakeetLanguageModelFiles& files, const fs::path& from, bool useInt8Encoder,
                              const std::optional<platform::ModelConfiguration>& configuration,
                              const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    const AppLogger logger(files.loggerCategory);
    logger.info("Loading " + files.displayName + " models from: " + from.string());
    const platform::ModelConfiguration chosen = configuration.value_or(defaultConfiguration());
    // Has to agree with the primary choice in download(), or the load would ask for an encoder
    // that was not fetched. A set without an fp32 file falls back to encoderFileName even when
    // useInt8Encoder is false.
    const std::string encoderFile = files.hasInt8Encoder && !useInt8Encoder && files.fp32EncoderFileName
                                        ? *files.fp32EncoderFileName
                                        : files.encoderFileName;
    std::vector<std::string> names{files.preprocessorFileName, encoderFile, files.decoderFileName};
    if (files.jointFileName) names.push_back(*files.jointFileName);

    // The hub gets the parent of `from`, because it works from a root that holds repository
    // folders. The last part of `from` therefore has to be the repository's own folder name. Of
    // the configuration, only the compute units are passed on here; the whole of it is stored in
    // the set below.
    ModelHub::LoadedModels loaded =
        loadThroughHub(files, names, from.parent_path(), chosen.computeUnits, progressHandler, stop);
    // A name the hub did not return becomes null, which the checks below turn into an error naming
    // the model set.
    const auto take = [&loaded](const std::string& name) {
        const auto found = loaded.find(name);
        return found == loaded.end() ? nullptr : found->second;
    };
    ParakeetLanguageModelSet set;
    set.preprocessor = take(files.preprocessorFileName);
    set.encoder = take(encoderFile);
    set.decoder = take(files.decoderFileName);
    if (!set.preprocessor || !set.encoder || !set.decoder)
        throw AsrModelsError::loadingFailed("Failed to load " + files.displayName +
                                            " models (preprocessor, encoder, or decoder missing)");
    // A set that names no joint is complete without one and leaves set.joint empty; a named joint
    // that did not load is an error.
    if (files.jointFileName) {
        set.joint = take(*files.jointFileName);
        if (!set.joint) throw AsrModelsError::loadingFailed("Failed to load " + files.displayName + " joint model");
    }
    const std::string tag = files.hasInt8Encoder ? (useInt8Encoder ? "int8" : "fp32") : "default";
    logger.info("Loaded preprocessor, encoder (" + tag + "), decoder" + (set.joint ? ", and joint" : ""));

    set.configuration = chosen;
    // Read after the hub load, since that may have purged and fetched the folder again. A missing
    // or malformed vocabulary is therefore reported only once the models have loaded.
    set.vocabulary = loadVocabulary(files, from);
    logger.info("Successfully loaded " + files.displayName + " models with " + std::to_string(set.vocabulary.size()) +
                " tokens");
    set.blankId = files.blankId;
    return set;
}

// Failures stay distinguishable for the caller: a missing file gives modelNotFound, a read error
// passes through unchanged, and text that cannot be parsed gives loadingFailed.
TokenVocabulary loadVocabulary(const ParakeetLanguageModelFiles& files, const fs::path& directory) {
    const fs::path file = directory / files.vocabularyFileName;
    if (!isPresent(file)) throw AsrModelsError::modelNotFound("vocab.json", file);
    // Read errors pass through; only what was read is judged here.
    const std::string text = TokenVocabularyFile::read(file);
    std::optional<TokenVocabulary> vocabulary;
    try {
        vocabulary = TokenVocabularyFile::parse(text);
    } catch (const std::exception&) {
        // Text that is no JSON document fails like a document of the wrong shape.
    }
    if (!vocabulary)
        throw AsrModelsError::loadingFailed("Failed to parse vocab.json - expected array or dictionary format");
    AppLogger(files.loggerCategory)
        .info("Loaded " + files.displayName + " vocabulary with " + std::to_string(vocabulary->size()) +
              " tokens from " + file.string());
    return std::move(*vocabulary);
}

}  // namespace DuzudAdeve::ParakeetLanguageModelLoading
