#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/Language.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "DuzudAdeve/src/ASR/ChunkMerge.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// Cuts one long recording into overlapping chunks whose seams fall into pauses, and joins the
// chunks' tokens again. Positions are samples at 16 kHz; every length it produces is a multiple of
// one encoder frame (1280 samples).
struct ChunkProcessor : ChunkMerger {
    static constexpr std::int64_t frameSamples = 1280;
    static constexpr std::int64_t modelWindowSamples = 240000;

    struct ChunkStartDecision {
        std::int64_t start = 0;
        bool useWarmupPrefix = false;
        bool operator==(const ChunkStartDecision&) const = default;
    };

    struct ChunkLayout {
        std::int64_t chunkSamples = 0;
        std::int64_t strideSamples = 0;
        std::int64_t melContextSamples = 0;
        std::int64_t warmupPrefixSamples = 0;
        bool operator==(const ChunkLayout&) const = default;
    };

    // What one chunk's child task returns.
    struct TaskResult {
        int index = 0;
        std::vector<ChunkToken> tokens;
        int workerIndex = 0;
        bool operator==(const TaskResult&) const = default;
    };

    // One scheduled chunk: the samples read for it and where they sit in the recording.
    struct ChunkJob {
        int index = 0;
        std::int64_t start = 0;
        std::vector<float> samples;  // from start - max(warm-up, context) to the read end
        std::int64_t contextSamples = 0;
        std::int64_t segmentStart = 0;  // first sample of the decoded segment (before any warm-up)
        bool isLastChunk = false;
        std::optional<int> emitTokensAfterGlobalFrame;  // set when a warm-up was read
    };

    // Where the chunks start and how far the last one may read.
    struct SchedulePlan {
        ChunkLayout layout;
        std::vector<ChunkStartDecision> starts;
        bool trimsSpeechEnd = false;
        std::int64_t speechEnd = 0;
    };

    // The recognisers that decode chunks; position 0 is the calling recogniser, only borrowed.
    struct WorkerPool {
        std::vector<AsrManager*> workers;
        std::vector<std::unique_ptr<AsrManager>> clones;  // dropped with the pool
    };

    using ProgressHandler = std::function<void(double)>;
    using ChunkDecoder = std::function<std::vector<ChunkToken>(const ChunkJob&, int workerIndex, std::stop_token)>;

    std::shared_ptr<const AudioSampleSource> sampleSource;
    std::int64_t totalSamples = 0;
    AppLogger logger{"ChunkProcessor"};
    std::int64_t melContextSamples = 1280;
    std::int64_t noMelWarmupPrefixFrames = 0;

    // Layout. Operations that read samples pass on the source's errors.
    ChunkLayout chunkLayout(bool melChunkContext, std::optional<AsrModelVersion> modelVersion) const;
    std::int64_t strideSamples(std::int64_t chunkSamples) const;
    std::vector<ChunkStartDecision> regularChunkStarts(std::int64_t strideSamples) const;
    std::vector<ChunkStartDecision> silenceAlignedChunkStarts(std::int64_t chunkSamples, std::int64_t strideSamples,
                                                              bool canUseWarmupPrefix) const;
    bool shouldUseWarmupPrefix(std::int64_t at) const;
    float boundaryEnergyScore(std::int64_t centeredAt, std::int64_t halfWindowSamples) const;
    std::int64_t speechEndSamples() const;

    // Merging and the seam's repeated words: ChunkMerger's, over this recording's overlap.

    // Seam repair helpers.
    float adaptiveSpeechRmsThreshold() const;
    double speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const;

    // Long audio. One call per recording; the extra recognisers of the pool live for the call.
    // Any error (cancellation included) ends it with no partial result, after every running chunk
    // was cancelled and awaited.
    ASRResult process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                      const ProgressHandler& progressHandler, std::optional<Language> language,
                      std::stop_token stop = {}) const;
    // Nothing when the recogniser has no models to share.
    static std::optional<WorkerPool> makeWorkerPool(AsrManager& manager, int count);
    // The scheduling loop: reads one chunk at a time, hands it to `decode` on the first free of
    // `workerCount` workers (first in, first out) and returns the token lists in chunk order,
    // whatever order the chunks finish in.
    std::vector<std::vector<ChunkToken>> scheduleChunks(const SchedulePlan& plan, int workerCount,
                                                        const ChunkDecoder& decode,
                                                        const ProgressHandler& progressHandler,
                                                        std::stop_token stop = {}) const;
    // One scheduled chunk on one worker, from a fresh decoder state.
    static std::vector<ChunkToken> decodeChunk(const ChunkJob& job, AsrManager& worker, int decoderLayers,
                                               std::optional<Language> language, std::stop_token stop = {});
    // One chunk of a layout read and decoded on its own, as the dual-decode path does it.
    std::vector<ChunkToken> decodeOneChunk(std::int64_t chunkStart, int chunkIndex, std::int64_t chunkSamples,
                                           std::int64_t warmupSamples, std::int64_t speechEndSamples,
                                           AsrManager& manager, int decoderLayers, int maxModelSamples,
                                           std::optional<Language> language, std::stop_token stop = {}) const;
    // Decodes the holes in the token timeline that lie over speech and inserts what they held.
    std::vector<ChunkToken> repairSeamGaps(const std::vector<ChunkToken>& tokens, AsrManager& manager,
                                           int decoderLayers, int maxModelSamples, double minGapSeconds,
                                           float speechRmsThreshold,
                                           const std::optional<TokenIdSet>& spliceSafeTokenIds,
                                           const TokenVocabulary& vocabulary, std::optional<Language> language,
                                           std::stop_token stop = {}) const;
    // The probing path: the first chunks in three layouts, one chosen for the rest, one worker.
    ASRResult processWithDualDecodeArbitration(AsrManager& manager, const std::vector<AsrManager*>& workers,
                                               int decoderLayers, int maxModelSamples,
                                               std::optional<AsrModelVersion> modelVersion,
                                               std::chrono::steady_clock::time_point startTime,
                                               const ProgressHandler& progressHandler, std::optional<Language> language,
                                               std::stop_token stop = {}) const;

    // What AsrManager runs for audio longer than one window: a processor over the request's source.
    static ChunkProcessorFunction processorFunction();

private:
    ASRResult makeResult(AsrManager& manager, const std::vector<ChunkToken>& tokens,
                         std::chrono::steady_clock::time_point startTime) const;
    // Reads [from, to) clamped to the recording into a zero-filled buffer.
    std::vector<float> readWindow(std::int64_t from, std::int64_t to) const;
};

}  // namespace DuzudAdeve
