#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualTokenizer.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.h"
#include "DuzudAdeve/ASR/Streaming/NemotronStreamingConfig.h"
#include "DuzudAdeve/Audio/AudioConverter.h"

namespace DuzudAdeve {

// The recogniser's state. `operation` is held for a whole public operation (so chunk steps, resets and
// loads never overlap); `buffer` guards the samples (all appendAudio takes); `state` guards what the
// getters read. Callbacks run with only `operation` held.
struct StreamingNemotronMultilingualAsrManager::Impl {
    explicit Impl(NemotronMultilingualStreamOptions options);

    AppLogger logger;
    const NemotronMultilingualModels::ModelLoader loader;
    AudioConverter audioConverter;

    std::mutex operation;

    // Under `operation`.
    platform::ModelConfiguration mlConfiguration;
    std::optional<std::filesystem::path> modelDirectory;
    std::optional<NemotronMelExtractor> melExtractor;
    std::optional<NemotronMelExtractor> prefetchMelExtractor;
    NemotronMultilingualModels models;
    std::int64_t jointNoEncProjBatchedK = 8;
    std::optional<platform::PredictionOptions> encoderPredictionOptions, decoderPredictionOptions,
        jointPredictionOptions, decoderJointPredictionOptions, decoderJointArgmaxPredictionOptions,
        decoderJointNoEncProjPredictionOptions, jointNoEncProjBatchedPredictionOptions;
    std::optional<platform::MultiArray> encoderStepBuf, encoderProjStepBuf, tokenInputBuf, tokenLenBuf;
    // The speculative window [1, K, 640], made on first use and again when K changes.
    std::optional<platform::MultiArray> encProjBatchReusable;
    // Off for a batched joint whose projection width is not the window's 640.
    bool speculativeAllowed = true;
    // A stateful encoder keeps its caches in a runtime state object; ONNX Runtime has none, so this
    // stays empty and every encoder is the cache-tensor one.
    std::optional<platform::ModelState> encoderState;
    std::optional<platform::MultiArray> cacheChannel, cacheTime, cacheLen, melCache;
    std::optional<platform::MultiArray> prefetchedEncoded, prefetchedEncoderProj;
    std::optional<platform::MultiArray> prefetchedMel, prefetchedCacheChannel, prefetchedCacheTime, prefetchedCacheLen;
    std::optional<platform::MultiArray> hState, cState;
    std::int32_t lastToken = 13087;
    std::int64_t absoluteFrameBase = 0;
    std::int32_t currentPromptId = 101;
    std::optional<std::string> currentLanguageCode;
    bool useForcedPrefix = false;
    std::int64_t vadConsecutiveLowChunks = 0;
    // The gate's tunables, read once per process (the tests set their own).
    float vadRmsThreshold;
    std::int64_t vadHangoverChunks;
    // Blank-span rescue and vocabulary bias: the fields exist with their initial values.
    std::int64_t rescueFrameCursor = 0;
    bool rescueSpanOpen = false;
    bool inBlankRescue = false;

    // Under `buffer`.
    std::mutex buffer;
    std::vector<float> audioBuffer;
    std::size_t audioBufferOffset = 0;

    // Under `state`.
    mutable std::mutex state;
    NemotronMultilingualStreamingConfig config;
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    std::vector<std::int64_t> accumulatedTokenIds;
    std::vector<TokenTiming> accumulatedTokenTimings;
    std::vector<TokenTiming> lastFinishTokenTimings;
    std::int64_t lastFinishTokenCount = 0;
    std::optional<std::string> lastFinishDetectedLanguage;
    std::int64_t lastFinishProcessedChunks = 0;
    std::optional<std::string> firstDetectedLanguage;
    std::function<void(const std::string&)> partialCallback;
    bool appendTerminalPunctuation = false;
    std::int64_t processedChunks = 0;
    std::int64_t chunkCount = 0;
    std::int64_t vadSkipCount = 0;
    std::uint64_t prepNanos = 0, encNanos = 0, decNanos = 0;
    std::int64_t specWindowsTotal = 0, specWindowsAllBlank = 0, specWindowsHitNonBlank = 0;
    std::int64_t detectedBlankSpanCount = 0, blankRescueCount = 0;
    // The vocabulary bias is not built yet: no path prefers logits for it.
    bool vocabularyBiasPrefersLogits = false;
};

// The width of a projected encoder frame: the B3+B1 step and the speculative window hold this many values.
inline constexpr std::int64_t multilingualProjectionWidth = 640;

// What the look-ahead computed for the next chunk: its encoder output and the caches after it.
struct MultilingualPrefetch {
    platform::MultiArray encoded;
    std::optional<platform::MultiArray> encoderProj;
    platform::MultiArray cacheChannel, cacheTime, cacheLen, newMelCache;
};

// The recogniser's private steps, for its own files and tests. The caller holds `operation`.
struct StreamingNemotronMultilingualAsrManagerInternals {
    using Impl = StreamingNemotronMultilingualAsrManager::Impl;
    static Impl& impl(StreamingNemotronMultilingualAsrManager& manager) { return *manager.impl_; }

