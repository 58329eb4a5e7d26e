// The Canary model set: its cache folder, download through the hub, presence check and loading.
#include "DuzudAdeve/ASR/Canary/CanaryModels.h"

#include <algorithm>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Canary/CanaryConfig.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/src/ASR/Canary/CanaryInternals.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace {

// fp16 maps to the constant without a precision in its name. A value outside the enumerators ends
// up as int4, here and in decoderName.
std::string encoderName(CanaryPrecision precision) {
    using namespace ModelNames::Canary;
    switch (precision) {
        case CanaryPrecision::int4: return std::string(encoderInt4);
        case CanaryPrecision::fp16: return std::string(encoder);
        case CanaryPrecision::int8: return std::string(encoderInt8);
    }
    return std::string(encoderInt4);
}

std::string decoderName(CanaryPrecision precision) {
    using namespace ModelNames::Canary;
    switch (precision) {
        case CanaryPrecision::int4: return std::string(decoderInt4);
        case CanaryPrecision::fp16: return std::string(decoder);
        case CanaryPrecision::int8: return std::string(decoderInt8);
    }
    return std::string(decoderInt4);
}

}  // namespace

// Built on first use, which C++ makes thread-safe, and so usable from other static initialisers
// too.
const AppLogger& CanaryInternals::modelsLogger() {
    static const AppLogger log("CanaryModels");
    return log;
}

const AppLogger& CanaryInternals::managerLogger() {
    static const AppLogger log("CanaryManager");
    return log;
}

CanaryModels::CanaryModels(Model preprocessor, Model encoder, Model decoder, Model projection,
                           std::shared_ptr<const Tokenizer> tokenizer)
    : preprocessor_(std::move(preprocessor)), encoder_(std::move(encoder)), decoder_(std::move(decoder)),
      projection_(std::move(projection)), tokenizer_(std::move(tokenizer)) {}

// `modelsRoot` is the parent of the model folder: the repo's folder name is appended to a given
// root and to the default one alike. The default is worked out even when a root is given, since
// value_or takes a ready value.
fs::path CanaryModels::cacheDirectory(const std::optional<fs::path>& modelsRoot) {
    return modelsRoot.value_or(MLModelConfigurationUtils::defaultModelsDirectory()) / folderName(Repo::canary1bV2);
}

// Complete means complete for this precision; another precision has its own list of required files
// to check.
bool CanaryModels::modelsExist(const fs::path& folder, CanaryPrecision precision) {
    return ModelCache::isCacheComplete(folder, ModelNames::Canary::requiredModels(precision));
}

fs::path CanaryModels::download(CanaryPrecision precision, bool force, const DownloadProgressHandler& progress,
                                const std::optional<fs::path>& modelsRoot) {
    return CanaryInternals::download(precision, force, progress, modelsRoot, CanaryInternals::modelsLogger());
}

// Gives back the folder that load() reads from. All precisions share that folder, so `force`
// throws away the cached files of every one of them, not just those asked for.
fs::path CanaryInternals::download(CanaryPrecision precision, bool force, const DownloadProgressHandler& progress,
                                   const std::optional<fs::path>& modelsRoot, const AppLogger& log) {
    const auto folder = CanaryModels::cacheDirectory(modelsRoot);
    if (force) {
        // A failed removal is ignored and the download goes ahead over whatever is left.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (CanaryModels::modelsExist(folder, precision)) {
        // This path reports no progress, not even a final 1.0, so a caller must take the return
        // itself as the end.
        log.info("Canary models already present at: " + folder.string());
        return folder;
    }
    log.info("Downloading Canary models (" + std::string(rawValue(precision)) +
             std::string(platform::PlatformWording::text(") from HuggingFace...")));
    // The hub's file download reports 0 ... 0.5 (loading is its other half); here it is the whole operation.
    DownloadProgressHandler whole;
    if (progress) {
        // Holds `progress` by reference, so `whole` must not be called after this function
        // returns.
        whole = [&progress](const DownloadProgress& part) {
            DownloadProgress scaled = part;
            // A hub figure of 0.25 becomes 0.5 and 0.5 becomes 1.0; anything above 0.5 is held at
            // 1.0.
            scaled.fractionCompleted = std::min(1.0, part.fractionCompleted * 2);
            progress(scaled);
        };
    }
    // The hub gets the models root and not `folder`, whose last part is already the repo's own
    // folder name.
    ModelHub::download(Repo::canary1bV2, folder.parent_path(), std::string(rawValue(precision)), {},
                       DownloadConfig::standard(), whole);
    // Files already there count for nothing in the hub's figures: the end is said here.
    if (progress) {
        // Reached only when the hub call hasn't thrown, so a failed download never reports 1.0.
        const int files = static_cast<int>(ModelNames::Canary::requiredModels(precision).size());
        progress(DownloadProgress{1.0, DownloadPhase::downloading(files, files)});
    }
    log.info("Successfully downloaded Canary models");
    return folder;
}

