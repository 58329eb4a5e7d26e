#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDModel.h"
#include "DuzudAdeve/Diarizer/Streaming/Diarizer.h"

namespace DuzudAdeve {

class LSEENDFeatureProvider;

// The streaming LS-EEND diarizer: audio at any rate becomes normalised log-mel chunks, each chunk
// one step of the recurrent model, and every probability it gives is final at once. The first
// convDelay output frames of a stream are the model's warm-up and are dropped, so the timeline's
// frame k is the audio's frame k. One caller at a time: the diarizer has no lock of its own (its
// model, feature session and timeline each have theirs).
class LSEENDDiarizer final : public Diarizer {
public:
    // No model yet. The timeline takes the given configuration (by default one speaker, 0.1-s frames,
    // thresholds 0.5); a model replaces its speaker count and frame duration with its own.
    explicit LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig);
    // The variant's model through the model hub into the package's models root, on the CPU.
    LSEENDDiarizer(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                   std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    ~LSEENDDiarizer() override;

    // Attaches a model with a fresh feature session and timeline; when the session cannot be made the
    // diarizer keeps what it had.
    void initialize(std::shared_ptr<LSEENDModel> model);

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
    // Unless told, enrolled speakers are kept exactly when the timeline has no segments.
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
    // Drops the model; the timeline keeps its content.
    void cleanup() override;
    // Runs the sample after what is pending and names the slot it scores highest in, preferring a
    // slot without a named speaker. A refusal puts the session, the model's state, the timeline and
    // the frame count back where they were.
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio, std::optional<double> sourceSampleRate,
                                                   std::optional<std::string> named,
                                                   bool overwritingAssignedSpeakerName) override;
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;

private:
    friend struct LSEENDInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
