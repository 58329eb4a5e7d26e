// The long-audio path: chunks scheduled over a pool of recognisers that share one model set,
// joined in chunk order, seams cleaned and repaired, one result.
#include <algorithm>
#include <cctype>
#include <deque>

#include "ChunkProcessor+Window.h"
#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"
#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessorTaskGroup.h"

namespace DuzudAdeve {

namespace {

using ManagerInternals = parakeet::AsrManagerInternals;

constexpr std::int64_t kProcessFrame = ChunkProcessor::frameSamples;

// An empty string counts as blank. The unsigned char parameter keeps bytes above 127 within the
// range std::isspace accepts.
bool isBlankText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

// Worker 0 is the caller's own manager, so count - 1 clones are made. One failed clone abandons
// the whole pool, and the clones made before it are destroyed on return.
std::optional<ChunkProcessor::WorkerPool> ChunkProcessor::makeWorkerPool(AsrManager& manager, int count) {
    WorkerPool pool;
    pool.workers.push_back(&manager);
    for (int position = 1; position < count; ++position) {
        auto clone = ManagerInternals::makeWorkerClone(manager);
        if (!clone) return std::nullopt;
        // The raw pointer is taken before the move, because clone is null afterwards.
        pool.workers.push_back(clone.get());
        pool.clones.push_back(std::move(clone));
    }
    AppLogger("ChunkProcessor")
        .debug("ChunkProcessor using worker pool of size " + std::to_string(pool.workers.size()));
    return pool;
}

ASRResult ChunkProcessor::process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                                  const ProgressHandler& progressHandler, std::optional<Language> language,
                                  std::stop_token stop) const {
    std::optional<WorkerPool> pool = makeWorkerPool(manager, std::max(1, manager.config.parallelChunkConcurrency));
    // Without clones the recording is still decoded, one chunk at a time on the calling manager.
    if (!pool) pool.emplace().workers.push_back(&manager);
    const int layers = manager.decoderLayerCount();
    const bool melContext = ManagerInternals::melChunkContext(manager);
    const std::optional<AsrModelVersion> version = manager.modelVersion();
    const bool v3Family = version && isV3Family(*version);
    // Arbitration replaces all the steps below, scheduling and merging included. It needs a
    // v3-family model running without mel context.
    if (manager.config.dualDecodeArbitration && !melContext && v3Family)
        return processWithDualDecodeArbitration(manager, pool->workers, layers, static_cast<int>(modelWindowSamples),
                                                version, startTime, progressHandler, language, stop);

    SchedulePlan plan;
    plan.layout = chunkLayout(melContext, version);
    const ChunkLayout& layout = plan.layout;
    const bool silenceAligned = layout.warmupPrefixSamples > 0 || (!melContext && v3Family);
    plan.starts = silenceAligned ? silenceAlignedChunkStarts(layout.chunkSamples, layout.strideSamples,
                                                             layout.warmupPrefixSamples > 0)
                                 : regularChunkStarts(layout.strideSamples);
    plan.trimsSpeechEnd = v3Family || version == AsrModelVersion::tdtJa;
    // Finding the speech end reads samples backwards from the end of the recording, so it is done
    // only when the plan trims.
    plan.speechEnd = plan.trimsSpeechEnd ? speechEndSamples() : totalSamples;

    // The worker number indexes the pool. scheduleChunks lends each number to one job at a time,
    // so no manager decodes two chunks at once.
    const auto decode = [&](const ChunkJob& job, int worker, std::stop_token childStop) {
        return decodeChunk(job, *pool->workers[static_cast<std::size_t>(worker)], layers, language, childStop);
    };
    const auto chunks = scheduleChunks(plan, static_cast<int>(pool->workers.size()), decode, progressHandler, stop);

    std::vector<ChunkToken> merged;
    // A single chunk has no seam, so merging and repair are skipped. An empty recording yields no
    // chunks and leaves merged empty.
    if (chunks.size() == 1) merged = enforceMonotonicTimestamps(chunks.front());
    if (chunks.size() > 1) {
        const TokenVocabulary vocabulary = manager.vocabulary();
        const auto safeIds = spliceSafeTokenIds(vocabulary);
        const auto variants = caseVariantCanonicalIds(vocabulary);
        merged = chunks.front();
        // The fold keeps everything joined so far on the left and adds the next chunk on the
        // right, so it depends on chunks being in recording order.
        for (std::size_t k = 1; k < chunks.size(); ++k) merged = mergeChunks(merged, chunks[k], safeIds, variants);
        merged = collapseSeamWordDuplicates(enforceMonotonicTimestamps(std::move(merged)), vocabulary);
        // A gap needs a token on either side, hence the size check. Worker 0 is idle by now,
        // because scheduleChunks returns only after it has collected every job.
        if (merged.size() > 1 && manager.config.seamGapRepair) {
            merged = repairSeamGaps(merged, *pool->workers.front(), layers, static_cast<int>(modelWindowSamples),
                                    manager.config.seamGapRepairMinGapSeconds, adaptiveSpeechRmsThreshold(),
                                    spliceSafeTokenIds(vocabulary), vocabulary, language, stop);
        }
    }
    return makeResult(manager, merged, startTime);
}

// This loop plans, reads and collects; only decode runs in child tasks. A worker number leaves
// freeWorkers when its job starts and comes back when its result is collected, which caps the jobs
// in flight at workerCount (at least one).
std::vector<std::vector<ChunkToken>> ChunkProcessor::scheduleChunks(const SchedulePlan& plan, int workerCount,
                                                                    const ChunkDecoder& decode,
                                                                    const ProgressHandler& progressHandler,
                                                                    std::stop_token stop) const {
    const std::int64_t C = plan.layout.chunkSamples;
    const std::int64_t S = plan.layout.strideSamples;
    const std::int64_t K = plan.layout.melContextSamples;
    const std::int64_t P = plan.layout.warmupPrefixSamples;
    const std::int64_t T = totalSamples;

    // Owned by this loop alone; children report only through their results.
    std::vector<std::optional<std::vector<ChunkToken>>> results;
    std::deque<int> freeWorkers;
    for (int k = 0; k < std::max(1, workerCount); ++k) freeWorkers.push_back(k);
    int inFlight = 0;
    ChunkProcessorTaskGroup group(stop);
    // Results may arrive in any order: the tokens are filed under their chunk index, and the
    // worker number carried back becomes free for the next job.
    const auto collectNextResult = [&] {
        if (inFlight == 0) return;
        std::optional<TaskResult> result = group.next();
        if (!result) return;
        results[static_cast<std::size_t>(result->index)] = std::move(result->tokens);
        freeWorkers.push_back(result->workerIndex);
        --inFlight;
    };

    // With the speech end trimmed, the chunk that reaches it is the last one: it gets the
    // end-of-audio flush, and nothing after it is decoded over silence.
    const std::int64_t audioEnd = plan.trimsSpeechEnd ? std::clamp<std::int64_t>(plan.speechEnd, 0, T) : T;
    ChunkStartDecision decision = plan.starts.empty() ? ChunkStartDecision{} : plan.starts.front();
    for (int i = 0;; ++i) {
        chunkwindow::throwIfCancelled(stop);
        const std::int64_t start = decision.start;
        // The first chunk has no audio before it, and a later warm-up is cut to start so that it
        // cannot reach below sample 0.
        const std::int64_t requestedWarmup = (i == 0 || !decision.useWarmupPrefix) ? 0 : std::min(start, P);
        // The last chunk can get a longer warm-up than requested. With C = 239360, start = 224000
        // and audioEnd = 300000, 76000 samples remain, so the warm-up grows to 162560 (127 frames)
        // and the chunk ends at 300800, which makes it the last.
        const chunkwindow::ChunkSpan span =
            chunkwindow::chunkSpan(start, C, requestedWarmup, audioEnd, plan.trimsSpeechEnd);
        const std::int64_t warmup = span.warmup;
        const std::int64_t clampedEnd = std::min(span.chunkEnd, T);
        if (start >= clampedEnd) break;
        // The span ends on whole frames and may overshoot the audio, so the last chunk stops at
        // audioEnd: 300000 instead of 300800 in the example above.
        const std::int64_t readEnd = span.isLast ? std::min(audioEnd, clampedEnd) : clampedEnd;
        if (start >= readEnd) break;

        ChunkJob job;
        job.index = i;
        job.start = start;
        // Warm-up and mel context exclude each other: a chunk with a warm-up, including a widened
        // last chunk, gets no separate context.
        job.contextSamples = (warmup == 0 && i > 0) ? K : 0;
        job.samples = readWindow(start - std::max(warmup, job.contextSamples), readEnd);
        // Context samples are read but lie outside the segment, while a warm-up belongs to it. A
        // start of 224000 with a warm-up of 162560 gives 61440.
        job.segmentStart = warmup > 0 ? start - warmup : start;
        job.isLastChunk = span.isLast;
        // Marks the frame where the chunk proper begins, 224000 / 1280 = 175, so that tokens from
        // the warm-up can be told from its own.
        if (warmup > 0) job.emitTokensAfterGlobalFrame = static_cast<int>(start / kProcessFrame);

        if (freeWorkers.empty()) collectNextResult();
        const int worker = freeWorkers.front();
        freeWorkers.pop_front();
        // Slot i must exist before collectNextResult writes to index i. It stays empty until that
        // result arrives.
        results.emplace_back();
        // The job and its samples move into the task, but decode is held by reference, so no child
        // may outlive this call.
        group.start(i, [&decode, job = std::move(job), worker](std::stop_token childStop) {
            return TaskResult{job.index, decode(job, worker, childStop), worker};
        });
        ++inFlight;

        // Progress is reported when a chunk is handed over, not when it is decoded. The last chunk
        // reports nothing, so the values sent from here stay below 1.
        if (progressHandler && !span.isLast)
            progressHandler(std::clamp(static_cast<double>(clampedEnd) / static_cast<double>(T), 0.0, 1.0));
        if (span.isLast) break;
        const auto nextIndex = static_cast<std::size_t>(i) + 1;
        // Once the planned starts run out, the loop goes on at the plain stride without a warm-up.
        decision = nextIndex < plan.starts.size() ? plan.starts[nextIndex] : ChunkStartDecision{start + S, false};
        // Waiting here means the next window is not read into memory until a worker is free to
        // take it.
        if (freeWorkers.empty() && inFlight > 0) collectNextResult();
        if (decision.start >= T) break;
    }
    while (inFlight > 0) {
        chunkwindow::throwIfCancelled(stop);
        collectNextResult();
    }

    std::vector<std::vector<ChunkToken>> ordered;
    ordered.reserve(results.size());
    for (auto& result : results) ordered.push_back(result ? std::move(*result) : std::vector<ChunkToken>{});
    return ordered;
}

// The four lists are filled in step, so one position describes the same token in each. The time is
// taken before the text is built and does not include that work.
ASRResult ChunkProcessor::makeResult(AsrManager& manager, const std::vector<ChunkToken>& tokens,
                                     std::chrono::steady_clock::time_point startTime) const {
    const double processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    std::vector<int> ids, timestamps, durations;
    std::vector<float> confidences;
    for (const ChunkToken& token : tokens) {
        ids.push_back(token.token);
        timestamps.push_back(token.timestamp);
        confidences.push_back(token.confidence);
        durations.push_back(token.duration);
    }
    ASRResult result;
    result.text = ManagerInternals::convertTokensToText(manager, ids);
    result.tokenTimings = ManagerInternals::createTokenTimings(manager, ids, timestamps, confidences, durations);
    result.confidence = ManagerInternals::calculateConfidence(manager, static_cast<int>(ids.size()),
                                                              isBlankText(result.text), confidences);
    // The length covers the whole recording, even when decoding stopped at an earlier speech end.
    result.duration = static_cast<double>(totalSamples) / manager.config.sampleRate;
    result.processingTime = processingTime;
    return result;
}

ChunkProcessorFunction ChunkProcessor::processorFunction() {
    return [](const ChunkProcessorRequest& request, AsrManager& manager,
              std::chrono::steady_clock::time_point startTime, const std::function<void(double)>& progressHandler,
              std::optional<Language> language) {
        ChunkProcessor processor;
        // The request's source outlives the call; the processor only borrows it.
        processor.sampleSource =
            std::shared_ptr<const AudioSampleSource>(std::shared_ptr<const AudioSampleSource>(), &request.sampleSource);
        processor.totalSamples = request.totalSamples;
        processor.overlapSeconds = request.overlapSeconds;
        processor.melContextSamples = request.melContextSamples;
        processor.noMelWarmupPrefixFrames = request.noMelWarmupPrefixFrames;
        return processor.process(manager, startTime, progressHandler, language, request.stopToken);
    };
}

}  // namespace DuzudAdeve
