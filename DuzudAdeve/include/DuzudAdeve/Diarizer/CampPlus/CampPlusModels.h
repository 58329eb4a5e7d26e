#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

class CampPlusEmbedder;

// The CAM++ speaker-embedding models: the preprocessor (waveform -> features, on the CPU) and the
// network (features -> 192-value embedding). A plain value that two embedders may share.
class CampPlusModels {
public:
    CampPlusModels(std::shared_ptr<platform::NeuralModel> preprocessor, std::shared_ptr<platform::NeuralModel> model);

    // "<models root>/campplus" (the root given, else the package's models root); present models are
    // kept unless `force`, which downloads the folder afresh.
    static std::filesystem::path download(bool force = false, const DownloadProgressHandler& progressHandler = {},
                                          const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Both bundles complete (model file there, no partial download left in them).
    static bool modelsExist(const std::filesystem::path& directory);
    // A model kept only as ".mlpackage" is compiled on every load. Throws ASRError (processingFailed)
    // "CAM++ model not found: <name>" when neither form is there, and the runtime's errors.
    static CampPlusModels load(const std::filesystem::path& directory);
    static CampPlusModels downloadAndLoad(const DownloadProgressHandler& progressHandler = {},
                                          const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);

private:
    friend class CampPlusEmbedder;

    std::shared_ptr<platform::NeuralModel> preprocessor_;
    std::shared_ptr<platform::NeuralModel> model_;
};

}  // namespace DuzudAdeve
