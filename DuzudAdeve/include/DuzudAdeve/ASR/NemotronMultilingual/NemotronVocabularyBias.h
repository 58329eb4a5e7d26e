#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/ASR/CustomVocabularyTerm.h"

namespace DuzudAdeve {

// The caller's terms over the multilingual recogniser's own word pieces: which token ids would start a
// term at the next decoder step, or continue one the recent output has begun, and by how much each
// should be favoured. Matching ignores letter case: pieces, terms and the recent output are kept
// lower-cased and composed, each word of a term behind the word-start mark "▁" (none at all for a term
// that begins with kana, an ideograph or a Hangul syllable). One per recogniser; not thread-safe.
class NemotronVocabularyBias final {
public:
    struct Entry {
        std::vector<char32_t> pieceForm;
        float boost = 0;  // always above 0
    };
    struct Candidate {
        std::int64_t tokenId = 0;
        float boost = 0;
        bool operator==(const Candidate&) const = default;
    };
    using IdsByPiece = std::unordered_map<std::string, std::vector<std::int64_t>>;

    // None when not a single surface of the terms passes the weight and length guards. `pieces`: the
    // token table (id → raw piece); pieces of the form <…> are special tokens and never favoured.
    static std::unique_ptr<NemotronVocabularyBias> make(const std::vector<CustomVocabularyTerm>& terms,
                                                        const std::unordered_map<std::int64_t, std::string>& pieces,
                                                        float defaultBoost);

    // One emitted token (language tags included; ids without an ordinary piece change nothing).
    void observe(std::int64_t tokenId);
    // Forgets the recent output.
    void resetMatchState();
    // The ids to favour now, one element each, with the largest bonus offered to it; kept until the
    // next observed token.
    const std::vector<Candidate>& candidates();

    // The term's weight when present and at most 6.0, else `defaultBoost`.
    static float effectiveBoost(const CustomVocabularyTerm& term, float defaultBoost);
    // The text, then the aliases, that have at least 3 characters besides white space (2 when any
    // scalar is kana, an ideograph or Hangul); none when the term's boost is not above 0.
    static std::vector<std::string> usableSurfaces(const CustomVocabularyTerm& term, float defaultBoost);
    static std::vector<char32_t> pieceForm(std::string_view surface);
    // Adds every id whose piece is a prefix of the entry's rest from `offset` (never the bare mark,
    // and at a word start only pieces with two letters besides it).
    static void accumulate(const Entry& entry, std::size_t offset, const IdsByPiece& idsByPiece,
                           std::unordered_map<std::int64_t, float>& into);

    // For inspection.
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<char32_t>& tail() const { return tail_; }
    std::size_t tailCap() const { return tailCap_; }
    const std::unordered_map<std::int64_t, float>& freshStartCandidates() const { return freshStartCandidates_; }
    bool hasCachedCandidates() const { return cached_.has_value(); }

private:
    NemotronVocabularyBias() = default;

    struct TrieNode {
        std::unordered_map<char32_t, std::unique_ptr<TrieNode>> children;
        std::vector<std::size_t> entryIndices;
    };

    std::vector<Entry> entries_;
    TrieNode trieRoot_;
    std::unordered_map<std::int64_t, float> freshStartCandidates_;
    IdsByPiece idsByPiece_;
    std::unordered_map<std::int64_t, std::vector<char32_t>> pieceById_;
    std::vector<char32_t> tail_;
    std::size_t tailCap_ = 0;
    std::optional<std::vector<Candidate>> cached_;
    std::unordered_map<std::int64_t, float> scratch_;
};

// Whether the bias trace lines are written: DUZUDADEVE_BIAS_LOG set to anything but "", "0" or "false"
// (any case). Read once per process.
bool nemotronBiasLogEnabled();

}  // namespace DuzudAdeve
