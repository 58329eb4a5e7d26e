#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsError.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsBpeTokenizer.h"

namespace DuzudAdeve::NeuTtsPrompt {

// One built-in speaker's reference recording: its codec codes and its transcript.
struct SpeakerReference {
    std::vector<int> codes;
    std::string text;

    // Reads "samples/<speaker>.json" ({"codes": [int...], "text": "..."}). The JSON decoder's errors
    // pass; a code outside 0 to 65535 (which would name a text or special token in the prompt) is refused
    // the same way, as a malformed file.
    static SpeakerReference read(const std::filesystem::path& file);
};

// "<|TEXT_PROMPT_START|>", the transcript and the text (joined by a space for "neutral", around the
// emotion's token otherwise), "<|TEXT_PROMPT_END|>", "<|SPEECH_GENERATION_START|>", then the
// reference's codes as speech tokens. Both texts have curly quotes straightened and are NFKC-folded.
// Throws PromptError (unknownEmotion first, missingSpecialToken, promptTooLong beyond 768 ids).
std::vector<int> buildIds(const NeuTtsBpeTokenizer& tokenizer, const std::string& text,
                          const SpeakerReference& reference, const std::string& emotion);

// The codes of the speech tokens among `ids`, in order; every other id is dropped.
std::vector<int> extractCodes(const NeuTtsBpeTokenizer& tokenizer, const std::vector<int>& ids);

// The id of a special token (PromptError::missingSpecialToken when the tokenizer has none).
int specialTokenId(const NeuTtsBpeTokenizer& tokenizer, const std::string& token);

}  // namespace DuzudAdeve::NeuTtsPrompt
