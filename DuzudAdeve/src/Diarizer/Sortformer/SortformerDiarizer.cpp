/*
 * Turns a stream of audio, or a whole recording, into speaker activity on a shared timeline.
 * Samples are brought to the model's rate, framed into mel features, cut into chunks with context
 * on both sides and run through the model; the updater then splits each answer into confirmed and
 * tentative probabilities. The speaker cache and FIFO in the streaming state link one chunk to the
 * next, so chunks must run in order. Methods ending in Locked expect the caller to hold the
 * instance's mutex, and the timeline's own lock is taken inside it. Ending a stream pads its tail
 * and closes it to more audio until a reset.
 */
#include "DuzudAdeve/Diarizer/Sortformer/SortformerDiarizer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioIntake.h"
#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerInternals.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerSupport.h"
#include "DuzudAdeve/src/Diarizer/Timeline/DiarizerTimelineInternals.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {

constexpr int embeddingDims = SortformerConfig::preEncoderDims;
constexpr int melBands = SortformerConfig::melFeatures;
constexpr int paddingSamples = 256;  // nFFT / 2: frame f is centred on real sample f × hop

const AppLogger& pipelineLog() {
    static const AppLogger instance("SortformerDiarizerPipeline");
    return instance;
}

// One model input: left context, core and right context in a single run of frames, melBands values
// a frame. melLength counts mel frames, not values.
struct CutChunk {
    std::vector<float> features;
    int melLength = 0;
};

}  // namespace

struct SortformerDiarizer::Impl {
    // Members are initialised in the order of their declaration, so config must stay declared
    // ahead of the state and updater built from it. The stream is reset here without the lock, as
    // no other thread can hold the object yet.
    Impl(SortformerConfig configuration, std::optional<DiarizerTimelineConfig> timelineConfig)
        : config(std::move(configuration)),
          timeline(std::make_shared<DiarizerTimeline>([&] {
              auto settings = timelineConfig.value_or(DiarizerTimelineConfig::sortformerDefault());
              // Overrides the caller's setting, because the rows handed to the timeline have the
              // model's fixed number of speakers.
              settings.numSpeakers = SortformerConfig::numSpeakers;
              return settings;
          }())),
          state(config),
          updater(config) {
        resetMelStreamLocked();
    }

    // Converts a complete clip in one go, for enrolment. Streams go through `intake` instead,
    // which carries its resampler from block to block. It reads nothing that changes, so it can
    // run before the lock is taken.
    std::vector<float> normalize(std::span<const float> samples, std::optional<double> sourceSampleRate) const {
        if (!sourceSampleRate || *sourceSampleRate == static_cast<double>(config.sampleRate))
            return std::vector<float>(samples.begin(), samples.end());
        if (samples.empty()) return {};
        return AudioConverter(static_cast<double>(config.sampleRate), false).resample(samples, *sourceSampleRate);
    }

    // A mismatch is logged and loading goes on. Models that carry no embedded configuration are
    // not checked.
    void validateConfigMatch(const SortformerModels& models) const {
        const auto embedded = models.embeddedConfig();
        if (!embedded) return;
        const SortformerModels::EmbeddedConfig ours{config.chunkLen, config.chunkLeftContext, config.chunkRightContext,
                                                    config.fifoLen, config.spkcacheLen};
        if (*embedded == ours) return;
        const auto describe = [](const SortformerModels::EmbeddedConfig& c) {
            return "(chunkLen=" + std::to_string(c.chunkLen) + ", leftCtx=" + std::to_string(c.chunkLeftContext) +
                   ", rightCtx=" + std::to_string(c.chunkRightContext) + ", fifoLen=" + std::to_string(c.fifoLen) +
                   ", spkcacheLen=" + std::to_string(c.spkcacheLen) + ")";
        };
        pipelineLog().error(std::string(platform::PlatformWording::text(
                                "Sortformer config mismatch — diarizer config does not match the loaded model. This "
                                "produces incorrect and much slower diarization (issue #726). diarizer")) +
                            describe(ours) + " vs model" + describe(*embedded) +
                            ". Construct SortformerDiarizer with the SortformerConfig matching the model variant.");
    }

    // --- audio and mel frames ---------------------------------------------------------------------
    void warnDropped() {
        // Warns once per stream; resetMelStreamLocked clears the flag.
        if (warnedDroppedAudio) return;
        pipelineLog().warning("Audio added after finalizeSession is ignored; call reset() to start a new session");
        warnedDroppedAudio = true;
    }

