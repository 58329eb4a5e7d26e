#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "DuzudAdeve/Diarizer/DiarizationResult.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerConfig.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerModels.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// The offline diarizer: models, then preparation (segmentation and embedding extraction on two threads
// joined by a chunk stream) and clustering into speaker segments. Takes no lock: callers that share one
// prepare it once and do not prepare while another call processes.
class OfflineDiarizerManager {
public:
    // (chunks done, chunks expected); called on the segmentation thread.
    using ProgressCallback = std::function<void(std::int64_t, std::int64_t)>;
    // How the manager loads models; tests hand in their own loader.
    using ModelLoader = std::function<OfflineDiarizerModels(
        const std::filesystem::path&, const std::optional<platform::ModelConfiguration>&, std::stop_token)>;

    explicit OfflineDiarizerManager(OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig(),
                                    ModelLoader loader = {});

    const OfflineDiarizerConfig& config() const { return config_; }
    const std::optional<OfflineDiarizerModels>& models() const { return models_; }

    void initialize(OfflineDiarizerModels models);
    // Loads (downloading when missing) unless models are held and no reload is forced; a failed load
    // purges the repository folder and tries once more, throwing the second error. A stop ends it with
    // platform::CancellationError between steps and purges nothing.
    void prepareModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                       const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
                       bool forceRedownload = false, std::stop_token stop = {});

    // Preparation only: the segmentation and the embeddings of a recording.
    PreparedDiarization prepare(std::span<const float> audio, const ProgressCallback& progress = {},
                                std::stop_token stop = {});
    PreparedDiarization prepare(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                                const ProgressCallback& progress = {}, std::stop_token stop = {});
    // The clustering step on a prepared recording.
    DiarizationResult cluster(const PreparedDiarization& prepared) const;

    // Preparation then clustering. The samples are read where they lie (the caller keeps them alive for
    // the call); a file is converted to a temporary raw file first, deleted whatever the outcome.
    DiarizationResult process(std::span<const float> audio, const ProgressCallback& progress = {},
                              std::stop_token stop = {});
    DiarizationResult process(const std::filesystem::path& file, const ProgressCallback& progress = {},
                              std::stop_token stop = {});
    DiarizationResult process(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                              const ProgressCallback& progress = {}, std::stop_token stop = {});

    // Removes "<root>/speaker-diarization" when present; throws the file system's error.
    static void purgeDiarizerRepo(const std::filesystem::path& root);

    // Compact JSON array, one object per embedding; refuses a value that is not finite
    // (OfflineDiarizationError.exportFailed) and throws the write's error.
    void exportEmbeddings(const std::vector<TimedEmbedding>& embeddings, const std::vector<int>& assignments,
                          const std::string& path) const;

private:
    void prewarmModelsIfNeeded(const OfflineDiarizerModels& models, const std::stop_token& stop) const;
    void prewarmSegmentationModel(const platform::NeuralModel& model) const;
    void prewarmEmbeddingStack(const OfflineDiarizerModels& models) const;

    AppLogger logger_{"OfflineDiarizer"};
    OfflineDiarizerConfig config_;
    ModelLoader loader_;
    std::optional<OfflineDiarizerModels> models_;
};

}  // namespace DuzudAdeve
