#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualTokenizer.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronVocabularyBias.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.h"
#include "DuzudAdeve/ASR/NemotronStreamingConfig.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioIntake.h"

namespace DuzudAdeve {

// The recogniser's state. `operation` is held for a whole public operation (so chunk steps, resets and
// loads never overlap); `buffer` guards the samples (all appendAudio takes); `state` guards what the
// getters read. Callbacks run with only `operation` held.
struct StreamingNemotronMultilingualAsrManager::Impl {
    explicit Impl(NemotronMultilingualStreamOptions options);

    AppLogger logger;
    const NemotronMultilingualModels::ModelLoader loader;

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
    // The caller's terms (kept through reset and finish) and the bias built from them over the loaded
    // tokenizer; none without terms, tokenizer, a logits-producing step or a usable term.
    std::vector<CustomVocabularyTerm> vocabularyTerms;
    std::unique_ptr<NemotronVocabularyBias> vocabularyBias;
    // Blank-span rescue: loud stretches tracked by 80-ms window, and the settings read once per process
    // (the tests set their own).
    float rescueRmsThreshold;
    bool blankRescueEnabled;
    std::int64_t rescueFrameCursor = 0;
    bool rescueSpanOpen = false;
    std::int64_t rescueSpanStartFrame = 0, rescueSpanLastSpeechFrame = 0, rescueSpanSpeechWindows = 0,
                 rescueSpanPreRollFrames = 0, rescueSilentWindowRun = 0;
    std::vector<float> rescueSpanAudio;
    bool rescueSpanOverflowed = false;
    std::vector<float> rescuePreRollTail;
    bool inBlankRescue = false;

    // Under `buffer`.
    std::mutex buffer;
    std::vector<float> audioBuffer;
    std::size_t audioBufferOffset = 0;
    AudioIntake intake{16000};  // the stream's one resampler
    std::vector<float> converted;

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
    // DUZUDADEVE_BIAS_LOG: on for anything but unset, "", "0" or "false" in any case.
    static bool parseBiasLogEnabled(const char* value);
    // The recogniser's category, the caller's sink beside the log.
    static AppLogger makeLogger(const AppLogger::Sink& sink);

    // Model steps.
    static void loadFolder(Impl& impl, const std::filesystem::path& folder);
    // The bundle `compiled`, else the package `uncompiled` compiled once into that bundle's place.
    static std::shared_ptr<platform::NeuralModel> loadModelBundle(Impl& impl, const std::filesystem::path& folder,
                                                                  const std::string& compiled,
                                                                  const std::string& uncompiled,
                                                                  const platform::ModelConfiguration& configuration);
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

    // Custom vocabulary: the terms stored and the bias rebuilt (never throws; problems are logged).
    static void setCustomVocabulary(Impl& impl, std::vector<CustomVocabularyTerm> terms);
    static void rebuildVocabularyBias(Impl& impl);
    static void loadLogitsStepDecoderForVocabulary(Impl& impl);
    // A bias is set and a logits-producing step (B1 or the bare pair) is loaded: B2 is passed over.
    static bool vocabularyBiasPrefersLogits(const Impl& impl);
    // The greedy choice over one step's scores (lowest id among equal maxima), then each favoured id
    // whose score plus bonus is strictly above the best so far.
    static std::int64_t selectToken(Impl& impl, const float* scores, std::size_t count);
    // The bias part of that choice over scores read by `valueAt` (the speculative rows read theirs in place).
    template <class ValueAt>
    static std::int64_t biasedChoice(Impl& impl, std::int64_t plain, std::int64_t count, ValueAt valueAt) {
        if (!impl.vocabularyBias) return plain;
        const auto& candidates = impl.vocabularyBias->candidates();
        if (candidates.empty()) return plain;
        const float plainValue = valueAt(plain);
        float best = plainValue;
        std::int64_t picked = plain;
        for (const auto& candidate : candidates) {
            if (candidate.tokenId < 0 || candidate.tokenId >= count) continue;
            const float value = valueAt(candidate.tokenId) + candidate.boost;
            if (best < value) {
                best = value;
                picked = candidate.tokenId;
            }
        }
        if (picked != plain) traceBiasFlip(impl, plain, picked, plainValue, valueAt(picked));
        return picked;
    }
    static std::string biasFlipLine(const Impl& impl, std::int64_t plain, std::int64_t picked, float plainLogit, float pickedLogit);
    static void traceBiasFlip(const Impl& impl, std::int64_t plain, std::int64_t picked, float plainLogit, float pickedLogit);

    // Blank-span rescue. The environment: the loudness threshold (the whole text a number, else 0.0025)
    // and the switch (on when unset, "0", "false" or "no").
    static float parseRescueRmsThreshold(const char* value);
    static bool parseBlankRescueEnabled(const char* value);
    static bool rescueTracking(const Impl& impl);
    // The chunk step, `consumed` (which takes the chunk out of the buffer), then the chunk's windows
    // tracked (unless a second pass is running).
    static void processTrackedChunk(Impl& impl, const std::vector<float>& samples, const std::vector<float>* next,
                                    const std::function<void()>& consumed);
    static void updateRescueSpans(Impl& impl, std::span<const float> chunk, std::int64_t chunkStartFrame);
    static void closeSpanAndMaybeRescue(Impl& impl);
    static void rescueDecode(Impl& impl, const std::vector<float>& span, std::int64_t spanStartFrame, std::int64_t spanEndFrame);
    static void resetStatesForRescue(Impl& impl);
    static void resetRescueState(Impl& impl);
    // Any letter, mark or number.
    static bool containsLexicalContent(std::string_view text);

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