    // The stream's samples through its one resampler, then into the mel front-end.
    void pushLocked(std::span<const float> samples, std::optional<double> sourceSampleRate) {
        if (melInputExhausted) {
            warnDropped();
            return;
        }
        // The scratch buffer is a member so that its capacity is reused from block to block.
        converted.clear();
        intake.push(samples, sourceSampleRate, converted);
        intakeLocked(converted);
    }

    // The end of the stream: what the resampler holds back, then the padding.
    void flushLocked() {
        // The resampler's remainder has to go in before the padding, since
        // padAndEmitRemainingLocked closes the stream and intakeLocked would then drop it. A
        // second flush finds the stream closed and does nothing.
        if (!melInputExhausted) {
            converted.clear();
            intake.finish(converted);
            intakeLocked(converted);
        }
        padAndEmitRemainingLocked();
    }

    // Takes samples already at the model's rate. realSamplesReceived counts these and not the
    // padding, because the frame arithmetic below is based on real audio.
    void intakeLocked(std::span<const float> samples) {
        if (melInputExhausted) {
            warnDropped();
            return;
        }
        audioBuffer.insert(audioBuffer.end(), samples.begin(), samples.end());
        realSamplesReceived += static_cast<std::int64_t>(samples.size());
        preprocessLocked();
    }

    // A frame centred on a real sample needs half a window of audio after that sample before it
    // can be computed. With a window of 400 and a stride of 160, 1000 samples give (1000 - 200) /
    // 160 + 1 = 6 frames, the last centred on sample 800. Frames emitted earlier are subtracted,
    // so each call adds the new ones.
    void preprocessLocked() {
        const std::int64_t half = SortformerConfig::melWindow / 2;
        if (melInputExhausted || realSamplesReceived < half) return;
        const std::int64_t frames = (realSamplesReceived - half) / SortformerConfig::melStride + 1;
        if (frames > melFramesEmitted) emitLocked(static_cast<int>(frames - melFramesEmitted));
    }

    // Computes the next n frames from the front of audioBuffer, then drops n strides of samples so
    // that the front is where the following frame begins. The samples that later frames overlap
    // stay in the buffer.
    void emitLocked(int n) {
        const auto features =
            mel.computeFlatTransposed(audioBuffer, lastAudioSample, AudioMelSpectrogram::PaddingMode::prePadded, n);
        // Copies exactly n frames, the number melFramesEmitted grows by, so the count and the
        // feature buffer stay in step.
        featureBuffer.insert(featureBuffer.end(), features.mel.begin(),
                             features.mel.begin() + static_cast<std::ptrdiff_t>(n) * melBands);
        // At the stream's end n strides can be more than the buffer holds, hence the minimum.
        const auto consumed = std::min(audioBuffer.size(), static_cast<std::size_t>(n) * SortformerConfig::melStride);
        // Pre-emphasis subtracts a share of the preceding sample, so the last sample dropped is
        // kept for the next call. Without it a false step would appear at each join.
        if (consumed > 0) lastAudioSample = audioBuffer[consumed - 1];
        audioBuffer.erase(audioBuffer.begin(), audioBuffer.begin() + static_cast<std::ptrdiff_t>(consumed));
        melFramesEmitted += n;
    }

    // The end of the stream framed as zero padding after pre-emphasis, as the whole-recording path frames it.
    void padAndEmitRemainingLocked() {
        if (melInputExhausted) return;
        // Set before the early returns below, so the stream is closed even when no further frame
        // comes out.
        melInputExhausted = true;
        // Without this test the leading padding alone would produce frames for a stream that had
        // no audio.
        if (realSamplesReceived == 0) return;
        // The 512 matches 256 samples of padding at each end. With a window of 400 and a stride of
        // 160, 1000 samples give (1000 + 512 - 400) / 160 + 1 = 7 frames, one more than streaming
        // had emitted.
        const std::int64_t total =
            (realSamplesReceived + 512 - SortformerConfig::melWindow) / SortformerConfig::melStride + 1;
        if (total <= melFramesEmitted) return;
        const float last = audioBuffer.empty() ? 0.0f : audioBuffer.back();
        // Pre-emphasis computes x[t] - a·x[t-1], so a tail in which each sample is a times the one
        // before comes out as zeros. With a = 0.97 and a last sample of 0.5 the first pad is
        // 0.485, and 0.485 - 0.97 × 0.5 = 0. Plain zeros would leave a spike of -0.485 at the
        // join.
        float factor = 1.0f;
        for (int k = 0; k < paddingSamples; ++k) {
            factor *= AudioMelSpectrogram::defaultPreemph;
            audioBuffer.push_back(last * factor);
        }
        emitLocked(static_cast<int>(total - melFramesEmitted));
    }

