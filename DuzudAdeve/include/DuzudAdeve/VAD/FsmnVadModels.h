#pragma once
#include <filesystem>
#include <memory>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The frame detector's two models: the preprocessor (waveform -> 400-value frames every 10 ms, run
// on the CPU) and the FSMN scorer (frames -> silence probability first).
struct FsmnVadModels {
    std::shared_ptr<platform::NeuralModel> preprocessor;
    std::shared_ptr<platform::NeuralModel> scorer;

    // "<models root>/fsmn-vad" (the models root given, else the package's data folder, never a
    // memory-backed temporary folder); with `force` the folder is downloaded afresh.
    static std::filesystem::path download(bool force = false, const DownloadProgressHandler& progressHandler = {},
                                          const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Loads both from a folder; a bundle that is only there as ".mlpackage" is compiled first.
    static FsmnVadModels load(const std::filesystem::path& directory);
    static FsmnVadModels downloadAndLoad(const DownloadProgressHandler& progressHandler = {},
                                         const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    static bool modelsExist(const std::filesystem::path& directory);
};

}  // namespace DuzudAdeve
