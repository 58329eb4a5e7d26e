// The extraction loop: chunks from the segmentation stream, filterbank batches, one embedding per local
// speaker with enough speech, PLDA batches.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <string>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineEmbeddingExtractor.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

using Clock = std::chrono::steady_clock;
// A frame counts as active for a speaker only above this weight. It decides overlap and the first
// and last frame of an embedding, but not the mask sums, which add up all weights.
constexpr float activeWeight = 0.001f;

// What processChunk needs to know about a window while its audio waits for a filterbank batch.
// Entry i belongs to pending window i.
struct OfflineChunkBatchInfo {
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    FrameRows speakerWeights;
};

// An embedding waiting for its PLDA features. Entry i belongs to pldaInputs[i], so the two lists
// grow and empty together.
struct OfflineEmbeddingPending {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    // Inclusive: the last active frame, not the one after it.
    std::int64_t endFrame = 0;
    std::vector<float> frameWeights;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
};

// The last embedding actually computed for a speaker index, with the mask it came from as it was
// before resampling.
struct CachedSpeakerEmbedding {
    std::vector<float> mask;
    std::vector<float> embedding;
};

std::string fixedExtraction(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Adds in double, so long masks do not pile up float rounding errors.
double sum(const std::vector<float>& values) {
    double total = 0;
    for (float v : values) total += v;
    return total;
}

}  // namespace

