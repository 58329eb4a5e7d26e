// TextNormalizer::normalizeSentence over 2,000 generated spoken sentences (one in three holds an ordinary
// use of a punctuation word, which it hides from the library and puts back) against the library's plain
// sentence entry on the same texts.
#include <textnorm/textnorm.h>

#include <cstdio>

#include "BenchReport.h"
#include "DuzudAdeve/ASR/TextNormalizer.h"
#include "textnorm/testing/Sentences.h"

namespace {

const std::vector<std::string>& sentences() {
    static const auto c = textnorm::testing::makeSentenceCorpus(2000, 1215, 3);
    return c.spoken;
}

void BM_Entry(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& t : sentences()) {
            char* out = nemo_normalize_sentence(t.c_str());
            benchmark::DoNotOptimize(out);
            nemo_free_string(out);
        }
}

void BM_TextNormalizer(benchmark::State& state) {
    const auto& normalizer = DuzudAdeve::TextNormalizer::shared();
    for (auto _ : state)
        for (const std::string& t : sentences()) benchmark::DoNotOptimize(normalizer.normalizeSentence(t));
}

BENCHMARK(BM_Entry)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_TextNormalizer)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = miravo::bench::runAll(argc, argv);
    std::printf("text-normalizer-masking: %.3f ratio to the bare sentence entry (goal <= 1.1)\n",
                seconds.at("BM_TextNormalizer") / seconds.at("BM_Entry"));
    return 0;
}