    // Cuts the next chunk, or returns nothing until the core and its right context are buffered.
    // Say core is 48, lc 8, rc 56 and startFeat 8: end is 56, 112 buffered frames are needed, and
    // the chunk covers frames 0 to 111. startFeat then moves to 56, 48 frames are dropped, and it
    // is 8 again.
    std::optional<CutChunk> nextChunkLocked() {
        const int core = config.coreFrames();
        const int lc = config.chunkLeftContext * SortformerConfig::subsamplingFactor;
        const int rc = config.chunkRightContext * SortformerConfig::subsamplingFactor;
        const int available = static_cast<int>(featureBuffer.size() / melBands);
        const int end = std::min(available, startFeat + core);
        // With a right context, a core that is not complete fails the second test, since end is
        // then the last frame available. With none, a shorter core is let through.
        if (startFeat >= end || available < end + rc) return std::nullopt;
        // At the start of a stream there are no earlier frames, so the first chunk has no left
        // context.
        const int leftOffset = std::min(startFeat, lc);
        const int first = startFeat - leftOffset;
        CutChunk chunk;
        chunk.features.assign(featureBuffer.begin() + static_cast<std::ptrdiff_t>(first) * melBands,
                              featureBuffer.begin() + static_cast<std::ptrdiff_t>(end + rc) * melBands);
        chunk.melLength = end + rc - first;
        startFeat = end;
        // Keeps just the left context the next chunk needs, which bounds the buffer's growth over
        // a long stream. startFeat is an index into the buffer and has to shift with the erase.
        const int drop = startFeat - lc;
        if (drop > 0) {
            featureBuffer.erase(featureBuffer.begin(),
                                featureBuffer.begin() + static_cast<std::ptrdiff_t>(drop) * melBands);
            startFeat -= drop;
        }
        return chunk;
    }

    // Starts a new input stream but leaves the model state, the chunk and frame counters and the
    // timeline alone. Callers that want those cleared do so themselves.
    void resetMelStreamLocked() {
        featureBuffer.clear();
        startFeat = 0;
        lastAudioSample = 0;
        melFramesEmitted = 0;
        melInputExhausted = false;
        warnedDroppedAudio = false;
        realSamplesReceived = 0;
        // The leading zeros put real sample 0 at the centre of the first frame.
        audioBuffer.assign(paddingSamples, 0.0f);
        intake.reset();
    }

    // Clears the stream, its counters and the timeline, but not `state`, so callers decide whether
    // the speaker cache survives. keepingSpeakers is passed on to the timeline.
    void resetBuffersLocked(bool keepingSpeakers) {
        resetMelStreamLocked();
        chunkIndex = 0;
        numFramesProcessed = 0;
        finalized = false;
        {
            std::lock_guard guard(DiarizerTimelineInternals::lock(*timeline));
            DiarizerTimelineInternals::resetUnlocked(*timeline, keepingSpeakers);
        }
        // Room for one chunk and a further core, to spare reallocations while streaming.
        featureBuffer.reserve(static_cast<std::size_t>(config.chunkMelFrames() + config.coreFrames()) * melBands);
    }

    // --- chunks ---------------------------------------------------------------------------------------
    StreamingUpdateResult runChunkLocked(const std::vector<float>& features, int melLength, int leftContext,
                                         int rightContext) {
        // Needs a loaded model, which the callers check. The cache and FIFO read here are those
        // left after the previous chunk.
        const auto out = SortformerInternals::runMainModel(*models, features, melLength, state.spkcache,
                                                           state.spkcacheLength, state.fifo, state.fifoLength);
        // The embedding array may be longer than the chunk's real output, so it is cut to the
        // reported length. A negative length counts as 0, and the array's own size is the upper
        // limit.
        const auto valid = std::min(out.chunkEmbeddings.size(),
                                    static_cast<std::size_t>(std::max(out.chunkLength, 0)) * embeddingDims);
        return updater.streamingUpdate(state, std::span<const float>(out.chunkEmbeddings).first(valid), out.predictions,
                                       leftContext, rightContext);
    }

