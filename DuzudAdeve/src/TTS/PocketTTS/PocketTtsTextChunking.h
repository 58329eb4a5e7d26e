#pragma once
// Cutting text into pieces that fit the key-value cache beside the voice, and preparing each piece for
// the model. Pure functions; the only outside service is the pack's tokenizer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceData.h"

namespace DuzudAdeve::PocketTtsSynthesizer {

struct TextChunk {
    std::string text;            // cleaned, not yet normalised
    bool isMidSentence = false;  // continues a sentence an earlier chunk began
    bool operator==(const TextChunk&) const = default;
};

struct NormalizedText {
    std::string text;
    std::int64_t framesAfterEos = 0;  // before the generator's own extra frames
};

// Throws PocketTTSError::processingFailed for a request below 1, a negative position, or a position
// above 510.
std::int64_t effectiveMaxTokensPerChunk(std::int64_t requested, std::int64_t voiceCachePosition);
std::int64_t voiceCachePosition(const PocketTtsVoiceData& voice);

// Trimming, straight quotes (and guillemets and no-break spaces for French), single spaces.
std::string cleanUp(std::string_view text, PocketTtsLanguage language);
NormalizedText normalizeText(std::string_view text, bool isMidSentence, PocketTtsLanguage language);
std::int64_t estimateRequiredCacheFrames(std::string_view text);

std::vector<std::string> splitSentences(std::string_view text, PocketTtsLanguage language);
std::vector<std::string> splitAtClauseBoundaries(std::string_view text);
std::vector<std::string> splitAtWordBoundaries(std::string_view text, const SentencePieceTokenizer& tokenizer,
                                               std::int64_t maxTokens, std::optional<std::int64_t> voiceCachePosition,
                                               PocketTtsLanguage language);
std::vector<std::string> splitOversizedSentence(std::string_view sentence, const SentencePieceTokenizer& tokenizer,
                                                std::int64_t maxTokens,
                                                std::optional<std::int64_t> voiceCachePosition,
                                                PocketTtsLanguage language);
std::vector<TextChunk> chunkTextWithMetadata(std::string_view text, const SentencePieceTokenizer& tokenizer,
                                             std::int64_t maxTokens, std::optional<std::int64_t> preferredMaxTokens,
                                             std::optional<std::int64_t> voiceCachePosition,
                                             PocketTtsLanguage language);

}  // namespace DuzudAdeve::PocketTtsSynthesizer
