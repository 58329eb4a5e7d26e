#pragma once
#include <mutex>
#include <optional>
#include <vector>

#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouAsrManager.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/ASR/ParakeetEOU/RnntDecoder.h"
#include "DuzudAdeve/src/ASR/StreamingSampleBuffer.h"

namespace DuzudAdeve {

// The recogniser's state. `operation` is held for a whole public operation (one at a time), the sample
// buffer has its own short lock (all appendAudio takes), `state` guards what the getters read.
// Callbacks run with only `operation` held.
struct StreamingEouAsrManager::Impl {
    Impl(StreamingEouConfig config, StreamingEouModels::ModelLoader loader,
         StreamingEouModels::EnvironmentReader environment);

    AppLogger logger{"StreamingEOU"};
    const StreamingEouConfig settings;
    platform::ModelConfiguration configuration;
    const StreamingEouModels::ModelLoader loader;
    const StreamingEouModels::EnvironmentReader environment;
    AudioMelSpectrogram melProcessor;

    std::mutex operation;

    // Under `operation`.
    StreamingEouModels models;
    std::optional<RnntDecoder> rnntDecoder;
    int processedChunks = 0;
    int totalSamplesProcessed = 0;
    std::optional<int> eouFirstDetectedAt;
    std::optional<platform::MultiArray> preCache;
    std::optional<platform::MultiArray> cacheLastChannel;
    std::optional<platform::MultiArray> cacheLastTime;
    std::optional<platform::MultiArray> cacheLastChannelLen;

    StreamingSampleBuffer audioBuffer;

    mutable std::mutex state;
    std::shared_ptr<const Tokenizer> tokenizer;
    std::vector<int> accumulatedTokenIds;
    std::vector<int> accumulatedTokenTimestampsMs;
    std::vector<std::string> accumulatedRawTokenStrings;
    std::vector<int> accumulatedEouTimestampsMs;
    std::vector<float> debugFeatureBuffer;
    bool eouDetected = false;
    Callback partialCallback;
    Callback eouCallback;
};

// The recogniser's private steps, for its tests.
struct StreamingEouAsrManagerInternals {
    static StreamingEouAsrManager::Impl& impl(StreamingEouAsrManager& manager) { return *manager.impl_; }
    static const StreamingEouAsrManager::Impl& impl(const StreamingEouAsrManager& manager) { return *manager.impl_; }
    // Decodes one window of exactly chunkSamples samples (no buffer change); the caller holds
    // `operation`.
    static void processChunkAndDecode(StreamingEouAsrManager::Impl& impl, const std::vector<float>& window);
    // Zero pre-encode cache and encoder caches of the chunk size's shapes.
    static void resetStates(StreamingEouAsrManager::Impl& impl);
    // The whole windows pending; the caller holds `operation`.
    static void processWindows(StreamingEouAsrManager::Impl& impl);
    // Models from a folder and the decoder over them; the caller holds `operation`.
    static void loadFolder(StreamingEouAsrManager::Impl& impl, const std::filesystem::path& folder);
    static std::string transcript(const StreamingEouAsrManager::Impl& impl);
};

}  // namespace DuzudAdeve
