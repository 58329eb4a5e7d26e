#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsError.h"
#include "platform/foundation/Regex.h"

namespace DuzudAdeve {

// The NeuTTS language model's byte-level byte-pair tokenizer, read from "tokenizer.json" (model.vocab,
// model.merges as "a b" texts or ["a", "b"] pairs, added_tokens, and the split pattern of the
// pre-tokenizer or its sequence's first Split member, else the default pattern). Encoding only; special
// tokens are looked up by name, never recognised inside a text. Immutable once built.
class NeuTtsBpeTokenizer {
public:
    using TokenizerError = NeuTtsTokenizerError;

    // Throws TokenizerError for a root that is not an object or without model.vocab or model.merges;
    // the file read, JSON syntax and pattern compile errors are passed on.
    explicit NeuTtsBpeTokenizer(const std::filesystem::path& tokenizerJson);

    // The added token's id, else the vocabulary's, else none.
    std::optional<int> tokenId(std::string_view token) const;
    // The ids of the pieces the split pattern matches, each piece's bytes merged; symbols outside the
    // vocabulary give nothing. Never fails.
    std::vector<int> encode(std::string_view text) const;

private:
    std::unordered_map<std::string, int> vocab_;
    std::unordered_map<std::string, int> addedTokens_;
    std::unordered_map<std::string, int> mergeRank_;
    std::optional<platform::Regex> splitRegex_;  // set last, once the tables are read
};

}  // namespace DuzudAdeve
