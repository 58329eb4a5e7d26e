// BKTree::search at distance 2 for 1,000 query words (half near-misses of vocabulary words, half
// unrelated) over 10,000 terms of 4 to 12 letters, against a linear scan computing the same distance to
// every term in the same run; then the rescorer's whole candidate lookup on a 1,000-word transcript, tree
// path against linear path. Lives beside the tests because it reaches the rescorer's private lookup.
#include <time.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <random>
#include <set>

#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyRescorerInternals.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"

namespace {

using namespace DuzudAdeve;
using Internals = VocabularyRescorerInternals;

struct Setup {
    std::vector<CustomVocabularyTerm> terms;
    std::vector<std::vector<std::string>> termCharacters;
    std::vector<std::string> queries;
    std::unique_ptr<BKTree> tree;
    std::unique_ptr<VocabularyRescorer> linear;
    std::unique_ptr<VocabularyRescorer> treeRescorer;
    std::vector<std::string> transcript;  // normalized words

    Setup() {
        std::mt19937 random(11);
        const auto word = [&](int minimum, int maximum) {
            std::string text;
            const int length = std::uniform_int_distribution<int>(minimum, maximum)(random);
            for (int i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
            return text;
        };
        std::set<std::string> seen;
        while (terms.size() < 10000) {
            auto text = word(4, 12);
            if (seen.insert(text).second) terms.emplace_back(text, std::nullopt, std::nullopt, std::nullopt,
                                                             std::vector<int>{1, 2, 3});
        }
        for (const auto& term : terms) termCharacters.push_back(StringUtils::characters(term.textLowercased()));
        for (int i = 0; i < 1000; ++i) {
            if (i % 2 == 0) {
                std::string near = terms[random() % terms.size()].text();
                for (int edits = 1 + static_cast<int>(random() % 2); edits > 0; --edits)
                    near[random() % near.size()] = static_cast<char>('a' + random() % 26);
                queries.push_back(near);
            } else {
                queries.push_back(word(4, 12));
            }
        }
        tree = std::make_unique<BKTree>(terms);
        CustomVocabularyContext vocabulary;
        vocabulary.terms = terms;
        const CtcKeywordSpotter spotter(CtcModels{}, 40);
        linear = std::make_unique<VocabularyRescorer>(Internals::make(AppLogger("Bench"), spotter, vocabulary, nullptr,
                                                                      VocabularyRescorer::Config::standard(),
                                                                      {false, true, false, 3}));
        treeRescorer = std::make_unique<VocabularyRescorer>(Internals::make(
            AppLogger("Bench"), spotter, vocabulary, nullptr, VocabularyRescorer::Config::standard(), {false, true, true, 3}));
        transcript = queries;
    }

    std::multiset<std::pair<std::string, int>> linearScan(const std::string& query) const {
        std::multiset<std::pair<std::string, int>> found;
        const auto characters = StringUtils::characters(query);
        for (std::size_t k = 0; k < terms.size(); ++k) {
            const int d = static_cast<int>(StringUtils::levenshteinDistance(characters, termCharacters[k]));
            if (d <= 2) found.insert({terms[k].text(), d});
        }
        return found;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// CPU seconds of the calling thread.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The fastest of three runs: other work on a shared machine only ever adds time.
double fastest(const std::function<void()>& work) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const double start = cpuSeconds();
        work();
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

std::size_t lookup(const VocabularyRescorer& rescorer) {
    const Setup& s = setup();
    std::size_t found = 0;
    for (std::size_t i = 0; i < s.transcript.size(); ++i) {
        std::vector<std::string> adjacent;
        for (std::size_t j = i + 1; j < std::min(s.transcript.size(), i + 4); ++j) adjacent.push_back(s.transcript[j]);
        found += Internals::findCandidateTermsForWord(rescorer, s.transcript[i], adjacent, 0.7f, std::nullopt).size();
    }
    return found;
}

}  // namespace

int main() {
    Setup& s = setup();
    // Both give the same result sets, or the ratio means nothing.
    for (const auto& query : s.queries) {
        std::multiset<std::pair<std::string, int>> fromTree;
        for (const auto& r : s.tree->search(query, 2)) fromTree.insert({r.term.text(), r.distance});
        if (fromTree != s.linearScan(query)) {
            std::fprintf(stderr, "tree and scan differ for '%s'\n", query.c_str());
            return 1;
        }
    }
    std::size_t sink = 0;
    const double tree = fastest([&] {
        for (const auto& query : s.queries) sink += s.tree->search(query, 2).size();
    });
    const double scan = fastest([&] {
        for (const auto& query : s.queries) sink += s.linearScan(query).size();
    });
    const double lookupTree = fastest([&] { sink += lookup(*s.treeRescorer); });
    const double lookupLinear = fastest([&] { sink += lookup(*s.linear); });
    std::fprintf(stderr, "(%zu results)\n", sink);
    if (tree <= 0 || scan <= 0 || lookupTree <= 0 || lookupLinear <= 0) return 1;
    std::printf("candidate lookup of a 1000-word transcript over 10000 terms: tree path %.3f s, linear path %.3f s "
                "(ratio %.2f, no goal)\n",
                lookupTree, lookupLinear, lookupTree / lookupLinear);
    std::printf("bk-tree-lookup: %.3f ratio of tree searches (distance 2, 1000 queries, 10000 terms) to a linear "
                "scan with the same results (goal <= 0.2)\n",
                tree / scan);
    return 0;
}