// Works through two queues. Windows collect until a filterbank batch is full; processChunk then
// turns each into at most one embedding per speaker, and these collect until a PLDA batch is full.
// Results come out in stream order and, within a chunk, in speaker order. The stream is consumed,
// and a stop ends the call with CancellationError and no partial result.
std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const AudioSampleSource& source,
                                                                         AsyncThrowingStream<SegmentationChunk>& stream,
                                                                         std::stop_token stop) const {
    // The filterbank batch never exceeds 32, and the PLDA batch follows the configured size within
    // the model limit. A limit of 64 with a batch size of 16 gives 32 and 16.
    const std::size_t fbankBatch = static_cast<std::size_t>(std::min<std::int64_t>(modelBatchLimit_, 32));
    const std::size_t pldaBatch =
        static_cast<std::size_t>(std::max<std::int64_t>(1, std::min(modelBatchLimit_, config_.embedding.batchSize)));
    const std::int64_t W = windowSamples_;
    const double windowSeconds = config_.segmentation.windowDurationSeconds;
    const double rate = static_cast<double>(config_.segmentation.sampleRate);
    const bool excludeOverlap = config_.embedding.excludeOverlap;
    // Null for any other skip strategy, so this pointer also serves as the switch for the reuse
    // cache.
    const auto* similarity = std::get_if<OfflineDiarizerConfig::MaskSimilarity>(&config_.embedding.skipStrategy);
    std::vector<float> window(fbankStacks_ ? 0 : static_cast<std::size_t>(std::max<std::int64_t>(W, 0)), 0.0f);
    const std::int64_t total = source.sampleCount();

    // These timers and counters feed only the log lines at the end; none of them changes the
    // result.
    Clock::duration fbankTime{}, maskTime{}, resampleTime{}, embeddingTime{}, pldaTime{};
    std::int64_t windows = 0, evaluations = 0, valid = 0, fallbacks = 0, emptyMasks = 0, skipped = 0;
    std::int64_t fbankBatches = 0, pldaBatches = 0;
    double activeFrames = 0;

    try {
        // Pays the runtime's first-prediction cost before the first real window.
        std::vector<float> silence(static_cast<std::size_t>(audioSampleCount_), 0.0f);
        const platform::MultiArray features = runFbankModel(prepareFbankInput(silence.data(), audioSampleCount_));
        runEmbeddingModel(features,
                          prepareWeightsInput(std::vector<float>(static_cast<std::size_t>(weightFrameCount_), 0.0f)));
    } catch (const std::exception& error) {
        // A failed warmup is only logged. The same model calls in the loop have no such catch, so
        // a lasting fault surfaces there.
        logger_.debug(std::string("Embedding warmup skipped due to error: ") + error.what());
    }

    std::vector<TimedEmbedding> result;
    // Windows go straight into the rows of one pooled batch array where the model stacks them, else
    // into arrays of their own.
    std::vector<platform::MultiArray> pendingInputs;
    platform::MultiArray stacked;
    std::int64_t rowElements = 0;
    std::size_t stackedRows = 0;
    if (fbankStacks_) {
        std::vector<std::int64_t> shape = fbankInputShape_;
        // The size of one window's row. An input shape of [1, 1, 16000] gives 16000 elements, and
        // with a batch of 32 the array becomes [32, 1, 16000].
        rowElements = std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<>());
        shape.front() *= static_cast<std::int64_t>(fbankBatch);
        stacked = memoryOptimizer_->getPooledBuffer("offline_embedding_fbank_batch_" + std::to_string(fbankBatch),
                                                    shape, platform::ArrayDataType::float32);
    }
    // Hides which of the two storages is in use, so the flush logic needs a single count.
    const auto pendingWindows = [&] { return fbankStacks_ ? stackedRows : pendingInputs.size(); };
    std::vector<OfflineChunkBatchInfo> pendingInfos;
    std::vector<OfflineEmbeddingPending> pendingEmbeddings;
    std::vector<std::vector<float>> pldaInputs;
    std::map<std::int64_t, CachedSpeakerEmbedding> cache;

    // Sends the waiting embeddings through PLDA and moves the finished records into result. An
    // empty queue is a no-op, so the final call needs no check.
    const auto flushPlda = [&] {
        if (pldaInputs.empty()) return;
        const auto start = Clock::now();
        std::vector<std::vector<double>> rho = pldaTransform_.transform(pldaInputs, stop);
        pldaTime += Clock::now() - start;
        ++pldaBatches;
        // Outputs are matched to embeddings by index alone, so a different count would pair
        // features with the wrong speaker.
        if (rho.size() != pendingEmbeddings.size()) {
            throw OfflineDiarizationError::processingFailed("PldaRho batch size mismatch (expected " +
                                                            std::to_string(pendingEmbeddings.size()) + ", got " +
                                                            std::to_string(rho.size()) + ")");
        }
        for (std::size_t i = 0; i < rho.size(); ++i) {
            auto& p = pendingEmbeddings[i];
            result.push_back(TimedEmbedding{p.chunkIndex, p.speakerIndex, p.startFrame, p.endFrame,
                                            std::move(p.frameWeights), p.startTime, p.endTime,
                                            std::move(p.embedding256), std::move(rho[i])});
        }
        // Cleared together to keep the shared indexes in step for the next batch.
        pldaInputs.clear();
        pendingEmbeddings.clear();
    };

    // Goes through the speakers of one window: build a mask, drop it if there is too little
    // speech, fit it to the embedding model, compute or reuse the embedding and queue it for PLDA.
    // The window's features are shared by all its speakers.
    const auto processChunk = [&](const OfflineChunkBatchInfo& info, const platform::MultiArray& features) {
        const std::size_t F = info.speakerWeights.size();
        // The first row sets the speaker count. Shorter rows later on read as weight 0 for the
        // missing speakers.
        const std::size_t S = F ? info.speakerWeights.front().size() : 0;
        if (F == 0 || S == 0) return;
        const auto maskStart = Clock::now();
        // The minimum speech length in frames, rounded up: 1.0 s at 0.3 s per frame gives 3.33, so
        // 4. Without a usable frame duration it falls to 1.
        const double minFrames =
            info.frameDuration > 0
                ? std::max(1.0, std::ceil(config_.embedding.minSegmentDurationSeconds / info.frameDuration))
                : 1.0;
        std::vector<char> overlap(F, 0);
        if (excludeOverlap) {
            for (std::size_t f = 0; f < F; ++f) {
                int active = 0;
                for (std::size_t s = 0; s < S && s < info.speakerWeights[f].size(); ++s)
                    if (info.speakerWeights[f][s] > activeWeight) ++active;
                // Two or more active speakers make a frame overlapped, and it is then removed from
                // the exclusive mask of every speaker.
                overlap[f] = active >= 2;
            }
        }
        // Speaker-major masks: each speaker's frames in one contiguous row.
        const std::vector<std::int64_t> transposedShape{static_cast<std::int64_t>(S), static_cast<std::int64_t>(F)};
        const platform::MultiArray transposed = memoryOptimizer_->getPooledBuffer(
            "offline_embedding_transposed_" + std::to_string(S) + "_" + std::to_string(F), transposedShape,
            platform::ArrayDataType::float32);
        // The pooled buffer may hold old values, but the loop below writes all S * F elements, so
        // nothing carries over.
        float* masks = transposed.dataPointer<float>();
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t s = 0; s < S; ++s)
                masks[s * F + f] = s < info.speakerWeights[f].size() ? info.speakerWeights[f][s] : 0.0f;
        maskTime += Clock::now() - maskStart;

        for (std::size_t s = 0; s < S; ++s) {
            ++evaluations;
            const auto evalStart = Clock::now();
            std::vector<float> mask(masks + s * F, masks + (s + 1) * F);
            // This speaker slot is silent throughout the window, so no embedding is due.
            if (sum(mask) <= 0) {
                ++emptyMasks;
                maskTime += Clock::now() - evalStart;
                continue;
            }
            std::vector<float> exclusive = mask;
            if (excludeOverlap)
                for (std::size_t f = 0; f < F; ++f)
                    if (overlap[f]) exclusive[f] = 0;
            const double exclusiveSum = sum(exclusive);
            // Speech without overlap must add up to a fifth of the window: with 500 frames the
            // weights must sum to at least 100. This applies before the fallback below, so a
            // speaker heard almost only in overlap gets no embedding.
            if (exclusiveSum < 0.2 * static_cast<double>(F)) {
                ++emptyMasks;
                maskTime += Clock::now() - evalStart;
                continue;
            }
            std::vector<float> chosen;
            // Prefers the mask without overlap and falls back to the full one when that is too
            // short. With 10 frames and minFrames of 5, an exclusive sum of 3 passes the limit of
            // 2 above but not this one, so the overlapped frames come back in.
            if (exclusiveSum >= minFrames) {
                chosen = std::move(exclusive);
            } else {
                chosen = mask;
                ++fallbacks;
            }
            const double chosenActive = sum(chosen);
            maskTime += Clock::now() - evalStart;

            const auto resampleStart = Clock::now();
            std::vector<float> resampled;
            if (!chosen.empty() && weightFrameCount_ >= 1) {
                // The model expects exactly weightFrameCount_ weights. Only a mask of another
                // length is interpolated; the unresampled mask is kept for the frame range and the
                // result.
                if (static_cast<std::int64_t>(chosen.size()) == weightFrameCount_) {
                    resampled = chosen;
                } else {
                    const WeightInterpolation::InterpolationCoefficients coefficients(
                        static_cast<int>(chosen.size()), static_cast<int>(weightFrameCount_));
                    resampled = coefficients.interpolate(chosen);
                }
            }
            resampleTime += Clock::now() - resampleStart;
            // Also catches the case where no resampling took place because the mask or the model's
            // frame count was empty.
            if (resampled.empty() || sum(resampled) <= 0) {
                ++emptyMasks;
                continue;
            }

            std::vector<float> embedding;
            bool reused = false;
            if (similarity) {
                const auto cached = cache.find(static_cast<std::int64_t>(s));
                // Reuses the embedding when the mask closely matches the one cached for the same
                // speaker index. A reuse leaves the cache as it is, so later masks are compared
                // with the one that was really embedded and small changes cannot add up unnoticed.
                if (cached != cache.end() &&
                    maskCosineSimilarity(chosen, cached->second.mask) >= similarity->threshold) {
                    embedding = cached->second.embedding;
                    reused = true;
                    ++skipped;
                }
            }
            if (!reused) {
                const auto embedStart = Clock::now();
                embedding = runEmbeddingModel(features, prepareWeightsInput(resampled));
                embeddingTime += Clock::now() - embedStart;
                // Stores copies, because both vectors are moved into the pending record further
                // down.
                if (similarity) cache[static_cast<std::int64_t>(s)] = CachedSpeakerEmbedding{chosen, embedding};
            }

            std::int64_t first = -1, last = -1;
            for (std::size_t f = 0; f < chosen.size(); ++f) {
                if (chosen[f] > activeWeight) {
                    if (first < 0) first = static_cast<std::int64_t>(f);
                    last = static_cast<std::int64_t>(f);
                }
            }
            if (first < 0) first = last = 0;
            // Copied before the next statement moves the embedding away.
            pldaInputs.push_back(embedding);
            // Times follow from the frame range, with last + 1 so that the final frame is
            // included. An offset of 10 s, frames of 0.5 s and active frames 2 to 5 give 11.0 s to
            // 13.0 s.
            pendingEmbeddings.push_back(OfflineEmbeddingPending{
                info.chunkIndex, static_cast<std::int64_t>(s), first, last, std::move(chosen),
                info.chunkOffsetSeconds + info.frameDuration * static_cast<double>(first),
                info.chunkOffsetSeconds + info.frameDuration * static_cast<double>(last + 1), std::move(embedding)});
            ++valid;
            activeFrames += chosenActive;
            // May run in the middle of a chunk, so one PLDA batch can mix speakers and chunks.
            if (pldaInputs.size() >= pldaBatch) flushPlda();
        }
    };

    // Runs the filterbank over the waiting windows and hands each feature array, with its info, to
    // processChunk in arrival order.
    const auto flushFbank = [&] {
        const std::size_t count = pendingWindows();
        if (count == 0) return;
        const auto start = Clock::now();
        std::vector<platform::MultiArray> features;
        if (fbankStacks_) {
            std::vector<std::int64_t> shape = fbankInputShape_;
            shape.front() *= static_cast<std::int64_t>(count);
            // A full batch uses the whole array. A partial one passes a view of the filled rows
            // only, for example 5 of 32, so leftovers in the other rows are not processed.
            features = runStackedFbank(count == fbankBatch ? stacked : stacked.view(0, shape), count);
        } else {
            features = runFbankBatch(pendingInputs);
        }
        fbankTime += Clock::now() - start;
        ++fbankBatches;
        if (features.size() != count) {
            throw OfflineDiarizationError::processingFailed("FBANK batch produced mismatched output count (" +
                                                            std::to_string(features.size()) + " vs " +
                                                            std::to_string(count) + ")");
        }
        for (std::size_t i = 0; i < features.size(); ++i) processChunk(pendingInfos[i], features[i]);
        // Limits reuse to windows of the same filterbank batch.
        if (similarity && !cache.empty()) cache.clear();
        pendingInputs.clear();
        stackedRows = 0;
        pendingInfos.clear();
    };

    while (true) {
        if (stop.stop_requested()) throw platform::CancellationError();
        std::optional<SegmentationChunk> next = stream.next(stop);
        if (!next) break;
        SegmentationChunk& chunk = *next;
        // A chunk without frames has nothing to mask, and the frame duration fallback below would
        // divide by zero.
        if (chunk.speakerWeights.empty()) continue;
        // Falls back to spreading the window evenly over its frames: 10 s with 500 frames gives
        // 0.02 s.
        const double frameDuration = chunk.frameDuration > 0
                                         ? chunk.frameDuration
                                         : windowSeconds / static_cast<double>(chunk.speakerWeights.size());
        // llround has no defined result for NaN or infinity, so a non-finite offset is replaced by
        // the chunk's place in a row of windows laid end to end.
        const double offsetSeconds = std::isfinite(chunk.chunkOffsetSeconds)
                                         ? chunk.chunkOffsetSeconds
                                         : windowSeconds * static_cast<double>(chunk.chunkIndex);
        // Clamped to the source, so an offset past the end leaves a length of 0 and the chunk is
        // skipped.
        const std::int64_t startSample = std::clamp<std::int64_t>(std::llround(offsetSeconds * rate), 0, total);
        const std::int64_t endSample = std::min(total, startSample + W);
        const std::int64_t length = endSample - startSample;
        if (length <= 0) continue;
        if (fbankStacks_) {
            float* row = stacked.dataPointer<float>() + static_cast<std::int64_t>(stackedRows) * rowElements;
            // Limited by the row, by what the model takes and by the audio that is left.
            const std::int64_t count = std::min({rowElements, audioSampleCount_, length});
            source.copySamples(row, startSample, count);
            silenceNonFiniteSamples(std::span<float>(row, static_cast<std::size_t>(count)));
            // Rows are reused from batch to batch, so the rest must be zeroed or a short window
            // would keep the tail of an older one.
            std::fill(row + count, row + rowElements, 0.0f);
            ++stackedRows;
        } else {
            std::fill(window.begin(), window.end(), 0.0f);
            source.copySamples(window.data(), startSample, W);
            silenceNonFiniteSamples(std::span<float>(window.data(), static_cast<std::size_t>(length)));
            pendingInputs.push_back(prepareFbankInput(window.data(), length));
        }
        ++windows;
        // The weights are moved out of the chunk, so the frame duration had to be worked out from
        // their size before this point.
        pendingInfos.push_back(
            OfflineChunkBatchInfo{chunk.chunkIndex, offsetSeconds, frameDuration, std::move(chunk.speakerWeights)});
        if (pendingWindows() >= fbankBatch) flushFbank();
    }
    // The order matters: flushing the last windows can queue more embeddings, which the PLDA flush
    // then has to pick up.
    flushFbank();
    flushPlda();

    // Also keeps the mean below from dividing by zero.
    if (valid == 0) {
        logger_.debug("Embedding extractor produced no valid speaker masks");
    } else {
        logger_.debug("Embedding masks generated: " + std::to_string(result.size()) +
                      " (meanActiveFrames=" + fixedExtraction(activeFrames / static_cast<double>(valid), 2) +
                      ", fallbackMasks=" + std::to_string(fallbacks) + ", emptyMasks=" + std::to_string(emptyMasks) +
                      ")");
    }
    if (windows > 0 || evaluations > 0) {
        // A count of zero yields 0 instead of a division by zero, for instance when windows were
        // read but no mask was valid.
        const auto per = [](double totalMs, std::int64_t count) { return count > 0 ? totalMs / count : 0.0; };
        std::string line = "Embedding timings: fbankTotal=" + fixedExtraction(ms(fbankTime), 2) +
                           "ms (perWindow=" + fixedExtraction(per(ms(fbankTime), windows), 3) +
                           "ms), maskPrepTotal=" + fixedExtraction(ms(maskTime), 2) +
                           "ms (perEval=" + fixedExtraction(per(ms(maskTime), evaluations), 3) +
                           "ms), resampleTotal=" + fixedExtraction(ms(resampleTime), 2) +
                           "ms (perValid=" + fixedExtraction(per(ms(resampleTime), valid), 3) +
                           "ms), embeddingTotal=" + fixedExtraction(ms(embeddingTime), 2) +
                           "ms (perValid=" + fixedExtraction(per(ms(embeddingTime), valid), 3) +
                           "ms), pldaTotal=" + fixedExtraction(ms(pldaTime), 2) +
                           "ms (perValid=" + fixedExtraction(per(ms(pldaTime), valid), 3) +
                           "ms), batches(fbank=" + std::to_string(fbankBatches) +
                           ", plda=" + std::to_string(pldaBatches) + ")";
        // Reused embeddings count as valid too, so this is the share of results that needed no
        // model run.
        if (skipped > 0) line += ", skipped=" + std::to_string(skipped) + "/" + std::to_string(valid);
        logger_.debug(line);
        emitProfileLog(line);
    }
    return result;
}

}  // namespace DuzudAdeve
