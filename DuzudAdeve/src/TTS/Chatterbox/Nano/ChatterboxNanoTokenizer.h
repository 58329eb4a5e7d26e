#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Regex.h"

namespace DuzudAdeve {

// The Nano engine's byte-level byte-pair tokenizer, read from "vocab.json", "merges.txt" ("#" lines
// are comments) and "added_tokens.json". Immutable once built.
class ChatterboxNanoTokenizer {
public:
    // Throws ChatterboxError::malformedAsset for a vocab or added-tokens file that is not an object of
    // integer ids; file read and JSON syntax errors are passed on.
    ChatterboxNanoTokenizer(const std::filesystem::path& vocabFile, const std::filesystem::path& mergesFile,
                            const std::filesystem::path& addedTokensFile);

    // Added tokens cut out at any position (longest first), the rest split into word, number,
    // punctuation and space pieces, each piece's bytes merged; symbols outside the vocabulary give no
    // id. Never fails.
    std::vector<int> encode(std::string_view text) const;
    // Every id must index a table of `embeddingRows` rows (ChatterboxError::malformedAsset).
    void validate(std::int64_t embeddingRows) const;
    // The first letter upper-cased, white space tidied, a few marks plainly written, a sentence ending
    // added; an empty text becomes a sentence of its own.
    static std::string puncNorm(std::string_view text);

private:
    struct AddedToken {
        std::string content;
        int id;
        std::size_t characters;
    };

    std::unordered_map<std::string, int> vocab_;
    std::vector<AddedToken> addedTokens_;  // longest first
    std::unordered_map<std::string, int> mergeRank_;
    platform::Regex splitRegex_;
};

}  // namespace DuzudAdeve
