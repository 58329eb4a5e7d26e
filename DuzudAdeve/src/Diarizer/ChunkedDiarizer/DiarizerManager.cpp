/*
 * Turns a recording into timed segments labelled with speakers that stay the same from chunk to
 * chunk. Audio is brought to 16 kHz and cut into chunks; each chunk is segmented into three local
 * speakers, each local speaker gets an embedding, and the SpeakerManager maps that embedding to a
 * lasting id. The SpeakerManager and the resampling stream live in Impl and carry over between
 * calls, so the order of calls matters. initialize must come before diarization or embedding
 * extraction. Nothing here locks, so callers must serialize access.
 */
#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioIntake.h"
#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/AudioValidation.h"
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/ChunkedDiarizerInternals.h"

namespace DuzudAdeve {

namespace {

using Clock = std::chrono::steady_clock;
using Internals = ChunkedDiarizerInternals;
constexpr int modelRate = 16000;

// Returns the seconds since the mark and moves the mark to now, so successive calls time adjacent
// steps without gaps.
double lap(Clock::time_point& mark) {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return seconds;
}

struct ChunkTimings {
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double speakerClusteringSeconds = 0;
};

struct ChunkOutcome {
    std::vector<TimedSpeakerSegment> segments;
    ChunkTimings timings;
};

// Samples of a whole number of seconds (halves away from zero) at the model's rate; the setting is
// named when the result is no usable count of samples.
std::int64_t samplesOf(float seconds, const char* setting) {
    // Rounding is done on the seconds, not on the samples: 10.4 s becomes 10 s and 160000 samples,
    // and 2.5 s becomes 3 s and 48000 samples.
    const double rounded = std::round(static_cast<double>(seconds));
    const double samples = rounded * modelRate;
    // Converting a double outside the 64-bit range to an integer is undefined, so NaN, infinities
    // and anything from 9.2e18 up, just under 2^63, are refused before the cast.
    if (!std::isfinite(samples) || std::fabs(samples) >= 9.2e18) {
        throw DiarizerError(DiarizerError::Kind::processingFailed,
                            std::string(setting) + " does not fit a 64-bit count of samples");
    }
    return static_cast<std::int64_t>(samples);
}

}  // namespace

struct DiarizerManager::Impl {
    // The speaker manager is built from the config member, so config must stay declared before it.
    // A clusteringThreshold of 0.7 gives it 0.84 and 0.56 as its first two values.
    explicit Impl(DiarizerConfig c)
        : config(c),
          speakerManager(config.clusteringThreshold * 1.2f, config.clusteringThreshold * 0.8f,
                         config.minSpeechDuration, config.minEmbeddingUpdateDuration) {}

    ChunkOutcome processChunkWithSpeakerTracking(std::span<const float> chunk, double chunkOffset,
                                                 const DiarizerModels& loaded, std::int64_t chunkSize,
                                                 std::vector<float>& chunkBuffer);

