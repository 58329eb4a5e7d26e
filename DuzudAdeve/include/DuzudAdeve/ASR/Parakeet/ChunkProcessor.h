#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// One decoded token of a chunk; timestamp and duration are encoder frames of the whole recording.
struct ChunkToken {
    int token = 0;
    int timestamp = 0;
    float confidence = 0;
    int duration = 0;

    bool operator==(const ChunkToken&) const = default;
};

using TokenIdSet = std::unordered_set<int>;
using CaseVariantMap = std::unordered_map<int, int>;

// Cuts one long recording into overlapping chunks whose seams fall into pauses, and joins the
// chunks' tokens again. Positions are samples at 16 kHz; every length it produces is a multiple of
// one encoder frame (1280 samples).
struct ChunkProcessor {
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

    std::shared_ptr<const AudioSampleSource> sampleSource;
    std::int64_t totalSamples = 0;
    AppLogger logger{"ChunkProcessor"};
    double overlapSeconds = 2.0;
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

    // Merging.
    static bool isSpliceSafePiece(const std::string& piece);
    static std::optional<TokenIdSet> spliceSafeTokenIds(const TokenVocabulary& vocabulary);
    static std::optional<CaseVariantMap> caseVariantCanonicalIds(const TokenVocabulary& vocabulary);
    std::vector<ChunkToken> mergeChunks(const std::vector<ChunkToken>& left, const std::vector<ChunkToken>& right,
                                        const std::optional<TokenIdSet>& spliceSafeTokenIds,
                                        const std::optional<CaseVariantMap>& caseVariantIds) const;
    static std::vector<ChunkToken> enforceMonotonicTimestamps(std::vector<ChunkToken> tokens);

    // Seam repair helpers.
    std::vector<ChunkToken> collapseSeamWordDuplicates(const std::vector<ChunkToken>& tokens,
                                                       const TokenVocabulary& vocabulary) const;
    float adaptiveSpeechRmsThreshold() const;
    double speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const;

private:
    // Reads [from, to) clamped to the recording into a zero-filled buffer.
    std::vector<float> readWindow(std::int64_t from, std::int64_t to) const;
};

}  // namespace DuzudAdeve
