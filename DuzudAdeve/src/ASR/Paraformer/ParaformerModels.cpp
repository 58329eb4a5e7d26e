// The Paraformer model set: its cache folder, download through the hub, presence check and loading.
#include "DuzudAdeve/ASR/Paraformer/ParaformerModels.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/src/ASR/Paraformer/ParaformerInternals.h"
#include "DuzudAdeve/src/ASR/PieceVocabulary.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

// The logger is a function-local static, so it is built on the first call, and code that logs
// during start-up does not depend on the order in which globals are set up.
const AppLogger& ParaformerInternals::modelsLogger() {
    static const AppLogger log("ParaformerModels");
    return log;
}

const AppLogger& ParaformerInternals::managerLogger() {
    static const AppLogger log("ParaformerManager");
    return log;
}

// Gives the bare model name without an extension, because load tries two extensions on it while
// requiredFiles appends one. Any precision other than int8 gets the plain name. decoderName
// branches the same way, so one precision value picks a matching pair.
std::string ParaformerInternals::encoderName(ParaformerPrecision precision) {
    using namespace ModelNames::ParaformerZh;
    return std::string(precision == ParaformerPrecision::int8 ? encoderInt8 : encoder);
}

std::string ParaformerInternals::decoderName(ParaformerPrecision precision) {
    using namespace ModelNames::ParaformerZh;
    return std::string(precision == ParaformerPrecision::int8 ? decoderInt8 : decoder);
}

// Only the encoder and decoder vary with the precision; the other three entries are the same for
// both. Those two get ".mlmodelc" appended here, while the constants for the rest are used as they
// stand. modelsExist and downloadAndLoad both take their list from here, so a new model file must
// be added here as well as in load.
ModelNames::FileSet ParaformerInternals::requiredFiles(ParaformerPrecision precision) {
    using namespace ModelNames::ParaformerZh;
    return {std::string(preprocessorFile), encoderName(precision) + ".mlmodelc", std::string(cifAlphasFile),
            decoderName(precision) + ".mlmodelc", std::string(vocabularyFile)};
}

// The vocabulary moves into a shared read-only table, so copies of the set can point to one table
// rather than repeat it.
ParaformerModels::ParaformerModels(Model preprocessor, Model encoder, Model cifAlphas, Model decoder,
                                   Vocabulary vocabulary)
    : preprocessor_(std::move(preprocessor)), encoder_(std::move(encoder)), cifAlphas_(std::move(cifAlphas)),
      decoder_(std::move(decoder)), vocabulary_(std::make_shared<const Vocabulary>(std::move(vocabulary))) {}

// The default directory is worked out even when a root is given, because value_or evaluates its
// argument first. The result is the repo's own folder below the root, and callers that need the
// root again take parent_path of it.
fs::path ParaformerModels::cacheDirectory(const std::optional<fs::path>& modelsRoot) {
    return modelsRoot.value_or(MLModelConfigurationUtils::defaultModelsDirectory()) / folderName(Repo::paraformerLargeZh);
}

// The answer holds for one precision only: a folder with just the int8 encoder and decoder does
// not count as complete for the other precision.
bool ParaformerModels::modelsExist(const fs::path& folder, ParaformerPrecision precision) {
    return ModelCache::isCacheComplete(folder, ParaformerInternals::requiredFiles(precision));
}

// The precision only decides whether the files already there are enough; it is not passed on to
// the hub. With force that check is skipped and the folder is emptied first.
fs::path ParaformerModels::download(ParaformerPrecision precision, bool force, const DownloadProgressHandler& progress,
                                    const std::optional<fs::path>& modelsRoot) {
    const auto folder = cacheDirectory(modelsRoot);
    const auto& log = ParaformerInternals::modelsLogger();
    if (force) {
        std::error_code ignored;
        // With an error code the call does not throw, so a folder that can't be removed does not
        // stop the download that follows.
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder, precision)) {
        log.info("Paraformer models already present at: " + folder.string());
        return folder;
    }
    log.info(std::string(platform::PlatformWording::text("Downloading Paraformer models from HuggingFace...")));
    // The hub is given the models root, while this method returns the repo folder below it, so
    // both must agree on the folder's name.
    ModelHub::download(Repo::paraformerLargeZh, folder.parent_path(), std::nullopt, {}, DownloadConfig::standard(),
                       progress);
    log.info("Successfully downloaded Paraformer models");
    return folder;
}

