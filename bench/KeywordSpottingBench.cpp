// Spotting 100 vocabulary terms of 3 to 6 tokens in 3,000 frames of 1,025 classes, against the one
// log-softmax pass over the raw scores that any spotter pays once for the same frames.
#include <cmath>
#include <cstdio>
#include <random>

#include "bench/BenchReport.h"
#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "bench/CtcBenchFrames.h"

namespace {

using namespace DuzudAdeve;

constexpr int blank = miravo::bench::ctcBlank;

struct Setup {
    CtcLogProbs raw;
    CtcLogProbs logProbs;
    CustomVocabularyContext vocabulary;
    CtcKeywordSpotter spotter{CtcModels{}, blank};

    // The log-softmax arguments match those in BM_LogSoftmax, so the reference times the same pass
    // that prepared the spotter's input.
    Setup() {
        raw = miravo::bench::ctcBenchScores();
        logProbs = CtcKeywordSpotter::applyLogSoftmax(raw, blank, 1.0f, 0.0f);
        // The fixed seed gives the same terms on every run.
        std::mt19937 random(7);
        for (int i = 0; i < 100; ++i) {
            // Lengths cycle through 3, 4, 5 and 6, so 100 terms hold 25 of each, 450 tokens in
            // all.
            std::vector<int> ids(3 + static_cast<std::size_t>(i % 4));
            // The remainder stays below blank, so no term contains the blank class.
            for (auto& id : ids) id = static_cast<int>(random() % blank);
            vocabulary.terms.emplace_back("term" + std::to_string(i), 10.0f, std::nullopt, std::nullopt, ids);
        }
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Starts from finished log-probabilities, so the softmax pass is not part of this time.
void BM_Spotting(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.spotter.spotKeywordsFromLogProbs(s.logProbs, 0.08, s.vocabulary, -8.0f));
}

void BM_LogSoftmax(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(CtcKeywordSpotter::applyLogSoftmax(s.raw, blank, 1.0f, 0.0f));
}

BENCHMARK(BM_Spotting)->MinTime(0.3)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_LogSoftmax)->MinTime(0.3)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Builds the shared data before any timing starts; otherwise the first benchmark would do it.
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double spotting = seconds["BM_Spotting"];
    const double softmax = seconds["BM_LogSoftmax"];
    // Without two positive times there is no ratio to print. For example, 3 ms over 2 ms prints
    // 1.50.
    if (spotting <= 0 || softmax <= 0) return 1;
    std::printf("keyword-spotting: %.2f ratio to one log-softmax pass over the same 3000 x 1025 frames (goal <= 1.5)\n",
                spotting / softmax);
    return 0;
}