    AppLogger logger{"Diarizer"};
    DiarizerConfig config;
    std::optional<DiarizerModels> models;
    SegmentationProcessor segmentationProcessor;
    // Null until initialize runs, and replaceable through ChunkedDiarizerInternals, so users of it
    // test it first.
    std::shared_ptr<EmbeddingExtractor> embeddingExtractor;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer = makeDiarizerMemoryOptimizer();
    SpeakerManager speakerManager;
    // Blocks of one stream at another rate, each answered at once, share one intake: a call that
    // starts where the previous one ended continues its stream.
    AudioIntake intake{static_cast<double>(modelRate)};
    // Rate of the last resampled call and the time at which its audio ended, in seconds. The
    // initial 0 matches no real rate, so the first call starts a new stream.
    int streamRate = 0;
    double streamEnd = 0;
};

DiarizerManager::DiarizerManager(DiarizerConfig config) : impl_(std::make_unique<Impl>(config)) {}
// Defaulted here because Impl is complete only in this file, and destroying impl_ needs the full
// type.
DiarizerManager::~DiarizerManager() = default;

void DiarizerManager::initialize(DiarizerModels models) {
    impl_->logger.info("Initializing diarization system");
    // The extractor takes its model before models is moved from below. If building it throws, the
    // models held so far stay in place.
    impl_->embeddingExtractor = std::make_shared<EmbeddingExtractor>(models.embeddingModel());
    impl_->logger.info("EmbeddingExtractor initialized with embedding model");
    impl_->models = std::move(models);
}

bool DiarizerManager::isAvailable() const { return impl_->models.has_value(); }

std::shared_ptr<platform::NeuralModel> DiarizerManager::segmentationModel() const {
    return impl_->models ? impl_->models->segmentationModel() : nullptr;
}

void DiarizerManager::cleanup() {
    // Dropping the models makes isAvailable false and diarization throw notInitialized. The known
    // speakers are kept, so ids carry on after the next initialize.
    impl_->models.reset();
    impl_->logger.info("Diarization resources cleaned up");
}

bool DiarizerManager::validateEmbedding(const std::vector<float>& embedding) const {
    return AudioValidation::validateEmbedding(embedding);
}

AudioValidationResult DiarizerManager::validateAudio(std::span<const float> samples) const {
    return AudioValidation::validateAudio(samples);
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers) {
    impl_->speakerManager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

SpeakerManager& DiarizerManager::speakerManager() { return impl_->speakerManager; }
const SpeakerManager& DiarizerManager::speakerManager() const { return impl_->speakerManager; }
const DiarizerConfig& DiarizerManager::config() const { return impl_->config; }

// Treats the whole input as one speaker: a single mask of ones, as long as the segmentation
// model's frame axis, lets every frame count.
std::vector<float> DiarizerManager::extractSpeakerEmbedding(std::span<const float> samples) {
    if (!impl_->embeddingExtractor || !impl_->models) throw DiarizerError(DiarizerError::Kind::notInitialized);
    const auto* output = impl_->models->segmentationModel()->description().output("segments");
    // The second dimension is the frame count. A negative one has no fixed size and would turn
    // into a huge vector length in the cast below.
    if (!output || output->shape.size() < 2 || output->shape[1] < 0) {
        throw DiarizerError(DiarizerError::Kind::processingFailed,
                            "Cannot determine segmentation frame count from model output shape");
    }
    const std::vector<std::vector<float>> mask{std::vector<float>(static_cast<std::size_t>(output->shape[1]), 1.0f)};
    // The mask sums to its frame count, so with an output of shape [1, 400, 7] it reaches 400 and
    // clears the threshold of 10. Below 10 frames the extractor would return zeros without running
    // the model.
    auto embeddings = impl_->embeddingExtractor->getEmbeddings(samples, mask, 10.0f);
    if (embeddings.empty()) throw DiarizerError(DiarizerError::Kind::embeddingExtractionFailed);
    return std::move(embeddings.front());
}

DiarizationResult DiarizerManager::performCompleteDiarization(std::span<const float> samples, int sampleRate,
                                                              double atTime,
                                                              const std::function<void(double)>& progressHandler) {
    if (!impl_->models) throw DiarizerError(DiarizerError::Kind::notInitialized);
    // A chunk step below one sample would process nothing or never end: refused before any chunk runs.
    impl_->config.validate();
    // A rate no device gives (16 meant as 16 kHz) would size chunks of millions of samples.
    try {
        AudioIntake::checkRate(sampleRate);
    } catch (const AudioConverterError& error) {
        throw DiarizerError(DiarizerError::Kind::processingFailed, error.what());
    }
    // The model's input size and frame step are those of 16 kHz: other rates are brought to it.
    std::vector<float> resampled;
    if (sampleRate != modelRate && !samples.empty()) {
        auto& d = *impl_;
        // A call continues the stream when its rate is unchanged and it starts within half a
        // sample of the previous end. One second at 48 kHz starting at 5.0 ends at 6.0, so the
        // next block must start within about 10 microseconds of 6.0; otherwise the intake is told
        // to begin afresh.
        const bool continues =
            sampleRate == d.streamRate && std::abs(atTime - d.streamEnd) < 0.5 / static_cast<double>(sampleRate);
        d.intake.pushAtOnce(samples, sampleRate, !continues, resampled);
        d.streamRate = sampleRate;
        // Measured in the caller's rate, so it must be computed before samples is replaced by the
        // 16 kHz audio.
        d.streamEnd = atTime + static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
        // The span now views resampled, which is declared outside this block because the chunk
        // loop still reads it.
        samples = resampled;
    }
    const std::int64_t chunkSize = samplesOf(impl_->config.chunkDuration, "chunkDuration");
    const std::int64_t overlap = samplesOf(impl_->config.chunkOverlap, "chunkOverlap");
    const std::int64_t step = chunkSize - overlap;
    const auto total = static_cast<std::int64_t>(samples.size());

    std::vector<float> chunkBuffer(static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 1)), 0.0f);
    DiarizationResult result;
    ChunkTimings totals;
    // With 10 s chunks, no overlap and 400000 samples, chunks start at 0, 160000 and 320000; the
    // last holds 80000 samples and progress reads 0.4, 0.8 and 1.0. Empty input skips the loop and
    // returns no segments.
    for (std::int64_t chunkStart = 0; chunkStart < total; chunkStart += step) {
        const std::int64_t length = std::min(chunkSize, total - chunkStart);
        // chunkStart counts 16 kHz samples even for resampled input. With atTime 60, a chunk
        // starting at sample 160000 begins at 70 s.
        const double offset = atTime + static_cast<double>(chunkStart) / modelRate;
        auto outcome = impl_->processChunkWithSpeakerTracking(
            samples.subspan(static_cast<std::size_t>(chunkStart), static_cast<std::size_t>(length)), offset,
            *impl_->models, chunkSize, chunkBuffer);
        std::move(outcome.segments.begin(), outcome.segments.end(), std::back_inserter(result.segments));
        if (progressHandler) {
            progressHandler(static_cast<double>(std::min(chunkStart + step, total)) / static_cast<double>(total));
        }
        totals.segmentationSeconds += outcome.timings.segmentationSeconds;
        totals.embeddingExtractionSeconds += outcome.timings.embeddingExtractionSeconds;
        totals.speakerClusteringSeconds += outcome.timings.speakerClusteringSeconds;
        if (total - chunkStart <= step) break;  // the last chunk; also keeps chunkStart from overflowing
    }
    if (progressHandler) progressHandler(1.0);
    auto mark = Clock::now();
    const double postProcessing = lap(mark);
    // The speaker database and the timings are filled in debug mode only; otherwise the caller
    // gets just the segments.
    if (!impl_->config.debugMode) return result;

