// BKTree::search at distance 2 for 1,000 query words (half near-misses of vocabulary words, half other
// dictionary words) over 10,000 real words of 4 to 12 letters from the CMU pronouncing dictionary, against
// a linear scan computing the same distance to every term in the same run; then the rescorer's whole candidate lookup on a 1,000-word transcript, tree
// path against linear path. Lives beside the tests because it reaches the rescorer's private lookup.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <cstdlib>
#include <set>
#include <utility>

#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyRescorerInternals.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"

namespace {

using namespace DuzudAdeve;
using Internals = VocabularyRescorerInternals;

// The dictionary's distinct words of 4 to 12 plain letters ("("word" pos (syllables))" a line).
std::vector<std::string> dictionaryWords() {
    std::ifstream in(CMU_DICTIONARY);
    std::set<std::string> seen;
    std::vector<std::string> words;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[0] != '(' || line[1] != '"') continue;
        const auto end = line.find('"', 2);
        if (end == std::string::npos) continue;
        const auto word = line.substr(2, end - 2);
        if (word.size() < 4 || word.size() > 12) continue;
        if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
        if (seen.insert(word).second) words.push_back(word);
    }
    return words;
}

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
        // Real words: random strings sit at distances 7 to 10 from one another, where the triangle prune
        // removes little; the words a vocabulary holds cluster as a language's do.
        const auto words = dictionaryWords();
        if (words.size() < 10500) {
            std::fprintf(stderr, "%zu words in %s: too few\n", words.size(), CMU_DICTIONARY);
            std::exit(1);
        }
        std::vector<std::size_t> order(words.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i = 0; i < 10000; ++i)
            terms.emplace_back(words[order[i]], std::nullopt, std::nullopt, std::nullopt, std::vector<int>{1, 2, 3});
        std::size_t other = 10000;
        for (const auto& term : terms) termCharacters.push_back(StringUtils::characters(term.textLowercased()));
        for (int i = 0; i < 1000; ++i) {
            if (i % 2 == 0) {
                std::string near = terms[random() % terms.size()].text();
                for (int edits = 1 + static_cast<int>(random() % 2); edits > 0; --edits)
                    near[random() % near.size()] = static_cast<char>('a' + random() % 26);
                queries.push_back(near);
            } else {
                queries.push_back(words[order[other++]]);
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

// Each side's fastest of five runs, the two taking turns: other work on a shared machine only ever adds
// time, and the turns spread a change of load over both.
std::pair<double, double> fastest(const std::function<void()>& first, const std::function<void()>& second) {
    double a = 1e300, b = 1e300;
    for (int run = 0; run < 5; ++run) {
        double start = cpuSeconds();
        first();
        a = std::min(a, cpuSeconds() - start);
        start = cpuSeconds();
        second();
        b = std::min(b, cpuSeconds() - start);
    }
    return {a, b};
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
    const auto [tree, scan] = fastest([&] { for (const auto& query : s.queries) sink += s.tree->search(query, 2).size(); },
                                      [&] { for (const auto& query : s.queries) sink += s.linearScan(query).size(); });
    const auto [lookupTree, lookupLinear] = fastest([&] { sink += lookup(*s.treeRescorer); },
                                                    [&] { sink += lookup(*s.linear); });
    std::fprintf(stderr, "(%zu results)\n", sink);
    if (tree <= 0 || scan <= 0 || lookupTree <= 0 || lookupLinear <= 0) return 1;
    std::printf("candidate lookup of a 1000-word transcript over 10000 terms: tree path %.3f s, linear path %.3f s "
                "(ratio %.2f, no goal)\n",
                lookupTree, lookupLinear, lookupTree / lookupLinear);
    std::printf("tree searches %.3f s, linear scan %.3f s (CPU, fastest of five turns each)\n", tree, scan);
    std::printf("bk-tree-lookup: %.3f ratio of tree searches (distance 2, 1000 queries, 10000 terms) to a linear "
                "scan with the same results (10000 dictionary words; goal <= 0.2)\n",
                tree / scan);
    return 0;
}
