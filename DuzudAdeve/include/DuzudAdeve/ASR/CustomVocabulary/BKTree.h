#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/ASR/CustomVocabularyTerm.h"

namespace DuzudAdeve {

// Vocabulary terms in a Burkhard-Keller tree under the edit distance of their lower-cased texts (in
// user-perceived characters), so a near-miss finds its terms without a comparison with every term.
class BKTree {
public:
    struct SearchResult {
        CustomVocabularyTerm term;
        std::string normalizedText;  // the term's lower-cased text
        int distance = 0;
        bool operator==(const SearchResult&) const = default;
    };

    // The tree of inserting the terms one by one in the given order; duplicates are kept.
    explicit BKTree(const std::vector<CustomVocabularyTerm>& terms);

    // Every term within maxDistance edits of the lower-cased query, in depth-first visiting order (a
    // caller that needs an order sorts). A negative maxDistance finds nothing.
    std::vector<SearchResult> search(std::string_view query, int maxDistance) const;

    int count() const { return termCount_; }
    bool isEmpty() const { return nodes_.empty(); }

private:
    struct Node {
        CustomVocabularyTerm term;
        std::string normalizedText;
        std::vector<std::string> characters;  // split once, so a search splits only its query
        std::map<int, std::size_t> children;  // exact distance -> node index
    };

    std::vector<Node> nodes_;  // the root first
    int termCount_ = 0;
};

}  // namespace DuzudAdeve
