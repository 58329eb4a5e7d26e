#pragma once
#include <mutex>
#include <optional>
#include <vector>

#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronAsrManager.h"
#include "DuzudAdeve/ASR/Tokenizer.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/ASR/StreamingSampleBuffer.h"

namespace DuzudAdeve {

// The recogniser's state. `operation` is held for a whole public operation, the sample buffer has its
// own short lock (all appendAudio takes), `state` guards what the getters read. Callbacks run with only
// `operation` held.
struct StreamingNemotronAsrManager::Impl {
    Impl(StreamingNemotronOptions options, StreamingNemotronModels::ModelLoader loader);

    AppLogger logger{"NemotronStreaming"};
    const std::optional<NemotronChunkSize> requestedChunkSize;
    const StreamingNemotronModels::ModelLoader loader;

    std::mutex operation;

    // Under `operation`.
    platform::ModelConfiguration mlConfiguration;
    std::optional<NemotronMelExtractor> melExtractor;
    StreamingNemotronModels models;
    std::optional<platform::MultiArray> cacheChannel;
    std::optional<platform::MultiArray> cacheTime;
    std::optional<platform::MultiArray> cacheLen;
    std::optional<platform::MultiArray> melCache;
    std::optional<platform::MultiArray> hState;
    std::optional<platform::MultiArray> cState;
    std::int32_t lastToken = 1024;
    int absoluteFrameBase = 0;
    int processedChunks = 0;
    // Reused by every decoder step: written before the call, never kept by the model.
    platform::MultiArray tokenInput{{1, 1}, platform::ArrayDataType::int32};
    platform::MultiArray tokenLength{{1}, platform::ArrayDataType::int32};

    StreamingSampleBuffer audioBuffer;

    mutable std::mutex state;
    NemotronStreamingConfig config;
    std::shared_ptr<const Tokenizer> tokenizer;
    std::vector<int> accumulatedTokenIds;
    std::vector<TokenTiming> accumulatedTokenTimings;
    std::vector<TokenTiming> lastFinishTokenTimings;
    Callback partialCallback;
};

// The recogniser's private steps, for its tests. The caller holds `operation`.
struct StreamingNemotronAsrManagerInternals {
    using Impl = StreamingNemotronAsrManager::Impl;
    static Impl& impl(StreamingNemotronAsrManager& manager) { return *manager.impl_; }
    static const Impl& impl(const StreamingNemotronAsrManager& manager) { return *manager.impl_; }

    // One chunk of exactly chunkSamples samples (no buffer change).
    static void processChunk(Impl& impl, const std::vector<float>& samples);
    // The whole chunks pending.
    static void processChunks(Impl& impl);
    static void loadFolder(Impl& impl, const std::filesystem::path& folder);
    // Zero caches (the length one 1), no mel cache, zero decoder state, the blank as last token.
    static void resetStates(Impl& impl);
    // Whether the encoder gives anything but zeros for a fixed mel pattern; the caches stay.
    static bool encoderProducesNonZeroOutput(Impl& impl);

    // float32 [1, melFeatures, totalMelFrames]: the mel cache, then this chunk's frames from position
    // preEncodeCache on, zeros elsewhere.
    static platform::MultiArray prependMelCache(const Impl& impl, const platform::MultiArray& mel);
    // float32 [1, melFeatures, k]: the last k = min(M, preEncodeCache) frames of the chunk's own mel.
    static platform::MultiArray extractMelCache(const Impl& impl, const platform::MultiArray& mel);
    // float32 [1, D, 1]: frame t of "encoded" [1, D, T].
    static platform::MultiArray extractEncoderStep(const platform::MultiArray& encoded, std::int64_t t);
    // float32 [1, H, 1]: position 0 of "decoder_out" [1, H, U].
    static platform::MultiArray sliceDecoderOutput(const platform::MultiArray& decoderOut);
    static std::string transcript(const Impl& impl);
};

}  // namespace DuzudAdeve
