#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The offline diarizer's four models and its PLDA psi vector, fetched into the model cache when
// missing. Copies share the models.
struct OfflineDiarizerModels {
    std::shared_ptr<platform::NeuralModel> segmentationModel;  // "Segmentation.mlmodelc"
    std::shared_ptr<platform::NeuralModel> fbankModel;         // "FBank.mlmodelc", always on the CPU
    std::shared_ptr<platform::NeuralModel> embeddingModel;     // "Embedding.mlmodelc", 256 values
    std::shared_ptr<platform::NeuralModel> pldaRhoModel;       // "PldaRho.mlmodelc", 256 → 128
    std::vector<double> pldaPsi;                               // from "plda-parameters.json"
    double compilationDuration = 0;                            // seconds of the whole load, downloads included

    // "<user data folder>/DuzudAdeve/Models".
    static std::filesystem::path defaultModelsDirectory();

    // Makes the diarizer repository's offline files present under `from` (default: the folder above),
    // loads the models (the configuration's compute units, all units when none; the filterbank on the
    // CPU) and reads psi. The hub's own repair applies to each of its two requests. Throws the hub's
    // errors, OfflineDiarizationError for a missing model or a bad parameter file, CancellationError.
    static OfflineDiarizerModels load(const std::optional<std::filesystem::path>& from = std::nullopt,
                                      const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
                                      const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {});

    // The psi vector from the first parameter file found under `root`: "<root>/plda-parameters.json",
    // then in the "speaker-diarization", "speaker-diarization-coreml" and "speaker-diarization-offline"
    // folders. Throws OfflineDiarizationError.processingFailed (missing, malformed or empty) or the JSON
    // parser's error for a file that is not JSON.
    static std::vector<double> loadPLDAPsi(const std::filesystem::path& root);
};

}  // namespace DuzudAdeve
