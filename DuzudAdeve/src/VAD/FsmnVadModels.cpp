/*
 * Fetches the detector's two models and loads them for `FsmnVadManager`. Downloading is skipped
 * when both are already on disk, unless forced, and yields the folder that loading takes. Loading
 * by itself never downloads, and throws if either model is absent.
 */
#include "DuzudAdeve/VAD/FsmnVadModels.h"

#include <system_error>

#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/VAD/FsmnVadManager.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {

// Built on first use, so it does not depend on the initialisation order of other globals.
const AppLogger& modelsLog() {
    static const AppLogger instance("FsmnVadModels");
    return instance;
}

// The error code overload makes an unreadable path count as absent instead of throwing.
bool present(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::shared_ptr<platform::NeuralModel> loadModel(std::string_view name, const std::filesystem::path& folder,
                                                 const platform::ModelConfiguration& configuration) {
    auto model = MLModelConfigurationUtils::loadBundleOrPackage(folder, name, configuration);
    if (!model) throw FsmnVadError("FSMN-VAD model not found: " + std::string(name));
    return model;
}

}  // namespace

// Checks presence alone, not content; one missing model is enough to trigger the download.
bool FsmnVadModels::modelsExist(const std::filesystem::path& directory) {
    return present(directory / std::string(ModelNames::FsmnVad::preprocessorFile)) &&
           present(directory / std::string(ModelNames::FsmnVad::scorerFile));
}

std::filesystem::path FsmnVadModels::download(bool force, const DownloadProgressHandler& progressHandler,
                                              const std::optional<std::filesystem::path>& modelsRoot) {
    // The data folder (XDG, else ~/.local/share): models never land in a memory-backed temporary folder.
    const auto root = modelsRoot.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    const auto folder = root / folderName(Repo::fsmnVad);
    // A forced download skips the presence check and clears the folder first. A failed removal is
    // ignored and the download still goes ahead.
    if (force) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    } else if (modelsExist(folder)) {
        modelsLog().info("FSMN-VAD models already present at: " + folder.string());
        return folder;
    }
    modelsLog().info(platform::PlatformWording::text("Downloading FSMN-VAD models from HuggingFace..."));
    ModelHub::download(Repo::fsmnVad, root, std::nullopt, {}, DownloadConfig::standard(), progressHandler);
    return folder;
}

FsmnVadModels FsmnVadModels::load(const std::filesystem::path& directory) {
    // The values are positional: preprocessor first, then scorer. Each has its own compute units,
    // the preprocessor staying on the CPU while the scorer may also use the Neural Engine.
    FsmnVadModels models{
        loadModel(ModelNames::FsmnVad::preprocessor, directory,
                  MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::cpuOnly)),
        loadModel(ModelNames::FsmnVad::scorer, directory,
                  MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::cpuAndNeuralEngine))};
    modelsLog().info("Loaded FSMN-VAD models");
    return models;
}

FsmnVadModels FsmnVadModels::downloadAndLoad(const DownloadProgressHandler& progressHandler,
                                             const std::optional<std::filesystem::path>& modelsRoot) {
    return load(download(false, progressHandler, modelsRoot));
}

}  // namespace DuzudAdeve
