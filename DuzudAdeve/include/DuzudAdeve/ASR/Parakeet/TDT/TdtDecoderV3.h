#pragma once
#include <optional>
#include <stop_token>
#include <unordered_set>
#include <vector>

#include "DuzudAdeve/ASR/ASRConfig.h"
#include "DuzudAdeve/ASR/Language.h"
#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/ASR/TokenLanguageFilter.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtHypothesis.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDurationMapping.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtModelInference.h"
#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// Greedy token-and-duration transducer decoding of one encoder window, with timings.
struct TdtDecoderV3 {
    AppLogger logger{"TDT"};
    ASRConfig config;  // its tdtConfig and encoderHiddenSize are read
    TdtModelInference modelInference;

    explicit TdtDecoderV3(ASRConfig config, TdtModelInference modelInference = {})
        : config(std::move(config)), modelInference(std::move(modelInference)) {}

    // Decodes `encoderOutput` (float32, [1, hidden, frames] or [1, frames, hidden]) and advances
    // `decoderState` in place.
    //   encoderSequenceLength      valid frames reported by the encoder
    //   actualAudioFrames          frames that hold real audio (the rest is padding)
    //   contextFrameAdjustment     frames to skip at the window's start, added to the carried jump
    //   isLastChunk                final window: flush the end of the audio, leave no jump or cache
    //   globalFrameOffset          global frame of the window's frame 0, added to every timestamp
    //   language, vocabulary       hint and token texts for the candidate filters (null: none)
    //   punctuationTokenIds        tokens after which the cached projection is dropped
    //                              (absent: {7883, 7956, 8020})
    //   emitTokensAfterGlobalFrame tokens decided before this global frame are only suppressed
    //   initialTimeIndexOverride   start frame instead of the carried jump
    // Throws ASRError::processingFailed for malformed model inputs or outputs, the model layer's
    // errors unchanged, and platform::CancellationError when `stop` is requested.
    TdtHypothesis decodeWithTimings(const platform::MultiArray& encoderOutput, int encoderSequenceLength,
                                    int actualAudioFrames, const platform::NeuralModel& decoderModel,
                                    const platform::NeuralModel& jointModel, TdtDecoderState& decoderState,
                                    int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                                    std::optional<Language> language = std::nullopt,
                                    const TokenVocabulary* vocabulary = nullptr,
                                    const std::optional<std::unordered_set<int>>& punctuationTokenIds = std::nullopt,
                                    std::optional<int> emitTokensAfterGlobalFrame = std::nullopt,
                                    std::optional<int> initialTimeIndexOverride = std::nullopt,
                                    std::stop_token stop = {}) const;

    // Candidate filters. Both change only the token and its confidence.
    // A token whose text is not in the language's script becomes the best top-K candidate that is.
    static void tokenLanguageFilter(int& label, float& score, const std::optional<std::vector<int>>& topKIds,
                                    const std::optional<std::vector<float>>& topKLogits,
                                    std::optional<Language> language, const TokenVocabulary* vocabulary, int blankId);
    // For French: a token of the English blocklist becomes the best allowed Latin candidate.
    static void applyEnglishBlocklist(int& label, float& score, const std::vector<int>& topKIds,
                                      const std::vector<float>& topKLogits, const TokenVocabulary& vocabulary,
                                      int blankId);
    static const std::unordered_set<int>& englishBlocklistIds();

    static const std::unordered_set<int>& defaultPunctuationTokenIds();  // {7883, 7956, 8020}
};

}  // namespace DuzudAdeve
