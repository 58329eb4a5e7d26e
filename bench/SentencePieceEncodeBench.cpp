// SentencePieceTokenizer::encode over 1 MiB of English (the training corpus repeated, cut at line ends)
// against libsentencepiece's own encoder on the same model and lines, after checking both give the same ids.
#include <sentencepiece_processor.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

const std::filesystem::path models = SENTENCEPIECE_TEST_MODELS;

// Whole lines are taken in corpus order, starting again at the first after the last, until the
// total reaches 1,048,576 bytes. The last line is not cut, so the total can run over by part of a
// line.
std::vector<std::string> mebibyteOfLines() {
    std::vector<std::string> corpus;
    std::ifstream in(models / "corpus.txt");
    for (std::string line; std::getline(in, line);) corpus.push_back(line);
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    for (std::size_t i = 0; bytes < (1u << 20); i = (i + 1) % corpus.size()) {
        // The 1 stands for the line end that getline removed.
        bytes += corpus[i].size() + 1;
        lines.push_back(corpus[i]);
    }
    return lines;
}

// Binary mode and stream buffer iterators give the file's bytes unchanged, with no whitespace
// skipped.
std::string modelBytes() {
    std::ifstream in(models / "tokenizer.model", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Built once and shared by the comparison in main and both benchmarks, so the ids are checked on
// exactly the lines that are timed.
const std::vector<std::string>& lines() {
    static const auto l = mebibyteOfLines();
    return l;
}

void BM_Tokenizer(benchmark::State& state) {
    // The span only views these bytes, so they are declared before the tokenizer and outlive it.
    // Both are made outside the loop, which leaves reading and parsing the model out of the time.
    const auto bytes = modelBytes();
    const DuzudAdeve::SentencePieceTokenizer tokenizer(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (auto _ : state) {
        for (const auto& line : lines()) benchmark::DoNotOptimize(tokenizer.encode(line));
    }
}

void BM_Library(benchmark::State& state) {
    sentencepiece::SentencePieceProcessor processor;
    // After SkipWithError the loop below runs no iterations, so an unloaded processor is never
    // timed.
    if (!processor.Load((models / "tokenizer.model").string()).ok()) state.SkipWithError("model not loaded");
    // One vector serves all lines, so its capacity can be reused from one line to the next.
    std::vector<int> ids;
    for (auto _ : state) {
        for (const auto& line : lines()) {
            processor.Encode(line, &ids).IgnoreError();
            benchmark::DoNotOptimize(ids.data());
        }
    }
}

// Five repetitions are reduced to an extra statistic named "min", alike for both sides.
BENCHMARK(BM_Tokenizer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Library)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

// Compares the ids line by line before any timing; a real difference ends the program with status
// 1 and no ratio.
int main(int argc, char** argv) {
    const auto bytes = modelBytes();
    const DuzudAdeve::SentencePieceTokenizer tokenizer(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    sentencepiece::SentencePieceProcessor processor;
    if (!processor.Load((models / "tokenizer.model").string()).ok()) return 1;
    // A line may differ only by a tie: the same text from pieces of the same total score.
    const auto spelled = [&](const std::vector<int>& ids) {
        // Both id lists are spelled and scored through the library's processor, so their texts and
        // totals come from one table and can be compared.
        std::string text;
        double total = 0;
        for (int id : ids) {
            text += processor.IdToPiece(id);
            total += processor.GetScore(id);
        }
        return std::pair{text, total};
    };
    // Counts lines as they occur in the repeated corpus, so one tied corpus line adds to it each
    // time it comes round.
    std::size_t ties = 0;
    std::vector<int> ids;
    for (const auto& line : lines()) {
        processor.Encode(line, &ids).IgnoreError();
        const auto ours = tokenizer.encode(line);
        if (ours == ids) continue;
        const auto [ourText, ourTotal] = spelled(ours);
        const auto [theirText, theirTotal] = spelled(ids);
        // Different text fails whatever the scores. The totals are sums of floats over different
        // pieces, so they get a small tolerance: -20.1234 and -20.1238 pass as a tie, -20.12 and
        // -20.13 do not.
        if (ourText != theirText || std::abs(ourTotal - theirTotal) > 1e-3) {
            std::printf("sentencepiece-encode: other ids than the library's for: %s\n", line.c_str());
            return 1;
        }
        ++ties;
    }
    std::printf("%zu lines; %zu differ from the library's ids only by a tie between equal totals\n", lines().size(),
                ties);
    const auto seconds = miravo::bench::runAll(argc, argv);
    // Our time over the library's: 0.8 s against 1.0 s gives 0.800, and lower is better.
    std::printf("sentencepiece-encode: %.3f ratio to libsentencepiece's encoder over 1 MiB of English (goal <= 1.0)\n",
                seconds.at("BM_Tokenizer") / seconds.at("BM_Library"));
    return 0;
}
