// The English classifier grammar over 1,000 generated English sentences of 10 to 30 words, applied by the
// library's engine, against the transducer library's own composition and shortest path on the same
// grammar and sentences.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "TnFstSentences.h"
#include "textnorm/testing/Grammars.h"

namespace {

void BM_Engine(benchmark::State& state) {
    const auto& texts = miravo::bench::tnSentences("en", 1000);
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(textnorm::testing::classify("en", text));
}

void BM_Reference(benchmark::State& state) {
    const auto& texts = miravo::bench::tnSentences("en", 1000);
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(textnorm::testing::classifyByReference("en", text));
}

BENCHMARK(BM_Engine)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Reference)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // The grammar is loaded before timing starts.
    textnorm::testing::classify("en", "warm up");
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double engine = seconds.at("BM_Engine"), reference = seconds.at("BM_Reference");
    std::printf("1,000 sentences: engine %.1f ms, compose and shortest path %.1f ms\n", engine * 1e3, reference * 1e3);
    std::printf("tn-fst-engine: %.2f ratio to the transducer library's compose and shortest path (goal <= 1.0)\n",
                engine / reference);
    return 0;
}
