#pragma once
// What the Supertonic 3 models read of a text: chunks short enough for one pass, and each chunk
// normalised, tagged with its language and mapped to 128 ids through the repository's Unicode indexer.
// Private to the family.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DuzudAdeve {

// Cuts a text at paragraphs (never merged), then sentences, commas and blanks, packing neighbours while
// they fit in maxLen characters (grapheme clusters). Every chunk is trimmed and non-empty; a word longer
// than maxLen stays whole.
namespace Supertonic3TextChunker {
std::vector<std::string> chunk(std::string_view text, int maxLen);
std::vector<std::string> splitParagraphs(std::string_view text);
std::vector<std::string> splitSentences(std::string_view text);
void packSentences(std::string_view text, int maxLen, std::vector<std::string>& out);
void packCommas(std::string_view text, int maxLen, std::vector<std::string>& out);
void packWords(std::string_view text, int maxLen, std::vector<std::string>& out);
}  // namespace Supertonic3TextChunker

class Supertonic3UnicodeProcessor {
public:
    struct Encoded {
        std::vector<std::vector<std::int64_t>> ids;  // 128 per text
        std::vector<std::vector<float>> mask;        // one row of 128 per text ([1, 128] each)
    };

    explicit Supertonic3UnicodeProcessor(std::vector<std::int64_t> indexer) : indexer_(std::move(indexer)) {}

    // NFKD, emoji ranges dropped, symbols replaced, blanks collapsed, a final full stop where no end
    // mark is, then "<lang>" + text + "</lang>". Never fails.
    static std::string preprocess(std::string_view text, std::string_view lang);
    // Throws Supertonic3Error::unsupportedLanguage for a code outside the 32; a code point with no
    // entry in the indexer is -1, positions past the text 0, scalars past the 128th dropped.
    Encoded encode(const std::vector<std::string>& texts, const std::vector<std::string>& languages) const;
    static std::vector<std::vector<float>> mask(const std::vector<int>& lengths, int maxLen);

    const std::vector<std::int64_t>& indexer() const { return indexer_; }

private:
    std::vector<std::int64_t> indexer_;
};

}  // namespace DuzudAdeve
