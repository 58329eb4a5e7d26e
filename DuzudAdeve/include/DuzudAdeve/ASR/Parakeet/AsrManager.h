#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/ASR/ASRConfig.h"
#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/Language.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderState.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/ProgressEmitter.h"

namespace DuzudAdeve {

class AsrManager;

// How long audio reaches the chunk processor: the source and its layout as the manager chooses them.
struct ChunkProcessorRequest {
    const AudioSampleSource& sampleSource;
    std::int64_t totalSamples = 0;
    double overlapSeconds = 2.0;
    int melContextSamples = 1280;
    int noMelWarmupPrefixFrames = 0;
    std::stop_token stopToken;  // the transcription's; stopping it cancels every chunk in flight
};

// The long-audio chunk processor, installed by the module that provides it. It decodes on clones of
// the manager it is given and reports progress fractions through the handler.
using ChunkProcessorFunction = std::function<ASRResult(
    const ChunkProcessorRequest& request, AsrManager& manager, std::chrono::steady_clock::time_point startTime,
    const std::function<void(double)>& progressHandler, std::optional<Language> language)>;

namespace parakeet {
struct AsrManagerInternals;
}  // namespace parakeet

// The Parakeet recogniser: one loaded model set and its vocabulary, 16 kHz mono audio in, results out.
// Calls may come from several threads; the model fields are read under a lock when a step needs them,
// so a cleanup() during a window makes that window's later steps fail with notInitialized.
class AsrManager {
public:
    // `chunkProcessor` decodes audio longer than one window; the package's own unless another is
    // given. An empty one refuses such audio. Worker clones share it.
    explicit AsrManager(ASRConfig config = ASRConfig::standard(), std::optional<AsrModels> models = std::nullopt,
                        ChunkProcessorFunction chunkProcessor = defaultChunkProcessor());
    ~AsrManager();
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;
    // The package's long-audio chunk processor.
    static ChunkProcessorFunction defaultChunkProcessor();

    const ASRConfig config;

    // --- Lifecycle ---
    void loadModels(AsrModels models);
    bool isAvailable() const;
    void reset();    // empties the shared array cache only
    void cleanup();  // drops the models; vocabulary and punctuation ids stay

    // --- What is loaded ---
    std::optional<AsrModelVersion> modelVersion() const;
    int decoderLayerCount() const;  // 2 when no models are installed
    TokenVocabulary vocabulary() const;
    std::set<int> punctuationTokenIds() const;

    // --- Whole audio ---
    // Throws notInitialized without models and invalidAudioData below 0.3 s; longer than one window
    // goes to the chunk processor, leaving `decoderState` untouched.
    ASRResult transcribe(std::span<const float> samples, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, std::stop_token stop = {});
    // A block already 16 kHz mono float is taken as it is; any other is converted first.
    ASRResult transcribe(const platform::PcmBlock& buffer, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, std::stop_token stop = {});
    // With streaming on, a file whose length at the recogniser's rate is estimated above
    // config.streamingThreshold is decoded from a disk copy; any other is converted in memory.
    ASRResult transcribe(const std::filesystem::path& url, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, std::stop_token stop = {});
    // Progress fractions of the current transcription longer than one window.
    std::shared_ptr<ProgressEmitter::Stream> transcriptionProgressStream();

    // --- Streaming windows ---
    struct ChunkTranscription {
        std::vector<int> tokens;
        std::vector<int> timestamps;  // frames relative to the window; the caller adds its offset
        std::vector<float> confidences;
        int encoderSequenceLength = 0;
        // How many tokens the caller must take back from the end of what it accepted so far.
        int droppedPreviousTokens = 0;

        bool operator==(const ChunkTranscription&) const = default;
    };
    // One window of a stream, given what the stream accepted so far (`previousTokenTimestamps` in
    // global frames). Only what is new comes back: the overlap with the previous window and a word
    // the previous window cut are resolved here.
    ChunkTranscription transcribeChunk(std::span<const float> samples, TdtDecoderState& decoderState,
                                       const std::vector<int>& previousTokens,
                                       const std::optional<std::vector<int>>& previousTokenTimestamps,
                                       int globalFrameOffset, bool isLastChunk,
                                       std::optional<Language> language = std::nullopt, std::stop_token stop = {});

private:
    // The chunk processor and the family's tests reach the window-level steps through it.
    friend struct parakeet::AsrManagerInternals;
    struct Impl;
    const std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
