// 200 dictionary entries applied to a 3,000-word text (compiled once, reused) against one ICU pass
// over the same text with a single alternation of all heard forms.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "LorvanCore/Dictation/Vocabulary.h"
#include "bench/BenchReport.h"
#include "platform/foundation/Regex.h"

namespace {

// The vocabulary and the alternation are built from the same heard forms, so both sides search the
// text for the same 200 phrases.
struct Workload {
    LorvanCore::Vocabulary vocabulary;
    std::string text;
    std::string alternation;
};

const Workload& workload() {
    static const Workload w = [] {
        Workload w;
        std::mt19937 random(11);
        const std::vector<std::string> common{"the",     "and",     "we",    "should", "send",
                                              "report",  "meeting", "today", "please", "check",
                                              "version", "build",   "with",  "for",    "next"};
        std::vector<std::string> heard;
        for (int i = 0; i < 200; ++i) {
            // Every third entry, 67 in all, is a two-word phrase: entry 3 is heard as "term3 kit"
            // and written "Term3X", while entry 4 is just "term4".
            std::string h = "term" + std::to_string(i) + (i % 3 == 0 ? " kit" : "");
            heard.push_back(h);
            w.vocabulary.terms.push_back({platform::UUID::random(), h, "Term" + std::to_string(i) + "X"});
            if (!w.alternation.empty()) w.alternation += '|';
            w.alternation += platform::Regex::escapedPattern(h);
        }
        std::uniform_int_distribution<int> which(0, 99);
        for (int word = 0; word < 3000; ++word) {
            if (!w.text.empty()) w.text += ' ';
            const int r = which(random);
            // About 5 in 100 draws insert a heard form. The index covers the whole list: r = 0
            // with word % 40 = 0 gives 0, and r = 4 with 39 gives 199. A phrase with "kit" counts
            // as one draw, so the text runs slightly over 3,000 words.
            w.text +=
                r < 5 ? heard[static_cast<std::size_t>(r * 40 + word % 40)] : common[static_cast<std::size_t>(r % 15)];
        }
        return w;
    }();
    return w;
}

void BM_SingleAlternation(benchmark::State& state) {
    const auto& w = workload();
    // Some forms are prefixes of others, and "term1" stands before "term12" in the alternation.
    // The closing \b rejects the short branch inside "term12", so matching goes on to the longer
    // one. The pattern is compiled outside the timed loop, like the vocabulary in the next
    // benchmark.
    const platform::Regex regex("\\b(?:" + w.alternation + ")\\b", {.caseInsensitive = true});
    for (auto _ : state) benchmark::DoNotOptimize(regex.replaceAll(w.text, "X"));
}

void BM_VocabularyCompiled(benchmark::State& state) {
    const auto& w = workload();
    const auto compiled = w.vocabulary.compiled();
    for (auto _ : state) benchmark::DoNotOptimize(compiled.apply(w.text));
}

// Calls apply on the vocabulary itself instead of on a compiled form, so the cost of compiling
// falls inside each timed iteration.
void BM_VocabularyApply(benchmark::State& state) {
    const auto& w = workload();
    for (auto _ : state) benchmark::DoNotOptimize(w.vocabulary.apply(w.text));
}

BENCHMARK(BM_SingleAlternation)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_VocabularyCompiled)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_VocabularyApply)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = miravo::bench::runAll(argc, argv);
    // Both ratios share this denominator; only the compiled one, printed last, is held to a goal.
    const double reference = seconds.at("BM_SingleAlternation");
    std::printf("compiling on every call as well: %.2f ratio to the single alternation\n",
                seconds.at("BM_VocabularyApply") / reference);
    std::printf(
        "vocabulary-apply: %.2f ratio to one ICU pass with an alternation of all heard forms, for 200 "
        "entries on 3,000 words compiled once (goal <= 3)\n",
        seconds.at("BM_VocabularyCompiled") / reference);
    return 0;
}
