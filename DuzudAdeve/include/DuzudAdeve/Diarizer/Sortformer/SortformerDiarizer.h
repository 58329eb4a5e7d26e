#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerConfig.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerModels.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerStreamingState.h"
#include "DuzudAdeve/Diarizer/Streaming/Diarizer.h"

namespace DuzudAdeve {

// The streaming Sortformer diarizer: audio in pieces of any length becomes log-mel frames as soon as
// it is complete, chunks run through the model one at a time with its FIFO and speaker cache, and the
// chunks' core frames enter the timeline as final, the last chunk's right context as tentative.
// Thread-safe: every operation holds the diarizer's lock for its whole run, model inference included.
class SortformerDiarizer final : public Diarizer {
public:
    // The timeline takes the configuration's speaker count; its other settings stay as given.
    explicit SortformerDiarizer(SortformerConfig config = SortformerConfig::defaultConfig(),
                                std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    ~SortformerDiarizer() override;

    const SortformerConfig& config() const;
    // Loads outside the lock; a failed load keeps what the diarizer had. A model whose metadata names
    // another geometry is logged at error level and installed all the same.
    void initialize(const std::filesystem::path& mainModelPath,
                    std::optional<platform::ComputeUnits> computeUnits = std::nullopt);
    void initialize(SortformerModels models);
    // A copy of the FIFO and speaker cache.
    SortformerStreamingState state() const;

    bool isAvailable() const override;
    int numFramesProcessed() const override;
    std::optional<int> targetSampleRate() const override;
    std::optional<double> modelFrameHz() const override;
    std::optional<int> numSpeakers() const override;
    std::shared_ptr<DiarizerTimeline> timeline() const override;
    void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate = std::nullopt) override;
    std::optional<DiarizerTimelineUpdate> process(std::stop_token stop = {}) override;
    std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                  std::optional<double> sourceSampleRate,
                                                  std::stop_token stop = {}) override;
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      const ProgressCallback& progressCallback = {},
                                                      std::stop_token stop = {}) override;
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFile,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      const ProgressCallback& progressCallback = {},
                                                      std::stop_token stop = {}) override;
    void reset() override;
    void cleanup() override;
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio, std::optional<double> sourceSampleRate,
                                                   std::optional<std::string> named,
                                                   bool overwritingAssignedSpeakerName) override;
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
