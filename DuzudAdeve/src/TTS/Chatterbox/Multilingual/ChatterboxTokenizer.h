#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/Regex.h"

namespace DuzudAdeve {

namespace ChatterboxText {
// What both Chatterbox engines say for an empty text.
inline constexpr std::string_view emptyTextSentence = "You need to add some text for me to talk.";
// The sentence tidying both engines' tokenizers share: an empty text becomes emptyTextSentence; else the
// first character upper-cased, white-space runs as single spaces, the replacements applied in order
// over the whole text, trailing spaces dropped and "." appended unless the text is empty or ends with
// one of `endings`.
std::string tidySentence(std::string_view text,
                         std::span<const std::pair<std::string_view, std::string_view>> replacements,
                         std::span<const std::string_view> endings);
}  // namespace ChatterboxText

// The multilingual engine's character-level byte-pair tokenizer, read from its JSON file (the model's
// vocab and merges, and the added tokens: language tags, "[SPACE]", "[UNK]"). Immutable once built.
class ChatterboxTokenizer {
public:
    // Throws ChatterboxError::malformedAsset for a file without the model's vocab or with malformed
    // ids; the file read and JSON syntax errors are passed on.
    explicit ChatterboxTokenizer(const std::filesystem::path& tokenizerJson);

    // Lower-cased and decomposed (NFKD) text, behind the language's tag, spaces as "[SPACE]"; added
    // tokens are cut out, the rest is split into word and punctuation runs, each merged into symbols.
    // Never fails: unknown symbols give unkId(), white space other than spaces gives nothing.
    std::vector<int> encode(std::string_view text, std::string_view languageId) const;
    // Every id must index a table of `embeddingRows` rows (ChatterboxError::malformedAsset).
    void validate(std::int64_t embeddingRows) const;
    // Tidies punctuation and white space and makes sure the text ends a sentence.
    static std::string puncNorm(std::string_view text);

    int unkId() const { return unkId_; }

private:
    struct AddedToken {
        std::string content;
        int id;
        std::size_t characters;  // grapheme clusters
    };
    void appendWord(const std::string& word, std::vector<int>& ids) const;

    std::unordered_map<std::string, int> vocab_;
    std::vector<AddedToken> addedTokens_;  // longest first
    std::unordered_map<std::string, int> mergeRank_;
    int unkId_ = 1;
    platform::Regex splitRegex_;
};

}  // namespace DuzudAdeve
