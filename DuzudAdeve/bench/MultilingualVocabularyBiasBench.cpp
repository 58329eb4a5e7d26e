// The multilingual recogniser's biased token choice: selectToken with a 200-term vocabulary over the
// published 13,088 classes, as decoding calls it (one emission every four steps, each emitted piece
// continuing a term, so the candidates are recomputed after it), against the plain first maximum over the
// same scores. The piece table is made like a sub-word vocabulary: word-start and inner pieces of one to
// four letters, filled up to the classes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "bench/BenchReport.h"
#include "platform/dsp/VectorOps.h"

namespace {

using namespace DuzudAdeve;
using Internals = StreamingNemotronMultilingualAsrManagerInternals;

constexpr std::int64_t classes = 13088;  // the blank last
constexpr std::int64_t blank = classes - 1;
constexpr int stepsPerEmission = 4;
constexpr int rows = 64;

struct Vocabulary {
    std::unordered_map<std::int64_t, std::string> pieces;
    std::unordered_map<std::string, std::int64_t> ids;
    std::vector<CustomVocabularyTerm> terms;
    std::vector<std::int64_t> emitted;  // the terms spelled piece by piece, one after another
};

const Vocabulary& vocabulary() {
    static const Vocabulary made = [] {
        Vocabulary v;
        const std::string consonants = "bdfgklmnprstvz", vowels = "aeiou";
        std::vector<std::string> syllables, closed;
        for (char c : consonants) {
            for (char o : vowels) {
                syllables.push_back({c, o});
                for (char e : consonants) closed.push_back({c, o, e});
            }
        }
        const auto add = [&v](const std::string& piece) {
            if (v.ids.contains(piece) || static_cast<std::int64_t>(v.pieces.size()) >= blank) return;
            const auto id = static_cast<std::int64_t>(v.pieces.size());
            v.pieces.emplace(id, piece);
            v.ids.emplace(piece, id);
        };
        const std::string mark = "\u2581";
        for (char c : consonants + vowels) {
            add(std::string(1, c));
            add(mark + c);
        }
        for (const auto& s : syllables) {
            add(s);
            add(mark + s);
        }
        for (const auto& s : closed) {
            add(s);
            add(mark + s);
        }
        for (const auto& a : syllables) {
            for (const auto& b : syllables) {
                add(a + b);
                add(mark + a + b);
            }
        }
        for (std::int64_t filler = static_cast<std::int64_t>(v.pieces.size()); filler < blank; ++filler) {
            add(mark + "w" + std::to_string(filler));
        }
        // 200 terms of three or four syllables, one in five of two words.
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> pick(0, syllables.size() - 1);
        for (int t = 0; t < 200; ++t) {
            std::vector<std::string> words(t % 5 == 0 ? 2 : 1);
            for (auto& word : words) {
                for (int s = 0; s < 3 + t % 2; ++s) word += syllables[pick(random)];
            }
            std::string text = words[0];
            text[0] = static_cast<char>(text[0] - 'a' + 'A');
            for (std::size_t w = 1; w < words.size(); ++w) text += " " + words[w];
            v.terms.emplace_back(text);
            // The pieces a decoder would emit for it: the word start's two syllables, then one at a time.
            for (const auto& word : words) {
                v.emitted.push_back(v.ids.at(mark + word.substr(0, 4)));
                for (std::size_t at = 4; at < word.size(); at += 2) v.emitted.push_back(v.ids.at(word.substr(at, 2)));
            }
        }
        return v;
    }();
    return made;
}

// Scores of a joint over silence: the blank ahead, the pieces spread well below it.
std::vector<std::vector<float>> scoreRows() {
    std::mt19937 random(11);
    std::normal_distribution<float> spread(-10.0f, 2.0f);
    std::vector<std::vector<float>> out(rows, std::vector<float>(classes));
    for (int r = 0; r < rows; ++r) {
        for (auto& value : out[r]) value = spread(random);
        out[r][blank] = 6.0f;
    }
    return out;
}

struct Setup {
    StreamingNemotronMultilingualAsrManager manager;
    std::vector<std::vector<float>> scores = scoreRows();
    Setup() {
        auto& impl = Internals::impl(manager);
        impl.config.blankIdx = blank;
        impl.config.vocabSize = blank;
        impl.vocabularyBias = NemotronVocabularyBias::make(vocabulary().terms, vocabulary().pieces, 4.5f);
    }
};

std::size_t candidateCount = 0;

// One iteration: four decoder steps' choices, then (for the bias) the emitted token observed.
void BM_PlainFirstMaximum(benchmark::State& state) {
    Setup setup;
    std::int64_t sum = 0;
    int row = 0;
    for (auto _ : state) {
        for (int step = 0; step < stepsPerEmission; ++step, row = (row + 1) % rows) {
            sum += static_cast<std::int64_t>(platform::maxWithIndex(setup.scores[row].data(), classes).index);
        }
    }
    benchmark::DoNotOptimize(sum);
}

void BM_SelectTokenWithBias(benchmark::State& state) {
    Setup setup;
    auto& impl = Internals::impl(setup.manager);
    const auto& emitted = vocabulary().emitted;
    std::int64_t sum = 0;
    int row = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        for (int step = 0; step < stepsPerEmission; ++step, row = (row + 1) % rows) {
            sum += Internals::selectToken(impl, setup.scores[row].data(), classes);
        }
        impl.vocabularyBias->observe(emitted[next]);
        next = (next + 1) % emitted.size();
    }
    candidateCount = impl.vocabularyBias->candidates().size();
    benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_PlainFirstMaximum)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_SelectTokenWithBias)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    auto seconds = miravo::bench::runAll(argc, argv);
    const double plain = seconds["BM_PlainFirstMaximum"] / stepsPerEmission;
    const double biased = seconds["BM_SelectTokenWithBias"] / stepsPerEmission;
    if (plain <= 0 || biased <= 0) return 1;
    std::printf("%zu terms over %zu pieces, %zu candidates after the last emission: a step %.0f ns biased, %.0f ns "
                "plain\n",
                vocabulary().terms.size(), vocabulary().pieces.size(), candidateCount, biased * 1e9, plain * 1e9);
    std::printf("vocabulary-bias: %.3f ratio of selectToken with 200 terms to the plain first maximum over 13,088 "
                "scores (goal <= 1.5)\n",
                biased / plain);
    return 0;
}
