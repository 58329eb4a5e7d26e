#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerConfig.h"
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerModels.h"
#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimeline.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"

namespace DuzudAdeve {

// Who spoke when in a whole recording, with the whole-recording Sortformer model: overlapping windows
// of 30.72 s, each window's speaker slots matched to those gathered so far, shared frames averaged,
// and one finalized timeline built from the result. Safe to share between threads: recordings are
// diarized one at a time, each holding the diarizer's lock for its whole length.
class OfflineSortformerDiarizer {
public:
    // The timeline configuration defaults to the model's 4 slots of 80 ms with thresholds 0.5 and no
    // pads or minimums. One with another speaker count, or one that does not validate, throws
    // SortformerError(configurationError): the model's frames always hold 4 values.
    explicit OfflineSortformerDiarizer(OfflineSortformerConfig config = OfflineSortformerConfig::offlineV2_1(),
                                       std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);

    const OfflineSortformerConfig& config() const { return config_; }
    const DiarizerTimelineConfig& timelineConfig() const { return timelineConfig_; }
    bool isAvailable() const;

    // Replaces any models held; a recording being diarized finishes with the ones it started with.
    void initialize(OfflineSortformerModels models);
    // The loading runs without the lock; a failed load keeps the models held before.
    void initialize(const std::filesystem::path& modelPath, platform::ComputeUnits computeUnits);
    void initializeFromHuggingFace(platform::ComputeUnits computeUnits,
                                   const DownloadProgressHandler& progressHandler = {});

    // Mono samples at `sourceSampleRate` (none: already 16 kHz). A fresh, finalized timeline per call;
    // empty audio gives one without segments. SortformerError(notInitialized) before any models; model
    // and resampling errors pass through.
    std::unique_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate = std::nullopt);
    // A file read and converted to 16 kHz mono.
    std::unique_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFile);

private:
    const OfflineSortformerConfig config_;
    const DiarizerTimelineConfig timelineConfig_;
    mutable std::mutex lock_;
    AudioMelSpectrogram melSpectrogram_;
    std::optional<OfflineSortformerModels> models_;
};

}  // namespace DuzudAdeve
