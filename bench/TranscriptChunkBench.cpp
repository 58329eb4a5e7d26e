// Chunking 2 MB of transcript text (lines of a plain transcript, some German, now and then an emoji) at the notes writer's
// 24,000-character limit, against one ICU grapheme pass over the same text.
#include <cstdio>
#include <random>
#include <string>

#include "BenchReport.h"
#include "LorvanCore/Prompts/TranscriptChunker.h"
#include "platform/foundation/Text.h"

namespace {

// Built once and kept, so the grapheme pass and the chunker read the same bytes. Whole lines are
// added until the size reaches 2,000,000 bytes, so the text runs over by at most part of a line.
const std::string& text() {
    static const std::string all = [] {
        std::mt19937 random(5);
        const std::vector<std::string> words{
            "budget", "quarter", "release",  "customer", "meeting", "schedule", "numbers", "design", "review", "we",
            "the",    "and",     "planning", "Woche",    "Zahlen",  "über",     "größer",  "Straße", "okay",   "so"};
        std::string out;
        for (int line = 0; out.size() < 2'000'000; ++line) {
            out += "[" + std::to_string(line / 60) + ":" + std::to_string(10 + line % 50) + "] Speaker " +
                   std::to_string(line % 5) + ": ";
            // Now and then a character that needs the full grapheme rules.
            if (line % 20 == 0) out += "\xF0\x9F\x91\x8D ";
            // The standard leaves the distribution's algorithm open, so another standard library
            // may produce different text from the same seed.
            const int n = std::uniform_int_distribution(3, 40)(random);
            for (int w = 0; w < n; ++w)
                out += words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)] + " ";
            out += line % 97 ? "\n" : "\n\n";
        }
        return out;
    }();
    return all;
}

void BM_GraphemePass(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::text::graphemeCount(text()));
}

void BM_Chunk(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LorvanCore::TranscriptChunker::split(text(), 24'000));
}

BENCHMARK(BM_GraphemePass)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Chunk)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Splitting once here also builds the text before the benchmarks start, which keeps its
    // generation out of their times.
    const auto chunks = LorvanCore::TranscriptChunker::split(text(), 24'000);
    std::printf("%zu bytes in %zu chunks\n", text().size(), chunks.size());
    const auto seconds = miravo::bench::runAll(argc, argv);
    std::printf(
        "transcript-chunk: %.2fx one ICU grapheme pass, 2 MB of transcript text at a 24,000-character limit "
        "(goal <= 3x)\n",
        seconds.at("BM_Chunk") / seconds.at("BM_GraphemePass"));
    return 0;
}