    // Runs all the chunks now buffered and joins their confirmed frames into one result. The
    // result is empty when nothing was confirmed. Advancing numFramesProcessed is left to the
    // caller.
    std::optional<DiarizerChunkResult> makeChunkLocked(const std::stop_token& stop) {
        if (!models) throw SortformerError(SortformerError::Kind::notInitialized);
        DiarizerChunkResult result;
        // Read before the caller advances the counter, so it is the index of the first new frame.
        result.startFrame = numFramesProcessed;
        // Checked before a chunk is cut, so a stopped call leaves its features for the next one.
        while (!stop.stop_requested()) {
            auto chunk = nextChunkLocked();
            if (!chunk) break;
            // The first chunk was cut without left context, so the updater has to be told 0;
            // otherwise it would take real frames for context.
            const auto update = runChunkLocked(chunk->features, chunk->melLength,
                                               chunkIndex == 0 ? 0 : config.chunkLeftContext, config.chunkRightContext);
            result.finalizedPredictions.insert(result.finalizedPredictions.end(), update.confirmed.begin(),
                                               update.confirmed.end());
            result.finalizedFrameCount += update.confirmedFrameCount();
            // Replaced rather than appended: the next chunk's core begins where this one's ended,
            // so it covers the frames that were tentative here.
            result.tentativePredictions = update.tentative;
            result.tentativeFrameCount = update.tentativeFrameCount();
            ++chunkIndex;
        }
        if (stop.stop_requested()) throw platform::CancellationError();
        if (result.finalizedPredictions.empty()) return std::nullopt;
        return result;
    }

    // Every chunk the feature buffer holds through the model, its confirmed probabilities onto
    // `confirmed` and the last chunk's right context into `tentative`; for whole recordings.
    void runCompleteChunksLocked(std::vector<float>& confirmed, std::vector<float>& tentative, int& chunksDone,
                                 int total, const ProgressCallback& progress, const std::stop_token& stop) {
        while (true) {
            if (stop.stop_requested()) throw platform::CancellationError();
            auto chunk = nextChunkLocked();
            if (!chunk) return;
            const auto update = runChunkLocked(chunk->features, chunk->melLength,
                                               chunkIndex == 0 ? 0 : config.chunkLeftContext, config.chunkRightContext);
            confirmed.insert(confirmed.end(), update.confirmed.begin(), update.confirmed.end());
            tentative = update.tentative;
            ++chunkIndex;
            ++chunksDone;
            if (progress) {
                // Samples covered by the cores run so far. The product is taken in 64 bits and
                // capped at total, so a report does not pass the recording's length. With a core
                // of 48 and a stride of 160, two chunks make 15360 samples.
                const auto processed =
                    static_cast<std::int64_t>(chunkIndex) * config.coreFrames() * SortformerConfig::melStride;
                progress(static_cast<int>(std::min<std::int64_t>(total, processed)), total, chunksDone);
            }
        }
    }

    using BlockSink = std::function<void(std::span<const float>, std::optional<double>)>;
    std::shared_ptr<DiarizerTimeline> completeLocked(std::optional<bool> keepingEnrolledSpeakers,
                                                     bool finalizeOnCompletion,
                                                     const ProgressCallback& progressCallback,
                                                     const std::stop_token& stop, int total,
                                                     const std::function<void(const BlockSink&)>& feed);

    // The streaming step: runs what is buffered and adds it to the timeline. The frame counter
    // moves after the chunk has recorded its start frame, and the timeline is locked for the
    // addition but not while the model runs.
    std::optional<DiarizerTimelineUpdate> processLocked(const std::stop_token& stop) {
        const auto chunk = makeChunkLocked(stop);
        if (!chunk) return std::nullopt;
        numFramesProcessed += static_cast<int>(chunk->finalizedFrameCount);
        std::lock_guard guard(DiarizerTimelineInternals::lock(*timeline));
        return DiarizerTimelineInternals::addChunkUnlocked(*timeline, *chunk);
    }

    // Guards the fields below, except config, which is constant and is read without it. Where both
    // locks are needed this one is taken first; the opposite order elsewhere could deadlock.
    mutable std::mutex lock;
    const SortformerConfig config;
    std::shared_ptr<DiarizerTimeline> timeline;
    // Speaker cache and FIFO. Enrolment leaves its audio's effect here, which is how an enrolled
    // voice is carried into the next stream.
    SortformerStreamingState state;
    // Model output frames, not mel frames or samples.
    int numFramesProcessed = 0;
    std::int64_t realSamplesReceived = 0;
    // Set by finalizeSession and cleared by resetBuffersLocked. It is separate from
    // melInputExhausted, which closes the audio input.
    bool finalized = false;
    SortformerStateUpdater updater;
    std::optional<SortformerModels> models;
    AudioMelSpectrogram mel;
    // Samples at the model's rate that are still needed for frames to come, starting with the
    // leading padding on a new stream.
    std::vector<float> audioBuffer;
    // The sample just before the front of audioBuffer, 0 on a new stream.
    float lastAudioSample = 0;
    std::int64_t melFramesEmitted = 0;
    bool melInputExhausted = false;
    bool warnedDroppedAudio = false;
    std::vector<float> featureBuffer;
    // Index in featureBuffer of the next chunk's first core frame; the frames before it are left
    // context.
    int startFeat = 0;
    // Chunks run since the last reset. Zero marks the chunk without left context and, in
    // completeLocked, helps tell whether anything was streamed.
    int chunkIndex = 0;
    AudioIntake intake{static_cast<double>(SortformerConfig::sampleRate)};
    std::vector<float> converted;
};

