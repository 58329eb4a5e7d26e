/*
 * Turns a whole recording into a speaker timeline: samples are resampled if needed, made into a
 * mel spectrogram, run through the model in windows and stitched together. A model has to be set
 * through one of the initialize calls first, or processComplete throws. One lock guards the model
 * and is held for the whole run, so runs on one object follow each other and a model cannot be
 * replaced under a run.
 */
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerDiarizer.h"

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerInternals.h"

namespace DuzudAdeve {

namespace {

const AppLogger& diarizerLog() {
    static const AppLogger instance("OfflineSortformerDiarizer");
    return instance;
}

// Runs in the constructor's initialiser list, so an unfit timeline configuration prevents
// construction and processComplete can use timelineConfig_ without checking it again. Timeline
// errors are rethrown as SortformerError, which leaves callers one error type for a bad
// configuration.
DiarizerTimelineConfig checkedTimelineConfig(const OfflineSortformerConfig& config,
                                             const std::optional<DiarizerTimelineConfig>& given) {
    const auto timeline =
        given.value_or(DiarizerTimelineConfig::defaults(config.numSpeakers, config.frameDurationSeconds()));
    // Every model frame holds the model's slot count; a timeline of another count would read them as
    // some other layout.
    if (timeline.numSpeakers != config.numSpeakers)
        throw SortformerError(SortformerError::Kind::configurationError,
                              "timeline numSpeakers " + std::to_string(timeline.numSpeakers) +
                                  " differs from the model's " + std::to_string(config.numSpeakers) + " speaker slots");
    try {
        timeline.validate();
    } catch (const DiarizerTimelineError& error) {
        throw SortformerError(SortformerError::Kind::configurationError, error.what());
    }
    return timeline;
}

}  // namespace

OfflineSortformerDiarizer::OfflineSortformerDiarizer(OfflineSortformerConfig config,
                                                     std::optional<DiarizerTimelineConfig> timelineConfig)
    : config_(config), timelineConfig_(checkedTimelineConfig(config, timelineConfig)) {}

// Waits for the same lock as processComplete, so a call made during a run returns only when that
// run has finished.
bool OfflineSortformerDiarizer::isAvailable() const {
    std::lock_guard guard(lock_);
    return models_.has_value();
}

void OfflineSortformerDiarizer::initialize(OfflineSortformerModels models) {
    std::lock_guard guard(lock_);
    models_.emplace(std::move(models));
}

void OfflineSortformerDiarizer::initialize(const std::filesystem::path& modelPath,
                                           platform::ComputeUnits computeUnits) {
    // The model is loaded before the called overload takes the lock. A slow load therefore does
    // not hold up a run, and a load that throws leaves the earlier model in place.
    initialize(OfflineSortformerModels::load(config_, modelPath, computeUnits));
}

void OfflineSortformerDiarizer::initializeFromHuggingFace(platform::ComputeUnits computeUnits,
                                                          const DownloadProgressHandler& progressHandler) {
    initialize(OfflineSortformerModels::loadFromHuggingFace(config_, std::nullopt, computeUnits, progressHandler));
}

std::unique_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(std::span<const float> samples,
                                                                             std::optional<double> sourceSampleRate) {
    std::lock_guard guard(lock_);
    if (!models_) throw SortformerError(SortformerError::Kind::notInitialized);

    // Declared outside the branch because samples is only a view and may point into this buffer
    // until the features are computed.
    std::vector<float> resampled;
    if (sourceSampleRate && *sourceSampleRate != static_cast<double>(config_.sampleRate) && !samples.empty()) {
        resampled = AudioConverter(static_cast<double>(config_.sampleRate), false).resample(samples, *sourceSampleRate);
        samples = resampled;
    }
    // Empty audio yields an empty timeline, not an error, but only once the check for a model has
    // passed.
    if (samples.empty()) return std::make_unique<DiarizerTimeline>(timelineConfig_);

    const auto features = melSpectrogram_.computeFlatTransposed(samples, 0, AudioMelSpectrogram::PaddingMode::center);
    if (features.numFrames < 1) return std::make_unique<DiarizerTimeline>(timelineConfig_);
    // The reference stays valid through all windows because initialize needs the lock held here.
    const auto& models = *models_;
    const auto stitched = stitchWindows(features.mel, features.numFrames, config_,
                                        [&models](std::span<const float> mel, int validMelFrames) {
                                            return SortformerInternals::runOffline(models, mel, validMelFrames);
                                        });
    diarizerLog().info("Offline diarization: " + std::to_string(stitched.windows) + " window(s), " +
                       std::to_string(stitched.totalFrames) + " frames");
    return std::make_unique<DiarizerTimeline>(stitched.predictions, timelineConfig_, true);
}

std::unique_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(const std::filesystem::path& audioFile) {
    // The file is decoded straight to the model's rate, so nullopt tells the overload to skip
    // resampling. That overload also takes the lock and checks for a model, which means a missing
    // model is reported only after the file has been read.
    const auto samples = AudioConverter(static_cast<double>(config_.sampleRate), false).resampleAudioFile(audioFile);
    return processComplete(samples, std::nullopt);
}

}  // namespace DuzudAdeve