    std::map<std::string, std::vector<float>> database;
    // This covers every speaker the manager knows, including those from earlier calls, not just
    // the ones heard in this recording.
    for (const auto& [id, speaker] : impl_->speakerManager.getAllSpeakers()) database[id] = speaker.currentEmbedding;
    result.speakerDatabase = std::move(database);
    result.timings = PipelineTimings(impl_->models->compilationDuration(), 0, totals.segmentationSeconds,
                                     totals.embeddingExtractionSeconds, totals.speakerClusteringSeconds,
                                     postProcessing);
    return result;
}

// Runs one chunk through segmentation, embedding and speaker assignment. The buffer belongs to the
// caller and is reused, which saves an allocation per chunk. Assigning a speaker goes through the
// shared SpeakerManager, so chunks must be processed in time order.
ChunkOutcome DiarizerManager::Impl::processChunkWithSpeakerTracking(std::span<const float> chunk, double chunkOffset,
                                                                    const DiarizerModels& loaded,
                                                                    std::int64_t chunkSize,
                                                                    std::vector<float>& chunkBuffer) {
    auto mark = Clock::now();
    ChunkOutcome outcome;
    if (static_cast<std::int64_t>(chunkBuffer.size()) != chunkSize) {
        chunkBuffer.assign(static_cast<std::size_t>(chunkSize), 0.0f);
    }
    const auto copied = std::min(chunkBuffer.size(), chunk.size());
    std::copy_n(chunk.begin(), copied, chunkBuffer.begin());
    // The rest of the buffer still holds the previous chunk. Without this fill, a final chunk of
    // 80000 samples in a buffer of 160000 would be followed by old speech.
    std::fill(chunkBuffer.begin() + static_cast<std::ptrdiff_t>(copied), chunkBuffer.end(), 0.0f);

    const auto segmentation = segmentationProcessor.getSegments(chunkBuffer, *loaded.segmentationModel(),
                                                                Internals::segmentationInputSamples);
    const BinarizedSegments& segments = segmentation.segments;
    outcome.timings.segmentationSeconds = lap(mark);

    if (!embeddingExtractor) throw DiarizerError(DiarizerError::Kind::notInitialized);
    // Frames where two or more speakers talk are left out of every mask: the embedding model hears
    // only what a speaker says alone.
    std::vector<std::vector<float>> masks(3, std::vector<float>(segments.size(), 0.0f));
    for (std::size_t f = 0; f < segments.size(); ++f) {
        const auto& frame = segments[f];
        // A frame of {1, 1, 0} sums to 2 and stays zero in all three masks, while {1, 0, 0} counts
        // for the first speaker alone.
        if (frame[0] + frame[1] + frame[2] >= 2.0f) continue;
        for (std::size_t s = 0; s < 3; ++s) masks[s][f] = frame[s];
    }
    const auto embeddings = embeddingExtractor->getEmbeddings(chunkBuffer, masks, config.minActiveFramesCount);
    outcome.timings.embeddingExtractionSeconds = lap(mark);

    const auto activities = Internals::calculateSpeakerActivities(segments);
    std::vector<std::string> speakerIds;
    for (std::size_t s = 0; s < activities.size(); ++s) {
        std::string id;
        // Activity includes overlapped frames but the masks do not. A speaker with 50 active
        // frames, of which 5 are alone, can pass the first test and still get a zero embedding
        // when the minimum is 10; validateEmbedding then rejects it.
        if (activities[s] > config.minActiveFramesCount && s < embeddings.size() &&
            AudioValidation::validateEmbedding(embeddings[s])) {
            // The duration passed is active frames times the frame step: 100 frames make 1.6875 s.
            const auto speaker = speakerManager.assignSpeaker(
                embeddings[s], static_cast<float>(activities[s] * Internals::frameStep), 1.0f,
                speakerManager.speakerThreshold, std::nullopt);
            if (speaker) id = speaker->id;
        }
        // An empty id is stored as well, so that the index keeps matching the local speaker.
        // createTimedSegments skips empty ids.
        speakerIds.push_back(std::move(id));
    }
    outcome.timings.speakerClusteringSeconds = lap(mark);

    outcome.segments =
        Internals::createTimedSegments(segments, chunkOffset, embeddings, speakerIds, activities, config);
    return outcome;
}

