#pragma once
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/VAD/VadConfig.h"
#include "DuzudAdeve/VAD/VadError.h"
#include "DuzudAdeve/VAD/VadSegmentation.h"
#include "DuzudAdeve/VAD/VadStreaming.h"
#include "platform/audio/PcmBlock.h"

namespace DuzudAdeve {

// The recurrent voice activity detector over 16 kHz mono audio in chunks of 4,096 samples: chunk
// probabilities, whole-recording speech segments, and speech start and end events while audio
// streams in. Calls run one at a time (the model's pooled input arrays are shared); the recurrent
// state lives with the caller, so several streams may share one manager.
class VadManager {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int chunkSize = 4096;

    // Loads "silero-vad-unified-256ms-v6.2.1.mlmodelc" through the hub into "<base>/Models/silero-vad",
    // base = `modelDirectory`, else the package's data folder; throws the hub's errors, or
    // VadError::modelLoadingFailed when the bundle is not among what it loaded.
    explicit VadManager(VadConfig config = {}, const DownloadProgressHandler& progressHandler = {});
    VadManager(VadConfig config, const std::filesystem::path& modelDirectory,
               const DownloadProgressHandler& progressHandler = {});
    // Uses the given model (audio_input [1, 4160], hidden_state and cell_state [1, 128]).
    VadManager(VadConfig config, std::shared_ptr<platform::NeuralModel> vadModel);
    ~VadManager();
    VadManager(const VadManager&) = delete;
    VadManager& operator=(const VadManager&) = delete;

    bool isAvailable() const;
    const VadConfig& config() const;
    const VadConfig& currentConfig() const;

    // One chunk, fitted to 4,096 samples (cut, or extended with its last sample); no state means
    // VadState::initial().
    VadResult processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState = std::nullopt);
    // Whole audio in consecutive chunks from VadState::initial(): result i covers samples 4096·i onward.
    std::vector<VadResult> process(std::span<const float> samples);
    std::vector<VadResult> process(const std::filesystem::path& file);
    std::vector<VadResult> process(const platform::PcmBlock& buffer);
    std::vector<VadResult> processAudioSamples(std::span<const float> samples);

    // Speech segments of a whole recording, or of chunk results already computed.
    std::vector<VadSegment> segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config = {});
    std::vector<VadSegment> segmentSpeech(std::span<const VadResult> results, std::int64_t totalSamples,
                                          const VadSegmentationConfig& config = {}) const;
    std::vector<std::vector<float>> segmentSpeechAudio(std::span<const float> samples,
                                                       const VadSegmentationConfig& config = {});

    VadStreamState makeStreamState() const { return VadStreamState::initial(); }
    // One streaming step: the next state, the piece's probability and at most one event.
    VadStreamResult processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                          const VadSegmentationConfig& config = {}, bool returnSeconds = false,
                                          int timeResolution = 1);
    // Closes a stream that ends inside speech: the speechEnd the steps would give once the silence
    // had lasted long enough (at the pending silence plus the padding, else at the stream's end),
    // clamped to the samples given; nothing when the stream is idle.
    std::optional<VadStreamEvent> finishStreaming(const VadStreamState& state, const VadSegmentationConfig& config = {},
                                                  bool returnSeconds = false, int timeResolution = 1) const;

private:
    friend struct VadManagerInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