platform::ComputeUnits CanaryInternals::encoderDecoderUnits(CanaryPrecision precision) {
    // Covers the encoder and decoder only; load() gives the preprocessor and the projection fixed
    // units whatever the precision.
    return precision == CanaryPrecision::int8 ? platform::ComputeUnits::cpuOnly
                                              : platform::ComputeUnits::cpuAndNeuralEngine;
}

// Loads the four models in pipeline order and then the vocabulary. The first one missing throws,
// and those already loaded are released on the way out. Taking both loaders as arguments lets the
// choice of files be exercised without the real runtime.
CanaryModels CanaryInternals::load(const fs::path& folder, CanaryPrecision precision, const Loader& loader,
                                   const Loader& loadPackage, const AppLogger& log) {
    const auto loadOne = [&](const std::string& name, platform::ComputeUnits units) {
        platform::ModelConfiguration configuration;
        configuration.computeUnits = units;
        // Every choice runs on the CPU here; the choice is kept and logged.
        log.info("Loading Canary " + name + " (compute units: " +
                            std::string(platform::computeUnitsName(units)) + ")");
        const auto bundle = folder / (name + ".mlmodelc");
        // A compiled .mlmodelc wins over an .mlpackage of the same name, which goes to the other
        // loader.
        if (fs::exists(bundle)) return loader(bundle, configuration);
        const auto package = folder / (name + ".mlpackage");
        if (fs::exists(package)) return loadPackage(package, configuration);
        throw ASRError::processingFailed("Canary model not found: " + name);
    };
    auto preprocessor = loadOne(std::string(ModelNames::Canary::preprocessor), platform::ComputeUnits::cpuOnly);
    auto encoder = loadOne(encoderName(precision), encoderDecoderUnits(precision));
    auto decoder = loadOne(decoderName(precision), encoderDecoderUnits(precision));
    auto projection = loadOne(std::string(ModelNames::Canary::projection), platform::ComputeUnits::cpuAndNeuralEngine);
    // Read last, so a problem with the vocabulary shows up only after all four models have loaded.
    auto tokenizer = std::make_shared<const Tokenizer>(folder / ModelNames::Canary::vocabularyFile);
    log.info("Loaded Canary (encoder/decoder: " + std::string(rawValue(precision)) + ")");
    return CanaryModels(std::move(preprocessor), std::move(encoder), std::move(decoder), std::move(projection),
                        std::move(tokenizer));
}

// Supplies the runtime's two loaders, one for compiled bundles and one for packages; the choice
// between them is made per model in CanaryInternals::load.
CanaryModels CanaryModels::load(const fs::path& folder, CanaryPrecision precision) {
    return CanaryInternals::load(
        folder, precision,
        [](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
            return std::shared_ptr<const platform::NeuralModel>(platform::loadModel(bundle, configuration));
        },
        [](const fs::path& package, const platform::ModelConfiguration& configuration) {
            return std::shared_ptr<const platform::NeuralModel>(platform::loadCompiledModel(package, configuration));
        });
}

CanaryModels CanaryModels::downloadAndLoad(CanaryPrecision precision, const DownloadProgressHandler& progress,
                                           const std::optional<fs::path>& modelsRoot) {
    // `force` is false, so a complete cache is used as it stands.
    return load(download(precision, false, progress, modelsRoot), precision);
}

}  // namespace DuzudAdeve