SegmentationProcessor& ChunkedDiarizerInternals::segmentationProcessor(DiarizerManager& manager) {
    return manager.impl_->segmentationProcessor;
}

std::shared_ptr<EmbeddingExtractor>& ChunkedDiarizerInternals::embeddingExtractor(DiarizerManager& manager) {
    return manager.impl_->embeddingExtractor;
}

std::vector<float> ChunkedDiarizerInternals::calculateSpeakerActivities(const BinarizedSegments& segments) {
    std::vector<float> activities(3, 0.0f);
    for (const auto& frame : segments)
        for (std::size_t s = 0; s < 3; ++s) activities[s] += frame[s];
    return activities;
}

std::vector<TimedSpeakerSegment> ChunkedDiarizerInternals::createTimedSegments(
    const BinarizedSegments& segments, double windowStart, const std::vector<std::vector<float>>& embeddings,
    const std::vector<std::string>& speakerIds, const std::vector<float>& speakerActivities,
    const DiarizerConfig& config) {
    std::vector<TimedSpeakerSegment> out;
    const auto frames = static_cast<std::int64_t>(segments.size());
    for (std::size_t s = 0; s < 3 && s < speakerActivities.size(); ++s) {
        if (speakerActivities[s] < config.minActiveFramesCount) continue;
        // Closes the run [start, end), where end is the first frame after it. Frames 10 to 69 end
        // at 70 and last 60 × 0.016875 = 1.0125 s. With a minimum of 1 s that run is kept, while
        // one of 59 frames, 0.995625 s, is dropped.
        const auto finish = [&](std::int64_t start, std::int64_t end) {
            if (s >= speakerIds.size() || speakerIds[s].empty() || s >= embeddings.size()) return;
            const double startTime = windowStart + frameStep * static_cast<double>(start);
            const double endTime = windowStart + frameStep * static_cast<double>(end);
            if (static_cast<float>(endTime - startTime) < config.minSpeechDuration) return;
            const auto& embedding = embeddings[s];
            float squares = 0;
            for (float x : embedding) squares += x * x;
            // A run has at least one frame, so the division is defined. An embedding of magnitude
            // 5 halves the quality; from 10 up the magnitude no longer changes it.
            const float quality = speakerActivities[s] / static_cast<float>(end - start) *
                                  std::min(std::sqrt(squares) / 10.0f, 1.0f);
            out.emplace_back(speakerIds[s], embedding, static_cast<float>(startTime), static_cast<float>(endTime),
                             quality);
        };
        std::optional<std::int64_t> runStart;
        for (std::int64_t f = 0; f < frames; ++f) {
            const auto& frame = segments[static_cast<std::size_t>(f)];
            bool otherLoud = false;
            for (std::size_t o = 0; o < 3; ++o)
                if (o != s && frame[o] > 0.3f) otherLoud = true;
            // The bar is lower while another speaker is loud. A value of 0.2 counts as speech
            // beside a speaker at 0.5, but not on its own.
            const bool active = frame[s] > (otherLoud ? 0.15f : 0.3f);
            if (active && !runStart) runStart = f;
            if (!active && runStart) {
                finish(*runStart, f);
                runStart.reset();
            }
        }
        // A run still open at the last frame has no inactive frame to close it, so it is ended at
        // the frame count.
        if (runStart) finish(*runStart, frames);
    }
    // Segments were collected speaker by speaker, so they need ordering by time; equal starts keep
    // the order of the local speakers.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.startTimeSeconds < b.startTimeSeconds; });
    return out;
}

}  // namespace DuzudAdeve
