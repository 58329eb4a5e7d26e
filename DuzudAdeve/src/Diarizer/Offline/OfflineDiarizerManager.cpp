/*
 * Turns audio into a diarization result in two stages: prepare() runs segmentation and embedding
 * extraction on two threads linked by a stream of chunks, and cluster() then works on the combined
 * record. The process() overloads wrap their input as an AudioSampleSource and run both stages in
 * turn. prepare() needs models_, which initialize() sets directly and prepareModels() fills
 * through loader_; if nothing is held yet, prepare() loads on demand. A stop request or a failure
 * in either worker ends both workers before prepare() returns or throws.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerManager.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineEmbeddingExtractor.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineSegmentationProcessor.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "platform/foundation/LocalizedError.h"
#include "DuzudAdeve/Shared/AsyncThrowingStream.h"
#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/Shared/ZeroCopyFeatureProvider.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config, ModelLoader loader)
    : config_(std::move(config)), loader_(std::move(loader)) {
    // Without an injected loader the models come from OfflineDiarizerModels::load, with an empty
    // progress handler in the third place.
    if (!loader_) {
        loader_ = [](const fs::path& root, const std::optional<platform::ModelConfiguration>& configuration,
                     std::stop_token stop) {
            return OfflineDiarizerModels::load(root, configuration, {}, std::move(stop));
        };
    }
}

// Replaces whatever set is held. From then on prepareModels() returns early unless a reload is
// forced.
void OfflineDiarizerManager::initialize(OfflineDiarizerModels models) {
    models_ = std::move(models);
    logger_.info("Offline diarizer models initialized");
}

// Deletes this one subfolder; files lying directly in root or in sibling folders stay. The
// filesystem calls are the throwing overloads, so both callers catch the error and go on with a
// warning.
void OfflineDiarizerManager::purgeDiarizerRepo(const fs::path& root) {
    const fs::path folder = root / "speaker-diarization";
    if (fs::exists(folder)) fs::remove_all(folder);
}

// Loads in up to two attempts: when the first fails, the cached folder is purged and the loader
// runs again, and a second failure reaches the caller. models_ changes only after loader_ has
// returned, so a forced reload that fails leaves the earlier set in place.
void OfflineDiarizerManager::prepareModels(const std::optional<fs::path>& directory,
                                           const std::optional<platform::ModelConfiguration>& configuration,
                                           bool forceRedownload, std::stop_token stop) {
    // This return comes before the first stop check, so a call with models already held succeeds
    // even if a stop was requested.
    if (!forceRedownload && models_) {
        logger_.debug("Offline diarizer models already prepared; skipping load");
        return;
    }
    // Also called from the catch blocks below, where a requested stop replaces the loader's own
    // error with CancellationError.
    const auto stopped = [&stop] {
        if (stop.stop_requested()) throw platform::CancellationError();
    };
    stopped();
    const fs::path root =
        (directory ? *directory : MLModelConfigurationUtils::defaultModelsDirectory()).lexically_normal();
    if (forceRedownload) {
        // A failed purge is not fatal: the loader still runs on whatever files are left.
        try {
            purgeDiarizerRepo(root);
        } catch (const std::exception& error) {
            logger_.warning(std::string("Failed to purge diarizer cache during forced reload: ") + error.what());
        }
    }
    try {
        OfflineDiarizerModels models = loader_(root, configuration, stop);
        // Hands over a copy, since the local set is still needed for the prewarm. Storing comes
        // first, so a stop during the prewarm leaves models_ filled.
        initialize(models);
        prewarmModelsIfNeeded(models, stop);
        logger_.info("Offline diarizer models loaded from " + root.string());
        return;
    } catch (const std::exception& error) {
        // A load cut short by a stop says nothing about the files: purging them would throw away a
        // good download.
        stopped();
        logger_.error(std::string("Initial offline diarizer model load failed: ") + error.what());
        logger_.info("Attempting fallback download and compilation");
    }
    try {
        purgeDiarizerRepo(root);
    } catch (const std::exception& error) {
        logger_.warning(std::string("Failed to remove cached diarizer repo before fallback: ") + error.what());
    }
    try {
        OfflineDiarizerModels models = loader_(root, configuration, stop);
        initialize(models);
        prewarmModelsIfNeeded(models, stop);
        logger_.info("Fallback download + compile completed in " + fixed(models.compilationDuration, 2) + "s at " +
                     root.string());
    } catch (const std::exception& error) {
        // Checked before logging, so a cancelled second attempt is not recorded as a load failure.
        stopped();
        logger_.error(std::string("Fallback offline diarizer model load failed: ") + error.what());
        // The bare throw passes on the loader's exception with its original type.
        throw;
    }
}

// Each step is a full inference; a stop skips what is left (the models are usable without it).
void OfflineDiarizerManager::prewarmModelsIfNeeded(const OfflineDiarizerModels& models,
                                                   const std::stop_token& stop) const {
    if (stop.stop_requested()) return;
    auto start = Clock::now();
    // Prewarm errors must not escape: prepareModels() calls this inside its try block, so an
    // exception here would count as a failed load and cause a purge and a second load.
    try {
        prewarmSegmentationModel(*models.segmentationModel);
        logger_.debug("Segmentation model prewarmed in " + fixed(secondsSince(start), 3) + "s");
    } catch (const std::exception& error) {
        logger_.debug(std::string("Segmentation prewarm skipped: ") + error.what());
    }
    if (stop.stop_requested()) return;
    // Restarted so that the second figure covers the embedding stack alone.
    start = Clock::now();
    try {
        prewarmEmbeddingStack(models);
        logger_.debug("Embedding stack prewarmed in " + fixed(secondsSince(start), 3) + "s");
    } catch (const std::exception& error) {
        logger_.debug(std::string("Embedding prewarm skipped: ") + error.what());
    }
}

void OfflineDiarizerManager::prewarmSegmentationModel(const platform::NeuralModel& model) const {
    const platform::MultiArray audio({1, 1, config_.samplesPerWindow()}, platform::ArrayDataType::float32);
    // audio: float32 [1, 1, window] of silence -> segments dropped.
    model.prediction(ZeroCopyDiarizerFeatureProvider({{"audio", audio}}));
}

// Pushes one silent window through the whole embedding path, using a made-up segmentation of one
// chunk, one frame and one speaker. The extractor is temporary; what stays warm is the models it
// shares.
void OfflineDiarizerManager::prewarmEmbeddingStack(const OfflineDiarizerModels& models) const {
    const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
                                              PLDATransform(models.pldaRhoModel, models.pldaPsi), config_);
    const std::vector<float> audio(static_cast<std::size_t>(config_.samplesPerWindow()), 0.0f);
    SegmentationOutput placeholder;
    placeholder.logProbs = {FrameRows(1, 1, 0.0f)};
    // Full weight gives the lone speaker a mask that is not empty.
    placeholder.speakerWeights = {FrameRows(1, 1, 1.0f)};
    placeholder.numChunks = placeholder.numFrames = placeholder.numSpeakers = 1;
    placeholder.chunkOffsets = {0.0};
    // The single frame stands for the whole window, and the floor of 0.001 keeps its duration
    // above zero.
    placeholder.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
    extractor.extractEmbeddings(audio, placeholder);
}

PreparedDiarization OfflineDiarizerManager::prepare(std::span<const float> audio, const ProgressCallback& progress,
                                                    std::stop_token stop) {
    // The prepared record keeps its source, so it owns a copy of the samples.
    auto source = std::make_shared<const ArrayAudioSampleSource>(std::vector<float>(audio.begin(), audio.end()));
    // The samples are already in memory, so the loading time is recorded as 0.
    return prepare(std::move(source), 0, progress, stop);
}

PreparedDiarization OfflineDiarizerManager::prepare(std::shared_ptr<const AudioSampleSource> source,
                                                    double audioLoadingSeconds, const ProgressCallback& progress,
                                                    std::stop_token stop) {
    config_.validate();
    if (!models_) {
        prepareModels();
        if (!models_) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    }
    // Both workers use this local set, whose shared pointers keep the models alive until the
    // threads have ended.
    const OfflineDiarizerModels models = *models_;
    const auto start = Clock::now();
    const std::int64_t step = config_.samplesPerStep();
    // Rounds up and never goes below 1, so progress has a usable total even for empty audio. With
    // a step of 10, 25 samples give (25 + 9) / 10 = 3, and 0 samples give 0, raised to 1.
    const std::int64_t expected = std::max<std::int64_t>(1, (source->sampleCount() + step - 1) / step);

    AsyncThrowingStream<SegmentationChunk> stream;
    // One stop signal for both threads, raised by the caller's token or by fail(). The callback
    // below refers to it, so it must be declared first; a stop requested earlier fires the
    // callback at once.
    std::stop_source workers;
    const std::stop_callback forward(stop, [&workers] { workers.request_stop(); });
    std::mutex failureLock;
    std::exception_ptr failure;
    // Keeps the first error only. It is stored before the stop is raised, so a cancellation error
    // that the other worker throws in response cannot hide the cause. Finishing the stream with
    // the error also tells the embedding side that no more chunks will come.
    const auto fail = [&](std::exception_ptr error) {
        {
            std::lock_guard lock(failureLock);
            if (!failure) failure = error;
        }
        workers.request_stop();
        stream.finish(error);
    };

    // Each result and its timing is written by one worker and read only after both threads are
    // joined, so no lock guards them.
    std::optional<SegmentationOutput> segmentation;
    std::optional<std::vector<TimedEmbedding>> embeddings;
    double segmentationSeconds = 0, embeddingSeconds = 0;
    const OfflineDiarizerConfig config = config_;
    {
        // The enclosing block exists for its closing brace, where the jthread destructors join
        // both workers. These lambdas take no stop token, so the stop that jthread itself requests
        // has no effect and workers is the signal that counts.
        std::jthread segmentationWorker([&] {
            try {
                OfflineSegmentationProcessor processor;
                const auto begin = Clock::now();
                SegmentationOutput output = processor.process(
                    *source, *models.segmentationModel, config,
                    [&](SegmentationChunk chunk) {
                        // Runs on the segmentation thread, not the caller's. It comes before the
                        // stop check, so one more report can arrive after a stop.
                        if (progress) progress(chunk.chunkIndex + 1, expected);
                        if (workers.stop_requested()) return SegmentationChunkContinuation::stop;
                        stream.yield(std::move(chunk));
                        return SegmentationChunkContinuation::proceed;
                    },
                    workers.get_token());
                // Ends the embedding worker's loop, which breaks only when the stream yields
                // nothing more. Doing it before the bookkeeping lets that worker flush its last
                // batches without delay.
                stream.finish();
                segmentationSeconds = secondsSince(begin);
                segmentation = std::move(output);
            } catch (...) {
                // An exception leaving a thread function would call std::terminate, so everything
                // is caught and carried over to the calling thread.
                fail(std::current_exception());
            }
        });
        std::jthread embeddingWorker([&] {
            try {
                // Built inside the try block, so an error from the constructor also goes through
                // fail().
                const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
                                                          PLDATransform(models.pldaRhoModel, models.pldaPsi), config);
                const auto begin = Clock::now();
                std::vector<TimedEmbedding> output = extractor.extractEmbeddings(*source, stream, workers.get_token());
                embeddingSeconds = secondsSince(begin);
                embeddings = std::move(output);
            } catch (...) {
                fail(std::current_exception());
            }
        });
    }
    // Read without failureLock, as both threads have been joined by now.
    if (failure) std::rethrow_exception(failure);
    if (!segmentation || !embeddings) {
        throw OfflineDiarizationError::processingFailed("Offline preparation workers ended without complete results");
    }
    logger_.debug("Segmentation completed in " + shortestText(segmentationSeconds) + "s (async)");
    logger_.debug("Embedding extraction produced " + std::to_string(embeddings->size()) + " vectors in " +
                  shortestText(embeddingSeconds) + "s (async)");
    // The last figure is wall time for the whole call. The workers overlap, so 4 s of segmentation
    // and 5 s of embedding can total little more than 5 s.
    return PreparedDiarization{std::move(source),   std::move(*segmentation), std::move(*embeddings),
                               audioLoadingSeconds, segmentationSeconds,      embeddingSeconds,
                               secondsSince(start)};
}

DiarizationResult OfflineDiarizerManager::process(std::span<const float> audio, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    // Read where the samples lie: the prepared record does not outlive this call.
    auto source = std::make_shared<const BorrowedAudioSampleSource>(audio);
    return cluster(prepare(std::move(source), 0, progress, stop));
}

DiarizationResult OfflineDiarizerManager::process(std::shared_ptr<const AudioSampleSource> source,
                                                  double audioLoadingSeconds, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    return cluster(prepare(std::move(source), audioLoadingSeconds, progress, stop));
}

// Converts the file to the configured sample rate on disk first; the time that took becomes the
// recorded audio loading time.
DiarizationResult OfflineDiarizerManager::process(const fs::path& file, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    const AudioSourceFactory factory;
    AudioSourceFactory::DiskBackedSource converted =
        factory.makeDiskBackedSource(file, static_cast<int>(config_.segmentation.sampleRate), stop);
    auto source = std::make_shared<const DiskBackedAudioSampleSource>(converted.source);
    try {
        // Passes a copy of the pointer, not a move, because cleanup() needs the source afterwards.
        // Cleanup has to wait for cluster(), since the prepared record still holds the source
        // until then.
        DiarizationResult result = cluster(prepare(source, converted.loadDuration, progress, stop));
        source->cleanup();
        return result;
    } catch (...) {
        // Failure and cancellation take this path, so the converted audio is cleaned up here as
        // well before the error goes on.
        source->cleanup();
        throw;
    }
}

}  // namespace DuzudAdeve
