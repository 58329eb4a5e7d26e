#pragma once
#include <mutex>
#include <optional>
#include <vector>

#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"
#include "DuzudAdeve/ASR/ParakeetUnified/StreamingUnifiedAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedAsrManager.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioIntake.h"
#include "DuzudAdeve/src/ASR/ChunkMerge.h"
#include "DuzudAdeve/src/ASR/ParakeetUnified/UnifiedModels.h"

namespace DuzudAdeve {

struct UnifiedAsrManager::Impl {
    AppLogger logger{"UnifiedOffline"};
    UnifiedLoading loading;
    AudioConverter audioConverter;
    AudioIntake intake{16000};     // the buffered stream's one resampler
    mutable std::mutex operation;  // held for a whole public operation

    UnifiedModels models;
    std::vector<float> bufferedSamples;
    std::string lastTranscript;
    std::function<void(const std::string&)> partialCallback;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting;
};

struct StreamingUnifiedAsrManager::Impl {
    AppLogger logger{"UnifiedStreaming"};
    UnifiedLoading loading;
    AudioIntake intake{16000};  // the stream's one resampler
    std::vector<float> converted;
    mutable std::mutex operation;  // held for a whole public operation

    UnifiedModels models;
    std::vector<float> samples;  // received audio still needed by a later window
    std::int64_t samplesGlobalStart = 0;
    std::vector<float> window;  // the zero-padded window being encoded, kept for the next one
    UnifiedStreamingWindower windower;
    std::string transcriptCache;
    std::vector<TokenTiming> pendingTokenTimings;
    std::function<void(const std::string&)> partialCallback;

    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting;
    std::string rescoredTranscript;
    std::vector<TokenTiming> vocabTimings;
    std::vector<float> vocabAudio;
    std::int64_t vocabAudioGlobalStart = 0;
    static constexpr double vocabSegmentSeconds = 15.0;
    static constexpr double vocabPreRollSeconds = 1.0;
};

// The recognisers' private steps, for their tests. Callers hold the recogniser's `operation` lock.
struct ParakeetUnifiedInternals {
    static UnifiedAsrManager::Impl& impl(UnifiedAsrManager& manager) { return *manager.impl_; }
    static StreamingUnifiedAsrManager::Impl& impl(StreamingUnifiedAsrManager& manager) { return *manager.impl_; }

    // Offline: chunks of frameSamples × (15 s / frameSamples) samples, overlapping by up to 2 s.
    static std::int64_t chunkSamples(const UnifiedConfig& config);
    static std::int64_t overlapSamples(const UnifiedConfig& config);
    static std::vector<std::int64_t> chunkStarts(const UnifiedConfig& config, std::int64_t totalSamples);
    static std::vector<ChunkToken> transcribeWindow(UnifiedAsrManager::Impl& impl, const std::vector<float>& samples,
                                                    std::int64_t chunkStart, std::int64_t chunkEnd);
    static std::vector<ChunkToken> decodedTokens(UnifiedAsrManager::Impl& impl, const std::vector<float>& samples);
    static std::vector<TokenTiming> tokenTimings(const std::vector<ChunkToken>& merged, double secondsPerFrame,
                                                 const std::unordered_map<int, std::string>& vocabulary,
                                                 std::optional<double> clipDuration);

    // Streaming.
    static void processWindow(StreamingUnifiedAsrManager::Impl& impl, const UnifiedStreamingWindower::Plan& plan);
    static void trimSamples(StreamingUnifiedAsrManager::Impl& impl);
    static std::string currentTranscript(const StreamingUnifiedAsrManager::Impl& impl);
    static std::optional<std::size_t> vocabSegmentCut(const std::vector<TokenTiming>& timings, bool force);
    static std::vector<TokenTiming> segmentLocalTimings(const std::vector<TokenTiming>& timings,
                                                        double segmentStartSeconds);
    static void maybeRescoreSegment(StreamingUnifiedAsrManager::Impl& impl, bool force);
};

// A new vocabulary session (the default configuration when none is given), logged with its term count.
std::shared_ptr<const VocabularyBoostingSession> unifiedBoostingSession(
    const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
    const std::optional<VocabularyRescorer::Config>& config, AppLogger& logger);

// The piece with every U+2581 made a space.
std::string unifiedPieceText(const std::string& piece);
// Horizontal white space (spaces and tabs) trimmed at both ends.
std::string trimHorizontal(const std::string& text);

}  // namespace DuzudAdeve
