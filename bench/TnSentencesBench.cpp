// 2,000 generated sentences of 15 to 30 words through the two sentence entries of the C interface (spoken
// forms to written, written forms to spoken; one sentence in three holds numbers, dates, money, times,
// measures or addresses), against the plain pass the driver makes over the same texts when no rule
// answers: every token cut out and re-joined.
#include <textnorm/textnorm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchReport.h"
#include "textnorm/testing/Sentences.h"

namespace {

const textnorm::testing::SentenceCorpus& corpus() {
    static const auto c = textnorm::testing::makeSentenceCorpus(2000, 20261215);
    return c;
}

void plainPass(benchmark::State& state, const std::vector<std::string>& texts) {
    for (auto _ : state)
        for (const std::string& t : texts) benchmark::DoNotOptimize(textnorm::testing::rejoinTokens(t));
}

template <char* (*Entry)(const char*)>
void entry(benchmark::State& state, const std::vector<std::string>& texts) {
    for (auto _ : state)
        for (const std::string& t : texts) {
            char* out = Entry(t.c_str());
            benchmark::DoNotOptimize(out);
            nemo_free_string(out);
        }
}

void BM_PlainSpoken(benchmark::State& s) { plainPass(s, corpus().spoken); }
void BM_PlainWritten(benchmark::State& s) { plainPass(s, corpus().written); }
void BM_Inverse(benchmark::State& s) { entry<nemo_normalize_sentence>(s, corpus().spoken); }
void BM_Forward(benchmark::State& s) { entry<nemo_tn_normalize_sentence>(s, corpus().written); }

BENCHMARK(BM_PlainSpoken)->MinTime(0.2)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PlainWritten)->MinTime(0.2)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Inverse)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Forward)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double inverse = seconds.at("BM_Inverse") / seconds.at("BM_PlainSpoken");
    const double forward = seconds.at("BM_Forward") / seconds.at("BM_PlainWritten");
    std::printf("spoken to written: %.0f words/s (%.1f times the plain pass)\n",
                static_cast<double>(corpus().spokenWords) / seconds.at("BM_Inverse"), inverse);
    std::printf("written to spoken: %.0f words/s (%.1f times the plain pass)\n",
                static_cast<double>(corpus().writtenWords) / seconds.at("BM_Forward"), forward);
    std::printf("tn-sentences: %.1f ratio of the slower direction to the plain pass (goal <= 400)\n",
                std::max(inverse, forward));
    return 0;
}
