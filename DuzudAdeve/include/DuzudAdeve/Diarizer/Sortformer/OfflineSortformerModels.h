#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerConfig.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The loaded whole-recording Sortformer model with the two input arrays it is run with. The arrays are
// allocated once and overwritten by every window, so one set (and every copy of it, which shares
// model and arrays) runs one window at a time: the diarizer's lock sees to that.
class OfflineSortformerModels {
public:
    // Allocates the input arrays for the configuration's window; an allocation failure is
    // DiarizerError(memoryAllocationFailed).
    OfflineSortformerModels(OfflineSortformerConfig config, std::shared_ptr<platform::NeuralModel> main,
                            double compilationDuration);

    const std::shared_ptr<platform::NeuralModel>& mainModel() const { return main_; }
    // Seconds the loader spent getting the model ready (downloading included for the hub's loader).
    double compilationDuration() const { return compilationDuration_; }
    const OfflineSortformerConfig& config() const { return config_; }

    // A bundle folder ending in ".mlmodelc" is loaded as it is; any other path is compiled first.
    // The runtime's errors pass through unchanged.
    static OfflineSortformerModels load(const OfflineSortformerConfig& config, const std::filesystem::path& modelPath,
                                        platform::ComputeUnits computeUnits);
    // Through the model hub into `cacheDirectory` (the package's models root when none), fetching the
    // configuration's bundle when it is missing. The hub's errors pass through unchanged.
    static OfflineSortformerModels loadFromHuggingFace(const OfflineSortformerConfig& config,
                                                       const std::optional<std::filesystem::path>& cacheDirectory,
                                                       platform::ComputeUnits computeUnits,
                                                       const DownloadProgressHandler& progressHandler = {});

private:
    friend struct SortformerInternals;

    // One window: the first min(validMelFrames, 3072) frames of time-major features (128 values a
    // frame) into the band-major "mel" input, the rest of it zeroed; returns "speaker_preds" flat.
    std::vector<float> runOffline(std::span<const float> melTimeMajor, int validMelFrames) const;

    OfflineSortformerConfig config_;
    std::shared_ptr<platform::NeuralModel> main_;
    double compilationDuration_ = 0;
    platform::MultiArray melArray_;
    platform::MultiArray melLengthArray_;
};

}  // namespace DuzudAdeve