SortformerDiarizer::SortformerDiarizer(SortformerConfig config, std::optional<DiarizerTimelineConfig> timelineConfig)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(timelineConfig))) {}

SortformerDiarizer::~SortformerDiarizer() = default;

const SortformerConfig& SortformerDiarizer::config() const {
    return impl_->config;
}

void SortformerDiarizer::initialize(const std::filesystem::path& mainModelPath,
                                    std::optional<platform::ComputeUnits> computeUnits) {
    pipelineLog().info("Initializing Sortformer diarizer (combined pipeline mode)");
    // Loading and checking happen outside the lock, so other calls are not held up by a slow load.
    auto models = SortformerModels::load(impl_->config, mainModelPath, computeUnits);
    impl_->validateConfigMatch(models);
    const double duration = models.compilationDuration();
    {
        std::lock_guard guard(impl_->lock);
        // Model, state and buffers change under one lock, so no other call can pair the new model
        // with the old cache. Any session in progress is discarded.
        impl_->models.emplace(std::move(models));
        impl_->state = SortformerStreamingState(impl_->config);
        impl_->resetBuffersLocked(false);
    }
    pipelineLog().info("Sortformer initialized in " + SortformerSupport::fixedDecimals(duration, 2) + "s");
}

void SortformerDiarizer::initialize(SortformerModels models) {
    // Checked before the move below, after which `models` no longer holds the model.
    impl_->validateConfigMatch(models);
    std::lock_guard guard(impl_->lock);
    impl_->models.emplace(std::move(models));
    impl_->state = SortformerStreamingState(impl_->config);
    impl_->resetBuffersLocked(false);
    pipelineLog().info("Sortformer initialized with pre-loaded models");
}

SortformerStreamingState SortformerDiarizer::state() const {
    std::lock_guard guard(impl_->lock);
    // Returns a copy, so the caller's value does not change as streaming goes on.
    return impl_->state;
}

bool SortformerDiarizer::isAvailable() const {
    std::lock_guard guard(impl_->lock);
    return impl_->models.has_value();
}

int SortformerDiarizer::numFramesProcessed() const {
    std::lock_guard guard(impl_->lock);
    return impl_->numFramesProcessed;
}

// The model's figures, as every streaming diarizer gives them: none before a model is loaded.
std::optional<int> SortformerDiarizer::targetSampleRate() const {
    // isAvailable takes the mutex itself and releases it. The mutex is not recursive, so this must
    // not be called with the lock held.
    if (!isAvailable()) return std::nullopt;
    return SortformerConfig::sampleRate;
}

std::optional<double> SortformerDiarizer::modelFrameHz() const {
    if (!isAvailable()) return std::nullopt;
    // The inverse of the frame's duration: 0.08 s a frame would give 12.5 frames a second.
    return 1.0 / static_cast<double>(impl_->config.frameDurationSeconds());
}

