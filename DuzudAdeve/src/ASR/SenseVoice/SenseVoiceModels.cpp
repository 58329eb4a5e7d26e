// The SenseVoice model set: its cache folder, download through the hub, presence check and loading.
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceModels.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/src/ASR/PieceVocabulary.h"
#include "DuzudAdeve/src/ASR/SenseVoice/SenseVoiceInternals.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

// Built on the first call, which the language makes thread-safe, so the logger is ready whenever
// it is asked for, whatever the order of static initialisation.
const AppLogger& SenseVoiceInternals::modelsLogger() {
    static const AppLogger log("SenseVoiceModels");
    return log;
}

const AppLogger& SenseVoiceInternals::managerLogger() {
    static const AppLogger log("SenseVoiceManager");
    return log;
}

// The name has no extension: requiredFiles() and load() add their own. The fp16 encoder is the one
// with the plain name.
std::string SenseVoiceInternals::encoderName(SenseVoiceEncoderPrecision precision) {
    using namespace ModelNames::SenseVoice;
    switch (precision) {
        case SenseVoiceEncoderPrecision::fp16: return std::string(encoder);
        case SenseVoiceEncoderPrecision::int8: return std::string(encoderInt8);
        case SenseVoiceEncoderPrecision::fp32: return std::string(encoderFp32);
    }
    // Reached only by a value outside the enumerators, which is treated like fp16.
    return std::string(encoder);
}

// The presence check and the recovering load share this list, so they agree on what a precision
// needs. It names the compiled encoder bundle, although load() can also open a package.
ModelNames::FileSet SenseVoiceInternals::requiredFiles(SenseVoiceEncoderPrecision precision) {
    using namespace ModelNames::SenseVoice;
    return {std::string(preprocessorFile), encoderName(precision) + ".mlmodelc", std::string(vocabularyFile)};
}

// The vocabulary sits behind a shared pointer to const, so copies of a model set share one table
// instead of duplicating it.
SenseVoiceModels::SenseVoiceModels(Model preprocessor, Model encoder, Vocabulary vocabulary)
    : preprocessor_(std::move(preprocessor)), encoder_(std::move(encoder)),
      vocabulary_(std::make_shared<const Vocabulary>(std::move(vocabulary))) {}

fs::path SenseVoiceModels::cacheDirectory(const std::optional<fs::path>& modelsRoot) {
    return modelsRoot.value_or(MLModelConfigurationUtils::defaultModelsDirectory()) / folderName(Repo::senseVoiceSmall);
}

// The answer holds for the given precision only: a folder with just the int8 encoder is not
// complete for fp32.
bool SenseVoiceModels::modelsExist(const fs::path& folder, SenseVoiceEncoderPrecision precision) {
    return ModelCache::isCacheComplete(folder, SenseVoiceInternals::requiredFiles(precision));
}

fs::path SenseVoiceModels::download(SenseVoiceEncoderPrecision precision, bool force,
                                    const DownloadProgressHandler& progress, const std::optional<fs::path>& modelsRoot) {
    const auto folder = cacheDirectory(modelsRoot);
    const auto& log = SenseVoiceInternals::modelsLogger();
    // Forcing removes the whole repository folder, including the encoders of other precisions. A
    // failed removal is ignored and the download goes ahead regardless.
    if (force) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder, precision)) {
        log.info("SenseVoice models already present at: " + folder.string());
        return folder;
    }
    log.info(std::string(platform::PlatformWording::text("Downloading SenseVoice models from HuggingFace...")));
    // The hub is given the models root, that is the parent of the cache folder, and the
    // precision's raw value as the variant to fetch.
    ModelHub::download(Repo::senseVoiceSmall, folder.parent_path(), std::string(rawValue(precision)), {},
                       DownloadConfig::standard(), progress);
    log.info("Successfully downloaded SenseVoice models");
    return folder;
}

// Opens the preprocessor, then the encoder, then the vocabulary. The first one to fail throws, so
// a half-loaded set is never returned. The loaders are parameters, which lets tests run this
// without real models.
SenseVoiceModels SenseVoiceInternals::load(const fs::path& folder, SenseVoiceEncoderPrecision precision,
                                           const Loader& loader, const Loader& loadPackage) {
    const auto loadOne = [&](const std::string& name, platform::ComputeUnits units) {
        platform::ModelConfiguration configuration;
        configuration.computeUnits = units;
        // Every choice runs on the CPU here; the choice is kept and logged.
        modelsLogger().info("Loading SenseVoice " + name + " (compute units: " +
                            std::string(platform::computeUnitsName(units)) + ")");
        const auto bundle = folder / (name + ".mlmodelc");
        // The compiled bundle wins when both forms exist, since a package has to be compiled
        // before each use.
        if (fs::exists(bundle)) return loader(bundle, configuration);
        const auto package = folder / (name + ".mlpackage");
        if (fs::exists(package)) return loadPackage(package, configuration);
        throw ASRError::processingFailed("SenseVoice model not found: " + name);
    };
    // Only fp32 asks for all compute units; fp16 and int8 ask for the CPU and the neural engine.
    // The preprocessor is always set to the CPU.
    const auto encoderUnits = precision == SenseVoiceEncoderPrecision::fp32 ? platform::ComputeUnits::all
                                                                            : platform::ComputeUnits::cpuAndNeuralEngine;
    auto preprocessor = loadOne(std::string(ModelNames::SenseVoice::preprocessor), platform::ComputeUnits::cpuOnly);
    auto encoder = loadOne(encoderName(precision), encoderUnits);
    auto vocabulary = readPieceVocabulary(folder / ModelNames::SenseVoice::vocabularyFile);
    modelsLogger().info("Loaded SenseVoice (encoder: " + std::string(rawValue(precision)) +
                        ", vocab: " + std::to_string(vocabulary.size()) + ")");
    return SenseVoiceModels(std::move(preprocessor), std::move(encoder), std::move(vocabulary));
}

// Supplies the runtime's loaders: loadModel opens a compiled bundle, loadCompiledModel takes a
// package. Both results become shared pointers to const, the form the model set stores.
SenseVoiceModels SenseVoiceModels::load(const fs::path& folder, SenseVoiceEncoderPrecision precision) {
    return SenseVoiceInternals::load(
        folder, precision,
        [](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
            return std::shared_ptr<const platform::NeuralModel>(platform::loadModel(bundle, configuration));
        },
        [](const fs::path& package, const platform::ModelConfiguration& configuration) {
            return std::shared_ptr<const platform::NeuralModel>(platform::loadCompiledModel(package, configuration));
        });
}

// Loading is handed to the hub as a callback, so that the hub can tie it to the download and its
// recovery. The closure refers to local variables and is valid only during this call.
SenseVoiceModels SenseVoiceModels::downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                                   const DownloadProgressHandler& progress,
                                                   const std::optional<fs::path>& modelsRoot) {
    // Must be the same folder the hub fills, as the callback loads from it and the hub gets its
    // parent.
    const auto folder = cacheDirectory(modelsRoot);
    return ModelHub::loadWithRecovery<SenseVoiceModels>(
        Repo::senseVoiceSmall, folder.parent_path(), SenseVoiceInternals::requiredFiles(precision),
        std::string(rawValue(precision)), DownloadConfig::standard(), progress, [&] { return load(folder, precision); });
}

}  // namespace DuzudAdeve
