#include "DuzudAdeve/ASR/CustomVocabulary/BKTree.h"

#include <algorithm>

#include "DuzudAdeve/src/Shared/StringUtils.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

BKTree::BKTree(const std::vector<CustomVocabularyTerm>& terms) : termCount_(static_cast<int>(terms.size())) {
    nodes_.reserve(terms.size());
    for (const auto& term : terms) {
        Node node{term, term.textLowercased(), StringUtils::characters(term.textLowercased()), {}};
        if (nodes_.empty()) {
            nodes_.push_back(std::move(node));
            continue;
        }
        // Walk down by exact distance until the key is free; iterative, so deep trees cost no stack.
        std::size_t at = 0;
        for (;;) {
            const int d = static_cast<int>(StringUtils::levenshteinDistance(nodes_[at].characters, node.characters));
            const auto child = nodes_[at].children.find(d);
            if (child == nodes_[at].children.end()) {
                nodes_[at].children.emplace(d, nodes_.size());
                nodes_.push_back(std::move(node));
                break;
            }
            at = child->second;
        }
    }
}

std::vector<BKTree::SearchResult> BKTree::search(std::string_view query, int maxDistance) const {
    std::vector<SearchResult> results;
    if (nodes_.empty() || maxDistance < 0) return results;
    const std::vector<std::string> characters = StringUtils::characters(platform::text::lowercased(query));
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const Node& node = nodes_[stack.back()];
        stack.pop_back();
        // Beyond the largest child key plus the radius neither the node nor a child can qualify, so the
        // distance is only needed up to there.
        const int largestKey = node.children.empty() ? 0 : node.children.rbegin()->first;
        const auto bound = static_cast<std::size_t>(largestKey + maxDistance);
        const int d = static_cast<int>(StringUtils::boundedLevenshteinDistance(characters, node.characters, bound));
        if (d <= maxDistance) results.push_back({node.term, node.normalizedText, d});
        const auto first = node.children.lower_bound(std::max(0, d - maxDistance));
        const auto last = node.children.upper_bound(d + maxDistance);
        for (auto child = first; child != last; ++child) stack.push_back(child->second);
    }
    return results;
}

}  // namespace DuzudAdeve
