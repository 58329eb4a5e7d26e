/*
 * Locates, fetches and loads the two networks used for CAM++ speaker embeddings. downloadAndLoad
 * chains the steps: download returns the folder that holds the models, and load opens both
 * networks from it. A folder that already passes modelsExist is reused without a transfer unless
 * the caller forces one. Failure to find either network surfaces as an ASRError, so a
 * CampPlusModels built by load has both.
 */
#include "DuzudAdeve/Diarizer/CampPlus/CampPlusModels.h"

#include <system_error>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {

// The function-local static is built on first use, so logging does not depend on the
// initialization order of globals.
const AppLogger& campPlusLog() {
    static const AppLogger instance("CampPlusModels");
    return instance;
}

std::shared_ptr<platform::NeuralModel> loadCampPlusModel(std::string_view name, const std::filesystem::path& folder,
                                                 platform::ComputeUnits units) {
    auto model = MLModelConfigurationUtils::loadBundleOrPackage(
        folder, name, MLModelConfigurationUtils::defaultConfiguration(units));
    // A null result becomes an exception here, so load never passes a null model to the
    // constructor.
    if (!model) throw ASRError::processingFailed("CAM++ model not found: " + std::string(name));
    return model;
}

}  // namespace

CampPlusModels::CampPlusModels(std::shared_ptr<platform::NeuralModel> preprocessor,
                               std::shared_ptr<platform::NeuralModel> model)
    : preprocessor_(std::move(preprocessor)), model_(std::move(model)) {}

bool CampPlusModels::modelsExist(const std::filesystem::path& directory) {
    // A bundle counts only with its model file and no partial download left in it: an interrupted
    // download must not pass for an installed model.
    return ModelCache::isCacheComplete(directory, ModelNames::CampPlus::requiredModels());
}

std::filesystem::path CampPlusModels::download(bool force, const DownloadProgressHandler& progressHandler,
                                               const std::optional<std::filesystem::path>& modelsRoot) {
    // The data folder (XDG, else ~/.local/share): models never land in a temporary folder.
    const auto root = modelsRoot.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    const auto folder = root / folderName(Repo::campPlus);
    // A forced download skips the completeness check and clears the folder first, so old files do
    // not mix with new ones. Removal errors are ignored and the download goes ahead.
    if (force) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    } else if (modelsExist(folder)) {
        campPlusLog().info("CAM++ models already present at: " + folder.string());
        return folder;
    }
    campPlusLog().info(platform::PlatformWording::text("Downloading CAM++ models from HuggingFace..."));
    // The hub gets the root, not the folder, because it appends the repository's folder name
    // itself.
    ModelHub::download(Repo::campPlus, root, std::nullopt, {}, DownloadConfig::standard(), progressHandler);
    return folder;
}

CampPlusModels CampPlusModels::load(const std::filesystem::path& directory) {
    // The preprocessor is asked to run on the CPU alone, while the embedding model below may also
    // use the GPU.
    auto preprocessor = loadCampPlusModel(ModelNames::CampPlus::preprocessor, directory, platform::ComputeUnits::cpuOnly);
    auto model = loadCampPlusModel(ModelNames::CampPlus::model, directory, platform::ComputeUnits::cpuAndGPU);
    campPlusLog().info("Loaded CAM++ speaker-embedding models");
    return CampPlusModels(std::move(preprocessor), std::move(model));
}

CampPlusModels CampPlusModels::downloadAndLoad(const DownloadProgressHandler& progressHandler,
                                               const std::optional<std::filesystem::path>& modelsRoot) {
    return load(download(false, progressHandler, modelsRoot));
}

}  // namespace DuzudAdeve
