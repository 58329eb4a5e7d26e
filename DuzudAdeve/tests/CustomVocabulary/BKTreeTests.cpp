/*
 * Checks the tree's fuzzy lookup against results worked out by hand and against a plain scan over
 * all terms. Texts become vocabulary terms, the tree is built from them, and its answers are
 * turned into multisets, so that order does not matter but repeats do. The random test takes the
 * scan as the truth: the tree may skip branches, but may not lose or add a match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

#include "DuzudAdeve/ASR/CustomVocabulary/BKTree.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"
#include "platform/foundation/Text.h"

using DuzudAdeve::BKTree;
using DuzudAdeve::CustomVocabularyTerm;

namespace {

std::vector<CustomVocabularyTerm> termsOf(const std::vector<std::string>& texts) {
    std::vector<CustomVocabularyTerm> terms;
    for (const auto& text : texts) terms.emplace_back(text);
    return terms;
}

// A multiset keeps duplicates apart, so a term found once instead of twice still fails. The tree
// promises no order, hence no comparison of plain vectors.
std::multiset<std::tuple<std::string, std::string, int>> resultSet(const std::vector<BKTree::SearchResult>& results) {
    std::multiset<std::tuple<std::string, std::string, int>> set;
    for (const auto& r : results) set.insert({r.term.text(), r.normalizedText, r.distance});
    return set;
}

}  // namespace

TEST(BKTree, EdgeCases) {
    const BKTree empty({});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.count(), 0);
    EXPECT_TRUE(empty.search("anything", 3).empty());

    // Duplicates by case are both kept and both found; the count counts every term, empty ones too.
    const BKTree tree(termsOf({"Kubernetes", "kubernetes", "", "café", "Zelkova"}));
    EXPECT_FALSE(tree.isEmpty());
    EXPECT_EQ(tree.count(), 5);
    // Matching is done on lowercased text while the result keeps the term's own spelling, so a
    // radius of 0 finds both variants.
    const auto exact = resultSet(tree.search("KUBERNETES", 0));
    EXPECT_EQ(exact, (std::multiset<std::tuple<std::string, std::string, int>>{
                         {"Kubernetes", "kubernetes", 0}, {"kubernetes", "kubernetes", 0}}));
    // One accented letter is one character, not two bytes.
    const auto accent = tree.search("cafe", 1);
    ASSERT_EQ(accent.size(), 1u);
    EXPECT_EQ(accent[0].term.text(), "café");
    EXPECT_EQ(accent[0].distance, 1);
    // A negative radius finds nothing, even for a term that matches exactly.
    EXPECT_TRUE(tree.search("Zelkova", -1).empty());
    // The empty term sits at distance 0 from an empty query.
    EXPECT_EQ(resultSet(tree.search("", 0)), (std::multiset<std::tuple<std::string, std::string, int>>{{"", "", 0}}));
}

// The tree must find exactly what comparing with every term finds, with the same distances.
TEST(BKTree, SearchEqualsLinearScanOnRandomVocabularies) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    const std::vector<std::string> letters{"a", "b", "c", "d", "e", "é", "è", "ö", "n", "s", "t", "A", "E", "É"};
    const auto word = [&](int minimum, int maximum) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(minimum, maximum)(random);
        for (int i = 0; i < length; ++i)
            text += letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(random)];
        return text;
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> texts;
        // A length of 0 is possible, so empty terms take part too.
        for (int i = 0; i < 60; ++i) texts.push_back(word(0, 7));
        for (int i = 0; i < 10; ++i) texts.push_back(texts[static_cast<std::size_t>(i)]);  // duplicates
        texts.push_back(platform::text::uppercased(texts[3]));                              // a case variant
        const auto terms = termsOf(texts);
        const BKTree tree(terms);
        for (int q = 0; q < 15; ++q) {
            // Every third query is a vocabulary text, which ensures exact hits; a random word
            // alone would seldom give one.
            const std::string query = q % 3 == 0 ? texts[static_cast<std::size_t>(q)] : word(0, 8);
            for (int radius = 0; radius <= 3; ++radius) {
                std::vector<BKTree::SearchResult> linear;
                const std::string lower = platform::text::lowercased(query);
                for (const auto& term : terms) {
                    const int d = static_cast<int>(
                        DuzudAdeve::StringUtils::levenshteinDistance(lower, term.textLowercased()));
                    // The scan lowercases both sides just as the tree does; otherwise case would
                    // count as edits.
                    if (d <= radius) linear.push_back({term, term.textLowercased(), d});
                }
                EXPECT_EQ(resultSet(tree.search(query, radius)), resultSet(linear))
                    << "round " << round << " query '" << query << "' radius " << radius;
            }
        }
    }
}