std::optional<int> SortformerDiarizer::numSpeakers() const {
    if (!isAvailable()) return std::nullopt;
    return SortformerConfig::numSpeakers;
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::timeline() const {
    std::lock_guard guard(impl_->lock);
    // Hands out the live timeline, not a snapshot. Later processing and resets change the same
    // object, so they show through pointers obtained earlier.
    return impl_->timeline;
}

void SortformerDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    // The rate is checked before the lock is taken and before anything is buffered. An empty
    // block's rate is not looked at.
    if (sourceSampleRate && !samples.empty()) AudioIntake::checkRate(*sourceSampleRate);
    std::lock_guard guard(impl_->lock);
    impl_->pushLocked(samples, sourceSampleRate);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(std::stop_token stop) {
    std::lock_guard guard(impl_->lock);
    return impl_->processLocked(stop);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate,
                                                                  std::stop_token stop) {
    if (sourceSampleRate && !samples.empty()) AudioIntake::checkRate(*sourceSampleRate);
    std::lock_guard guard(impl_->lock);
    // On a closed stream the call ends here and does not run chunks that may still be buffered.
    if (impl_->melInputExhausted) {
        impl_->warnDropped();
        return std::nullopt;
    }
    // Both steps run under one lock, so audio from another thread cannot slip in between them.
    impl_->pushLocked(samples, sourceSampleRate);
    return impl_->processLocked(stop);
}

// A whole recording goes the streaming way in blocks, each block's chunks run before the next is taken
// in: the memory is that of one block whatever the length, and the frames are those of the whole
// recording's features (the stream's end is framed as their padding is). `feed` hands the blocks to
// its argument; `total` is the recording's length at the model's rate, for the progress reports.
std::shared_ptr<DiarizerTimeline> SortformerDiarizer::Impl::completeLocked(
    std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion, const ProgressCallback& progressCallback,
    const std::stop_token& stop, int total, const std::function<void(const BlockSink&)>& feed) {
    if (!models) throw SortformerError(SortformerError::Kind::notInitialized);
    // Unless told, enrolled voices are kept exactly when nothing was streamed since the last reset.
    const bool keep = keepingEnrolledSpeakers.value_or(realSamplesReceived == 0 && chunkIndex == 0);
    if (!keep) state = SortformerStreamingState(config);
    resetBuffersLocked(keep);

    std::vector<float> confirmed, tentative;
    int chunksDone = 0;
    try {
        // Running the chunks after each block lets nextChunkLocked drop used features, which keeps
        // the buffer small.
        feed([&](std::span<const float> block, std::optional<double> rate) {
            pushLocked(block, rate);
            runCompleteChunksLocked(confirmed, tentative, chunksDone, total, progressCallback, stop);
        });
        // The flush can complete further chunks, hence the second run. Afterwards the last right
        // context remains in `tentative`.
        flushLocked();
        runCompleteChunksLocked(confirmed, tentative, chunksDone, total, progressCallback, stop);
    } catch (...) {
        resetMelStreamLocked();  // a stopped or failed call leaves no half-fed stream behind
        throw;
    }
    // Left as a reset leaves them; the chunks of this call still count as streamed.
    resetMelStreamLocked();
    const auto values = confirmed.size() + tentative.size();
    // Counts the tentative frames as well, since no later chunk will replace them. With 4
    // speakers, 400 values are 100 frames.
    numFramesProcessed = static_cast<int>(values / SortformerConfig::numSpeakers);
    if (config.debugMode) {
        std::printf("[DEBUG] Phase 2 complete: diarizerChunks=%d, totalProbs=%zu, totalFrames=%d\n", chunkIndex, values,
                    numFramesProcessed);
        std::fflush(stdout);
    }
    // Called without the timeline's lock, which this class takes just around the Unlocked helpers.
    timeline->rebuild(confirmed, tentative, keep, finalizeOnCompletion);
    return timeline;
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(
    std::span<const float> samples, std::optional<double> sourceSampleRate, std::optional<bool> keepingEnrolledSpeakers,
    bool finalizeOnCompletion, const ProgressCallback& progressCallback, std::stop_token stop) {
    if (sourceSampleRate && !samples.empty()) AudioIntake::checkRate(*sourceSampleRate);
    const auto target = static_cast<double>(SortformerConfig::sampleRate);
    const auto given = static_cast<std::int64_t>(samples.size());
    // Without a source rate the samples count as being at the model's rate already.
    const int total =
        static_cast<int>(sourceSampleRate ? AudioIntake::outputLength(given, *sourceSampleRate, target) : given);
    // Samples in one second of the input's own rate. At 44100 Hz, 110250 samples go in as 44100,
    // 44100 and 22050.
    const std::size_t block = static_cast<std::size_t>(sourceSampleRate.value_or(target));  // a second
    std::lock_guard guard(impl_->lock);
    return impl_->completeLocked(
        keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback, stop, total, [&](const Impl::BlockSink& sink) {
            for (std::size_t at = 0; at < samples.size(); at += block)
                sink(samples.subspan(at, std::min(block, samples.size() - at)), sourceSampleRate);
        });
}

// The file is read block by block as the model runs, so its length costs no memory; it is opened, and
// its rate checked, before the lock is taken.
std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(const std::filesystem::path& audioFile,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      const ProgressCallback& progressCallback,
                                                                      std::stop_token stop) {
    const auto file = platform::AudioFileInput::open(audioFile);
    const auto target = static_cast<double>(SortformerConfig::sampleRate);
    const AudioConverter converter(target, false);
    const int total = static_cast<int>(AudioIntake::outputLength(file->believableLength(), file->sampleRate(), target));
    std::lock_guard guard(impl_->lock);
    return impl_->completeLocked(
        keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback, stop, total, [&](const Impl::BlockSink& sink) {
            // The converter already delivers blocks at the target rate, so the sink is given no
            // rate and does not resample again.
            converter.streamAudioFile(*file, [&](std::span<const float> block) { sink(block, std::nullopt); });
        });
}

void SortformerDiarizer::reset() {
    std::lock_guard guard(impl_->lock);
    // Replaced here because resetBuffersLocked leaves the state alone. The model stays loaded, so
    // streaming can start again at once.
    impl_->state = SortformerStreamingState(impl_->config);
    impl_->resetBuffersLocked(false);
    pipelineLog().debug("Sortformer state reset");
}

void SortformerDiarizer::cleanup() {
    std::lock_guard guard(impl_->lock);
    // From here on isAvailable reports false, and processing throws notInitialized until
    // initialize is called again.
    impl_->models.reset();
    impl_->state.cleanup();
    impl_->resetBuffersLocked(false);
    pipelineLog().info("Sortformer resources cleaned up");
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::finalizeSession() {
    auto& d = *impl_;
    std::lock_guard guard(d.lock);
    if (!d.models) throw SortformerError(SortformerError::Kind::notInitialized);
    // A repeated call returns nothing until a reset, so the tail is not added to the timeline
    // twice.
    if (d.finalized) return std::nullopt;
    d.flushLocked();
    std::vector<float> collected;
    std::optional<std::vector<float>> tail;
    // The empty token cannot request a stop, so this runs until no complete chunk is left.
    while (auto chunk = d.makeChunkLocked({})) {
        collected.insert(collected.end(), chunk->finalizedPredictions.begin(), chunk->finalizedPredictions.end());
        tail = chunk->tentativePredictions;
        d.numFramesProcessed += static_cast<int>(chunk->finalizedFrameCount);
    }
    // No new chunk ran, so the right context of the last processed one is still tentative in the
    // timeline. As no later chunk will revise it, it is added as confirmed.
    if (!tail) tail = d.timeline->tentativePredictions();
    collected.insert(collected.end(), tail->begin(), tail->end());
    d.numFramesProcessed += static_cast<int>(tail->size() / SortformerConfig::numSpeakers);
    std::optional<DiarizerTimelineUpdate> result;
    // All frames go in as confirmed, with an empty tentative part. With nothing collected the
    // result stays empty, but the timeline is still finalised below.
    if (!collected.empty()) result = d.timeline->addPredictions(collected, {});
    {
        std::lock_guard timelineGuard(DiarizerTimelineInternals::lock(*d.timeline));
        DiarizerTimelineInternals::finalizeUnlocked(*d.timeline);
    }
    // Set last, so a call that threw earlier does not count as finalised.
    d.finalized = true;
    return result;
}

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollSpeaker(std::span<const float> audio,
                                                                   std::optional<double> sourceSampleRate,
                                                                   std::optional<std::string> named,
                                                                   bool overwritingAssignedSpeakerName) {
    const std::string label = named ? "named '" + *named + "'" : "(no name)";
    if (audio.empty()) {
        pipelineLog().warning("Failed to enroll speaker " + label + " because no speech detected");
        return nullptr;
    }
    // Resampling is done before the lock is taken, so a long clip does not block a running stream.
    const auto samples = impl_->normalize(audio, sourceSampleRate);
    auto& d = *impl_;
    std::lock_guard guard(d.lock);
    if (!d.models) throw SortformerError(SortformerError::Kind::notInitialized);
    if (d.timeline->hasSegments())
        pipelineLog().warning("Trying to enroll a speaker while timeline has segments; timeline will be reset");
    {
        // Clears the timeline but keeps its speakers, so the segments counted below come from this
        // clip.
        std::lock_guard timelineGuard(DiarizerTimelineInternals::lock(*d.timeline));
        DiarizerTimelineInternals::resetUnlocked(*d.timeline, true);
    }
    // The slots held before the clip runs. Running it can add speakers to the timeline, and
    // resetting with keepKnown afterwards removes those not in this set.
    std::set<int> known;
    for (const auto& [slot, speaker] : d.timeline->speakers()) known.insert(slot);
    const auto keepKnown = [&known](const DiarizerSpeaker& speaker) { return known.count(speaker.index()) > 0; };
    // Shared by the ways out once the clip has been fed. It leaves `state` alone, because the
    // cache now holds the enrolled voice.
    const auto cleanUp = [&d] {
        d.resetMelStreamLocked();
        d.chunkIndex = 0;
        d.numFramesProcessed = 0;
    };

    d.resetMelStreamLocked();
    d.chunkIndex = 0;
    // The clip is already converted and complete, so it goes straight into the buffer behind the
    // leading padding. The count must be set by hand, as padAndEmitRemainingLocked derives the
    // number of frames from it and then emits them all at once.
    d.realSamplesReceived = static_cast<std::int64_t>(samples.size());
    d.audioBuffer.insert(d.audioBuffer.end(), samples.begin(), samples.end());
    d.padAndEmitRemainingLocked();

    std::shared_ptr<DiarizerSpeaker> result;
    try {
        // Frames of speech per slot. The slot with the most is taken to be the enrolled speaker.
        std::map<int, std::int64_t> tally;
        std::optional<DiarizerTimelineUpdate> last;
        while (auto update = d.processLocked({})) {
            for (const auto& segment : update->finalizedSegments) tally[segment.speakerIndex] += segment.length();
            last = std::move(update);
        }
        // No update means that not even one chunk could be completed.
        if (!last) {
            // The least audio that fills a chunk: its core plus the right context. With chunkLen
            // 6, a right context of 7 and 0.08 s a frame this is 1.04 s.
            const float seconds =
                static_cast<float>(SortformerConfig::subsamplingFactor * SortformerConfig::melStride) /
                static_cast<float>(SortformerConfig::sampleRate) *
                static_cast<float>(d.config.chunkLen + d.config.chunkRightContext);
            pipelineLog().warning("Failed to enroll speaker " + label + ": not enough audio was provided. " +
                                  "Please provide at least " + SortformerSupport::fixedDecimals(seconds, 2) +
                                  " seconds of speech.");
            cleanUp();
            return nullptr;
        }
        // Tentative segments are counted from the last update alone, since each update's tentative
        // part replaces the one before. Adding them in the loop would count the same frames twice.
        for (const auto& segment : last->tentativeSegments) tally[segment.speakerIndex] += segment.length();
        // Ties go to the lowest slot.
        std::optional<int> best;
        std::int64_t bestCount = 0;
        // The map runs in ascending slot order and the comparison is strict, so for {0: 30, 2: 30}
        // slot 0 stays the best.
        for (const auto& [slot, count] : tally)
            if (!best || count > bestCount) best = slot, bestCount = count;
        if (!best || bestCount < 1) {
            pipelineLog().warning("Failed to enroll speaker " + label + " because no speech detected");
        } else {
            const auto speakers = d.timeline->speakers();
            const auto existing = speakers.find(*best);
            // Empty both when the slot is free and when its speaker has no name; in either case
            // enrolment goes ahead.
            const auto existingName =
                existing != speakers.end() ? existing->second->name() : std::optional<std::string>();
            if (existingName && !overwritingAssignedSpeakerName) {
                pipelineLog().warning("Failed to enroll speaker " + label + ": diarizer matched existing speaker '" +
                                      *existingName + "' " + "at index " + std::to_string(*best) +
                                      " and overwritingAssignedSpeakerName=false");
                // Refusing the match still has to take the clip's segments, and the speakers it
                // added, off the timeline.
                d.timeline->reset(keepKnown);
                cleanUp();
                return nullptr;
            }
            if (existingName)
                pipelineLog().warning("Newly-enrolled speaker " + label + " will overwrite the old one named " +
                                      *existingName + " at index " + std::to_string(*best));
            result = d.timeline->upsertSpeaker(named, *best);
            // Must happen before the reset below, which would otherwise remove the speaker just
            // enrolled if its slot is new.
            if (result) known.insert(*best);
        }
        d.timeline->reset(keepKnown);
        const float seconds = static_cast<float>(samples.size()) / static_cast<float>(SortformerConfig::sampleRate);
        pipelineLog().info("Enrolled speaker " + label + " with " + std::to_string(samples.size()) + " samples (" +
                           SortformerSupport::fixedDecimals(seconds, 1) + "s), " + "spkcache=" +
                           std::to_string(d.state.spkcacheLength) + ", fifo=" + std::to_string(d.state.fifoLength));
    } catch (...) {
        // Without this the stream would stay closed after an exception, and later audio would be
        // dropped with a warning.
        cleanUp();
        throw;
    }
    // Reopens the stream with its counters at 0, so the next chunk counts as the first and
    // completeLocked keeps the enrolled voices by default.
    cleanUp();
    return result;
}

}  // namespace DuzudAdeve
