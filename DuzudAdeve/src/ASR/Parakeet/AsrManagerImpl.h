#pragma once
// The recogniser manager's state and private steps, kept out of its public header so that callers
// outside the family see neither the model fields nor the window-level types. Private to the family.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"

namespace DuzudAdeve {

struct AsrManager::Impl {
    Impl(AsrManager& owner, ChunkProcessorFunction chunkProcessor) : owner(owner), chunkProcessor(std::move(chunkProcessor)) {}

    std::optional<AsrModels> asrModels() const;
    void setVocabulary(TokenVocabulary vocabulary);
    bool melChunkContext() const;
    std::unique_ptr<AsrManager> makeWorkerClone() const;
    std::string convertTokensToText(const std::vector<int>& tokenIds) const;

    parakeet::InferenceResult runInference(std::span<const float> samples, const parakeet::WindowArguments& arguments,
                                           parakeet::InferenceLengthPolicy lengthPolicy, TdtDecoderState& decoderState,
                                           std::stop_token stop);
    parakeet::InferenceResult executeMLInferenceWithTimings(std::span<const float> samples,
                                                            const parakeet::WindowArguments& arguments,
                                                            TdtDecoderState& decoderState, std::stop_token stop);
    ASRResult transcribeDiskBacked(const std::filesystem::path& url, TdtDecoderState& decoderState,
                                   std::optional<Language> language, std::stop_token stop);
    ASRResult transcribeWithState(std::span<const float> samples, TdtDecoderState& decoderState,
                                  std::optional<Language> language, std::stop_token stop);

    // One model of the installed set, or null; the set itself is not copied.
    std::shared_ptr<platform::NeuralModel> model(std::shared_ptr<platform::NeuralModel> AsrModels::*part) const;
    platform::DictionaryFeatureProvider preparePreprocessorInput(std::span<const float> samples,
                                                                 std::optional<int> actualLength) const;
    void install(AsrModels models);
    // Vocabulary pieces of the ids, empty for an id without one.
    std::vector<std::string> piecesOf(const std::vector<int>& tokenIds) const;
    std::shared_ptr<const TokenVocabulary> sharedVocabulary() const;
    TdtHypothesis tdtDecodeWithTimings(const platform::MultiArray& encoderOutput, int encoderSequenceLength,
                                       int actualAudioFrames, const parakeet::WindowArguments& arguments,
                                       TdtDecoderState& decoderState, std::stop_token stop);
    parakeet::InferenceResult recoverEmptyDecode(std::span<const float> samples,
                                                 const parakeet::WindowArguments& arguments,
                                                 TdtDecoderState& decoderState, parakeet::InferenceResult first,
                                                 const TdtDecoderState& snapshot, std::int64_t actualLength,
                                                 std::stop_token stop);
    // A copy of the state before a window that recovery may restart from (v3 family only).
    std::optional<TdtDecoderState> recoverySnapshot(const TdtDecoderState& decoderState) const;
    ASRResult processChunks(const AudioSampleSource& source, std::chrono::steady_clock::time_point start,
                            std::optional<Language> language, std::stop_token stop = {});
    // Opens a progress session for audio longer than one window, and finishes or fails it with `work`.
    ASRResult withProgressSession(bool isLong, const std::function<ASRResult()>& work);

    AsrManager& owner;  // neither copied nor moved, so the reference lasts as long as this
    const AppLogger logger{"ASR"};
    const AudioConverter audioConverter;  // 16 kHz mono float, debug off
    mutable std::mutex mutex;
    std::optional<AsrModels> models;
    ProgressEmitter progressEmitter;
    // Shared and never changed in place, so a window reads it without copying 8000 pieces.
    std::shared_ptr<const TokenVocabulary> vocabulary = std::make_shared<const TokenVocabulary>();
    std::set<int> punctuationTokenIds{7883, 7956, 8020};
    const platform::PredictionOptions predictionOptions;  // empty output backings, reused
    const ChunkProcessorFunction chunkProcessor;
};

}  // namespace DuzudAdeve
