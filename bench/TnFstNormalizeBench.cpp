// Each language's whole grammar pipeline per sentence over its generated corpus, against applying that
// language's classifier alone to the same sentences; the headline is the largest ratio. The table is
// Google Benchmark's; the ratios come from rounds in which the two sides take turns, so that a change in
// the machine's load weighs on both (run one after the other, they gave ratios below 1 on a busy machine).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "TnFstSentences.h"
#include "textnorm/testing/Grammars.h"

namespace {

const char* const kLanguages[] = {"de", "en", "es", "fr", "hi", "ja", "zh"};

void BM_Normalize(benchmark::State& state) {
    const char* language = kLanguages[state.range(0)];
    const auto& texts = miravo::bench::tnSentences(language, 200);
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(textnorm::testing::normalize(language, text));
}

void BM_Classify(benchmark::State& state) {
    const char* language = kLanguages[state.range(0)];
    const auto& texts = miravo::bench::tnSentences(language, 200);
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(textnorm::testing::classify(language, text));
}

BENCHMARK(BM_Normalize)
    ->DenseRange(0, 6)
    ->MinTime(0.3)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Classify)
    ->DenseRange(0, 6)
    ->MinTime(0.3)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    for (const char* language : kLanguages) textnorm::testing::normalize(language, "1");
    miravo::bench::runAll(argc, argv);
    double worst = 0;
    for (int i = 0; i < 7; ++i) {
        const char* language = kLanguages[i];
        const auto& texts = miravo::bench::tnSentences(language, 200);
        const auto best = miravo::bench::alternatingFastest(
            15,
            [&] {
                for (const auto& text : texts) benchmark::DoNotOptimize(textnorm::testing::normalize(language, text));
            },
            [&] {
                for (const auto& text : texts) benchmark::DoNotOptimize(textnorm::testing::classify(language, text));
            });
        const double normalize = best.first;
        const double classify = best.second;
        std::printf("%s: %.0f sentences/s, %.2f ratio to the classifier alone\n", kLanguages[i], 200 / normalize,
                    normalize / classify);
        worst = std::max(worst, normalize / classify);
    }
    std::printf("tn-fst-normalize: %.2f largest ratio to the classifier alone (goal <= 2.0)\n", worst);
    return 0;
}
