#pragma once
// The recogniser's window-level steps, which its own chunk processor and the family's tests use
// and nothing outside the family should: one window with chosen lengths, the empty-decode
// recovery around it, worker clones and the text of decoded tokens. Private to the package.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtHypothesis.h"
#include "DuzudAdeve/ASR/Parakeet/TokenTimings.h"

namespace DuzudAdeve::parakeet {

// Which lengths the preprocessor and the encoder are told for one window.
struct InferenceLengthPolicy {
    int rawValue = 0;

    static constexpr int encoderFullBit = 1;
    static constexpr int preprocessorFullBit = 2;
    static constexpr int trimmedTailBit = 4;
    static constexpr InferenceLengthPolicy actual() { return {0}; }
    static constexpr InferenceLengthPolicy encoderFull() { return {encoderFullBit}; }
    static constexpr InferenceLengthPolicy preprocessorFull() { return {preprocessorFullBit}; }
    static constexpr InferenceLengthPolicy trimmedTail() { return {trimmedTailBit}; }

    constexpr bool contains(InferenceLengthPolicy other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr InferenceLengthPolicy operator|(InferenceLengthPolicy o) const { return {rawValue | o.rawValue}; }
    constexpr InferenceLengthPolicy operator&(InferenceLengthPolicy o) const { return {rawValue & o.rawValue}; }
    constexpr InferenceLengthPolicy operator^(InferenceLengthPolicy o) const { return {rawValue ^ o.rawValue}; }
    constexpr InferenceLengthPolicy subtracting(InferenceLengthPolicy o) const { return {rawValue & ~o.rawValue}; }
    constexpr bool isSubset(InferenceLengthPolicy o) const { return (rawValue & ~o.rawValue) == 0; }
    constexpr bool isDisjoint(InferenceLengthPolicy o) const { return (rawValue & o.rawValue) == 0; }
    // Member names in the order encoderFull, preprocessorFull, trimmedTail joined by "+"; "actual" when empty.
    std::string description() const;
    constexpr bool operator==(const InferenceLengthPolicy&) const = default;
};

struct InferenceResult {
    TdtHypothesis hypothesis;
    int encoderSequenceLength = 0;
};

// Which window arguments the decoder receives; the chunk-position ones pass through unchanged.
struct WindowArguments {
    std::optional<int> originalLength;
    std::optional<int> actualAudioFrames;
    int contextFrameAdjustment = 0;
    bool isLastChunk = false;
    int globalFrameOffset = 0;
    std::optional<Language> language;
    std::optional<int> emitTokensAfterGlobalFrame;
    std::optional<int> initialTimeIndexOverride;
};

// The one way into the recogniser's private steps (defined with the manager's implementation).
struct AsrManagerInternals {
    // `samples` is the whole model buffer (normally padded to 240000).
    static InferenceResult runInference(AsrManager& manager, std::span<const float> samples,
                                        const WindowArguments& arguments, InferenceLengthPolicy lengthPolicy,
                                        TdtDecoderState& decoderState, std::stop_token stop = {});
    // The window with actual lengths, retried under the recovery policies when it decoded to nothing.
    static InferenceResult executeMLInferenceWithTimings(AsrManager& manager, std::span<const float> samples,
                                                         const WindowArguments& arguments,
                                                         TdtDecoderState& decoderState, std::stop_token stop = {});
    // One window or less, decoded on `decoderState`.
    static ASRResult transcribeWithState(AsrManager& manager, std::span<const float> samples,
                                         TdtDecoderState& decoderState, std::optional<Language> language = std::nullopt,
                                         std::stop_token stop = {});
    // Decodes the file through a memory-mapped temporary copy on the chunk processor; `decoderState`
    // is not used. The copy is deleted on every way out.
    static ASRResult transcribeDiskBacked(AsrManager& manager, const std::filesystem::path& url,
                                          TdtDecoderState& decoderState,
                                          std::optional<Language> language = std::nullopt, std::stop_token stop = {});
    // A new manager over the same model objects; null when no models are installed.
    static std::unique_ptr<AsrManager> makeWorkerClone(const AsrManager& manager);
    static std::optional<AsrModels> asrModels(const AsrManager& manager);
    static void setVocabulary(AsrManager& manager, TokenVocabulary vocabulary);
    // The override, else false for the v3 family only.
    static bool melChunkContext(const AsrManager& manager);
    static std::string convertTokensToText(const AsrManager& manager, const std::vector<int>& tokenIds);
    static std::vector<TokenTiming> createTokenTimings(const AsrManager& manager, const std::vector<int>& tokenIds,
                                                       const std::vector<int>& timestamps,
                                                       const std::vector<float>& confidences,
                                                       const std::vector<int>& tokenDurations);
    static float calculateConfidence(const AsrManager& manager, int tokenCount, bool isEmpty,
                                     const std::vector<float>& tokenConfidences);
};

}  // namespace DuzudAdeve::parakeet