    // Environment: the gate's threshold (kept only strictly between 0 and 1, else 0) and hangover
    // (an integer of at least 1, else 2); the smart-speculative switch (off for "0", "false", "no").
    static float parseVadRmsThreshold(const char* value);
    static std::int64_t parseVadHangoverChunks(const char* value);
    static bool smartSpeculativeEnabled();
    // The recogniser's category, the caller's sink beside the log.
    static AppLogger makeLogger(const AppLogger::Sink& sink);

    // Model steps.
    static void loadFolder(Impl& impl, const std::filesystem::path& folder);
    static std::filesystem::path locateModelBundle(Impl& impl, const std::filesystem::path& folder,
                                                   const std::string& compiled, const std::string& uncompiled);
    static platform::ModelConfiguration computeUnitOverride(const char* name, const platform::ModelConfiguration& base,
                                                            const AppLogger& logger);
    static std::optional<platform::PredictionOptions> makePredictionOptions(const platform::NeuralModel* model);
    // The predictions it made, by model slot name, in order.
    static std::vector<std::string> warmupModels(Impl& impl);
    static void resetStates(Impl& impl);
    // resetStates, then the stream's own prediction options and step tensors for the installed models.
    static void prepareStream(Impl& impl);
    // K and whether the speculative window fits the batched joint's declared input.
    static void readBatchedWindow(Impl& impl, bool log);
    static void applyForcedPrefixIfNeeded(Impl& impl);
    static bool ready(const Impl& impl);

    // One chunk of chunkSamples samples, with the following chunk when it is already buffered.
    static void processChunk(Impl& impl, const std::vector<float>& samples, const std::vector<float>* next);
    // Every whole chunk pending, each with its successor as look-ahead when buffered.
    static void processBufferedChunks(Impl& impl);
    static bool chunkIsQuiet(const Impl& impl, std::span<const float> samples);
    static void appendTokenTiming(Impl& impl, std::int64_t token, std::int64_t frameInChunk,
                                  const NemotronMultilingualTokenizer& tokenizer);
    static std::optional<std::string> tokenizerPiece(std::int64_t token, const NemotronMultilingualTokenizer& tokenizer);
    static std::string tidyTerminalPunctuation(const std::string& text, const std::optional<std::string>& language);

    // Step tensors (float32; sources read through their strides, the batch dimension ignored).
    static platform::MultiArray prependMelCachePure(const std::optional<platform::MultiArray>& melCache,
                                                    const platform::MultiArray& chunkMel, std::int64_t totalMelFrames,
                                                    std::int64_t melFeatures, std::int64_t preEncodeCache);
    static platform::MultiArray extractMelCachePure(const platform::MultiArray& chunkMel, std::int64_t melFeatures,
                                                    std::int64_t preEncodeCache);
    static platform::MultiArray prependMelCache(const Impl& impl, const platform::MultiArray& chunkMel);
    static platform::MultiArray extractMelCache(const Impl& impl, const platform::MultiArray& chunkMel);
    static platform::MultiArray sliceDecoderOutput(const platform::MultiArray& decoderOut);
    // The fill forms write at most what the destination holds.
    static void fillEncoderStep(platform::MultiArray& into, const platform::MultiArray& encoded, std::int64_t t);
    static platform::MultiArray extractEncoderStep(const platform::MultiArray& encoded, std::int64_t t);
    static void fillEncoderProjStep(platform::MultiArray& into, const platform::MultiArray& projection, std::int64_t t);
    static platform::MultiArray extractEncoderProjStep(const platform::MultiArray& projection, std::int64_t t);
};

}  // namespace DuzudAdeve
