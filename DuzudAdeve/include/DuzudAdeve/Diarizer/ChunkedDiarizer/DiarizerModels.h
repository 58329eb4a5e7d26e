#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The chunked diarizer's two models: segmentation ("pyannote_segmentation.mlmodelc") and speaker
// embedding ("wespeaker_v2.mlmodelc"), from the diarizer repository of the hub or from two local
// bundles. An immutable value once made.
class DiarizerModels {
public:
    // Reads one environment variable; none when it is not set.
    using EnvironmentReader = std::function<std::optional<std::string>(const std::string&)>;

    DiarizerModels(std::shared_ptr<platform::NeuralModel> segmentationModel,
                   std::shared_ptr<platform::NeuralModel> embeddingModel, double compilationDuration);

    static const std::set<std::string>& requiredModelNames();
    // "<models root>/speaker-diarization", the repository's cache folder.
    static std::filesystem::path defaultModelsDirectory();
    // Low-precision GPU accumulation allowed; all compute units, or the CPU and Neural Engine when the
    // environment has "CI" (the process environment unless a reader is given).
    static platform::ModelConfiguration defaultConfiguration(const EnvironmentReader& environment = {});

    // Downloads what the cache folder `to` (default: defaultModelsDirectory()) lacks and loads both
    // models, with the hub's one repair of a bundle that will not load. Throws the hub's errors, and
    // DiarizerError (modelDownloadFailed) when a model is missing from what it loaded.
    static DiarizerModels download(const std::optional<std::filesystem::path>& to = std::nullopt,
                                   const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
                                   const DownloadProgressHandler& progressHandler = {});
    static DiarizerModels downloadIfNeeded(const std::optional<std::filesystem::path>& to = std::nullopt,
                                           const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
                                           const DownloadProgressHandler& progressHandler = {});
    static DiarizerModels load(const std::optional<std::filesystem::path>& from = std::nullopt,
                               const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
                               const DownloadProgressHandler& progressHandler = {});
    // Two compiled bundles the caller has; nothing is downloaded or compiled.
    static DiarizerModels load(const std::filesystem::path& localSegmentationModel,
                               const std::filesystem::path& localEmbeddingModel,
                               const std::optional<platform::ModelConfiguration>& configuration = std::nullopt);

    const std::shared_ptr<platform::NeuralModel>& segmentationModel() const { return segmentationModel_; }
    const std::shared_ptr<platform::NeuralModel>& embeddingModel() const { return embeddingModel_; }
    // Seconds the loading operation took.
    double compilationDuration() const { return compilationDuration_; }

private:
    friend struct ChunkedDiarizerInternals;

    std::shared_ptr<platform::NeuralModel> segmentationModel_;
    std::shared_ptr<platform::NeuralModel> embeddingModel_;
    double compilationDuration_;
};

}  // namespace DuzudAdeve