// The two loaders are parameters, so the choice of files and compute units here does not depend on
// how a model is opened.
ParaformerModels ParaformerInternals::load(const fs::path& folder, ParaformerPrecision precision, const Loader& loader,
                                           const Loader& loadPackage) {
    const auto loadOne = [&](const std::string& name, platform::ComputeUnits units) {
        platform::ModelConfiguration configuration;
        configuration.computeUnits = units;
        // Every choice runs on the CPU here; the choice is kept and logged.
        modelsLogger().info("Loading Paraformer " + name + " (compute units: " +
                            std::string(platform::computeUnitsName(units)) + ")");
        // The compiled bundle wins when both forms are present, and the package is tried only
        // without it. With neither, the exception ends the whole load, so a partly filled set is
        // never returned.
        const auto bundle = folder / (name + ".mlmodelc");
        if (fs::exists(bundle)) return loader(bundle, configuration);
        const auto package = folder / (name + ".mlpackage");
        if (fs::exists(package)) return loadPackage(package, configuration);
        throw ASRError::processingFailed("Paraformer model not found: " + name);
    };
    using namespace ModelNames::ParaformerZh;
    constexpr auto neural = platform::ComputeUnits::cpuAndNeuralEngine;
    auto preprocessorModel = loadOne(std::string(preprocessor), platform::ComputeUnits::cpuOnly);
    auto encoderModel = loadOne(encoderName(precision), neural);
    auto alphasModel = loadOne(std::string(cifAlphas), neural);
    auto decoderModel = loadOne(decoderName(precision), neural);
    auto vocabulary = readPieceVocabulary(folder / vocabularyFile);
    modelsLogger().info("Loaded Paraformer (encoder/decoder: " + std::string(rawValue(precision)) +
                        ", vocab: " + std::to_string(vocabulary.size()) + ")");
    // The four models share one type, so swapping two of them would still compile. The order must
    // stay preprocessor, encoder, alphas, decoder.
    return ParaformerModels(std::move(preprocessorModel), std::move(encoderModel), std::move(alphasModel),
                            std::move(decoderModel), std::move(vocabulary));
}

// Supplies the platform's loaders: the first for ".mlmodelc" bundles, the second for ".mlpackage"
// folders. Both results become shared pointers to const models.
ParaformerModels ParaformerModels::load(const fs::path& folder, ParaformerPrecision precision) {
    return ParaformerInternals::load(
        folder, precision,
        [](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
            return std::shared_ptr<const platform::NeuralModel>(platform::loadModel(bundle, configuration));
        },
        [](const fs::path& package, const platform::ModelConfiguration& configuration) {
            return std::shared_ptr<const platform::NeuralModel>(platform::loadCompiledModel(package, configuration));
        });
}

// Loading is handed over as a callback, so the hub decides when it runs in relation to the
// download. The callback captures the local folder and precision by reference and so must not be
// kept after this call returns.
ParaformerModels ParaformerModels::downloadAndLoad(ParaformerPrecision precision,
                                                   const DownloadProgressHandler& progress,
                                                   const std::optional<fs::path>& modelsRoot) {
    const auto folder = cacheDirectory(modelsRoot);
    return ModelHub::loadWithRecovery<ParaformerModels>(
        Repo::paraformerLargeZh, folder.parent_path(), ParaformerInternals::requiredFiles(precision), std::nullopt,
        DownloadConfig::standard(), progress, [&] { return load(folder, precision); });
}

}  // namespace DuzudAdeve
