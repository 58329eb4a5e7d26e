// CTC prefix beam search with and without a word bigram model, against a greedy pass over the same
// 3,000 frames of 1,025 classes: what the search costs on top of reading the matrix once.
#include <cmath>
#include <cstdio>

#include "bench/BenchReport.h"
#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"
#include "bench/CtcBenchFrames.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;

// Three benchmarks decode the same Setup: a greedy pass, and the beam search with and without the
// language model. Setup turns the seeded scores into log-probabilities and takes its vocabulary
// from the model's own words, so the pieces can spell words the model has entries for. main builds
// it before timing starts, then divides both search times by the greedy time.
constexpr int blank = miravo::bench::ctcBlank;

struct Setup {
    CtcLogProbs logProbs;
    CtcVocabulary vocabulary;
    ARPALanguageModel lm;

    Setup() {
        lm = ARPALanguageModel::load(std::filesystem::path(CTC_ARPA_FIXTURES) / "bench-5000.arpa");
        std::vector<std::string> words;
        for (const auto& [word, entry] : lm.unigrams)
            if (word != "<s>" && word != "</s>") words.push_back(word);
        // Sorting fixes which word each id gets, whatever order the unigrams are iterated in.
        std::sort(words.begin(), words.end());
        // Whole words start a word; the last pieces continue one, so words of two pieces occur too.
        for (int id = 0; id < blank; ++id)
            vocabulary[id] = id < 800 ? "\u2581" + words[static_cast<std::size_t>(id) * 5]
                                      : words[static_cast<std::size_t>(id)].substr(0, 2);
        logProbs = CtcKeywordSpotter::applyLogSoftmax(miravo::bench::ctcBenchScores(), blank, 1.0f, 0.0f);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Greedy(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(ctcGreedyDecode(s.logProbs, s.vocabulary, blank));
}

void BM_BeamWithModel(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(ctcBeamSearch(s.logProbs, s.vocabulary, &s.lm, 8, 0.5f, 1.0f, blank, 8));
}

void BM_BeamWithoutModel(benchmark::State& state) {
    Setup& s = setup();
    // Only the null model differs from the call above; keep the other arguments equal or the two
    // ratios stop being comparable.
    for (auto _ : state)
        benchmark::DoNotOptimize(ctcBeamSearch(s.logProbs, s.vocabulary, nullptr, 8, 0.5f, 1.0f, blank, 8));
}

BENCHMARK(BM_Greedy)->MinTime(0.3)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BeamWithModel)->MinTime(0.3)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BeamWithoutModel)->MinTime(0.3)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double greedy = seconds["BM_Greedy"];
    const double withModel = seconds["BM_BeamWithModel"];
    const double withoutModel = seconds["BM_BeamWithoutModel"];
    // A benchmark that did not run reads as zero here, and greedy is a divisor below.
    if (greedy <= 0 || withModel <= 0 || withoutModel <= 0) return 1;
    std::printf("ctc-beam-search without the model: %.2f ratio to greedy\n", withoutModel / greedy);
    std::printf("ctc-beam-search: %.2f ratio to greedy over the same 3000 x 1025 frames (goal <= 20)\n",
                withModel / greedy);
    return 0;
}
