// JapaneseTokenizer::tokenize over 1 MiB of Japanese text (the sentence table's lines repeated) with
// Debian's IPA dictionary, its features rewritten, against libmecab's own tokenizer over the same lines with
// the dictionary as Debian compiled it (the same double array, costs and matrix): its nodes walked and each
// surface and feature copied into a string, as ours makes its words. Two more lines without goals: the
// tokenizer against a plain lookup pass (a common-prefix search from every character with its entries
// read, the floor of any lattice over this dictionary), and JapaneseG2P::phonemize against tokenize (the
// kana rules' share).
#include <benchmark/benchmark.h>
#include <mecab.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/JapaneseG2P.h"
#include "bench/BenchReport.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseTokenizer.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::filesystem::path dictionary = JAPANESE_IPADIC_DICTIONARY;
const char* const debianDictionary = "/var/lib/mecab/dic/ipadic-utf8";
constexpr std::size_t textBytes = 1 << 20;

struct Timing {
    double seconds = 0;
    long long runs = 0;
    double perRun() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
Timing ours, mecab, lookup, phonemizer;

const std::vector<std::string>& lines() {
    static const std::vector<std::string> text = [] {
        std::vector<std::string> sentences;
        std::ifstream in(std::filesystem::path(DUZUDADEVE_EXAMPLES_DIR) / "sentences" / "ja.tsv");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && !line.starts_with("#")) sentences.push_back(line.substr(0, line.find('\t')));
        }
        std::vector<std::string> out;
        std::size_t bytes = 0;
        for (std::size_t i = 0; bytes < textBytes; ++i) {
            out.push_back(sentences[i % sentences.size()]);
            bytes += out.back().size();
        }
        return out;
    }();
    return text;
}

std::shared_ptr<const DuzudAdeve::JapaneseMecab::Dictionary> opened() {
    static const auto d = std::make_shared<const DuzudAdeve::JapaneseMecab::Dictionary>(dictionary);
    return d;
}

template <class Run>
void timed(benchmark::State& state, Timing& timing, const Run& run) {
    for (auto _ : state) {
        const auto start = Clock::now();
        std::size_t words = 0;
        for (const auto& line : lines()) words += run(line);
        benchmark::DoNotOptimize(words);
        timing.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++timing.runs;
    }
}

std::size_t tokenizeAll(const DuzudAdeve::JapaneseTokenizer& tokenizer) {
    std::size_t words = 0;
    for (const auto& line : lines()) words += tokenizer.tokenize(line).size();
    return words;
}

std::size_t mecabLine(MeCab::Tagger& tagger, const std::string& line) {
    std::size_t words = 0;
    for (const MeCab::Node* node = tagger.parseToNode(line.c_str(), line.size()); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        std::string surface(node->surface, node->length);
        std::string feature(node->feature);
        benchmark::DoNotOptimize(surface);
        benchmark::DoNotOptimize(feature);
        ++words;
    }
    return words;
}

std::unique_ptr<MeCab::Tagger> debianTagger() {
    const std::string arguments = std::string("-d ") + debianDictionary;
    return std::unique_ptr<MeCab::Tagger>(MeCab::createTagger(arguments.c_str()));
}

void BM_JapaneseTokenizer(benchmark::State& state) {
    const DuzudAdeve::JapaneseTokenizer tokenizer(opened());
    timed(state, ours, [&](const std::string& line) { return tokenizer.tokenize(line).size(); });
}
BENCHMARK(BM_JapaneseTokenizer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LibMecab(benchmark::State& state) {
    const auto tagger = debianTagger();
    if (!tagger) {
        state.SkipWithError("libmecab cannot open Debian's IPA dictionary");
        return;
    }
    timed(state, mecab, [&](const std::string& line) { return mecabLine(*tagger, line); });
}
BENCHMARK(BM_LibMecab)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainLookup(benchmark::State& state) {
    const auto d = opened();
    std::vector<DuzudAdeve::JapaneseMecab::Entry> entries;
    timed(state, lookup, [&](const std::string& line) {
        const DuzudAdeve::JapaneseMecab::Bytes bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
        std::size_t found = 0;
        for (std::size_t at = 0; at < line.size(); ++at) {
            if ((bytes[at] & 0xC0) == 0x80) continue;  // a character starts here
            entries.clear();
            d->system.appendEntries(bytes, at, entries);
            found += entries.size();
        }
        return found;
    });
}
BENCHMARK(BM_PlainLookup)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_JapaneseG2P(benchmark::State& state) {
    DuzudAdeve::JapaneseG2P g2p(dictionary);
    timed(state, phonemizer, [&](const std::string& line) { return g2p.phonemize(line).size(); });
}
BENCHMARK(BM_JapaneseG2P)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("japanese-lattice against a plain lookup pass: %.2f (tokenize over one common-prefix search from "
                "every character with its entries read)\n",
                ours.perRun() / lookup.perRun());
    std::printf("japanese-phonemize against tokenize: %.2f (JapaneseG2P::phonemize over the same lines)\n",
                phonemizer.perRun() / ours.perRun());
    // The headline: the two tokenizers take turns over the whole text, each side's fastest round in CPU
    // seconds, so a change of the machine's load weighs on both alike (the table above runs them apart).
    const DuzudAdeve::JapaneseTokenizer tokenizer(opened());
    const auto tagger = debianTagger();
    if (!tagger) return 1;
    std::size_t sink = 0;
    const auto paired = miravo::bench::alternatingFastest(
        12, [&] { sink += tokenizeAll(tokenizer); },
        [&] { for (const auto& line : lines()) sink += mecabLine(*tagger, line); });
    benchmark::DoNotOptimize(sink);
    std::printf("taking turns: JapaneseTokenizer::tokenize %.1f ms, libmecab %.1f ms (CPU, fastest of 12 rounds); "
                "apart, as in the table: %.2f\n",
                paired.first * 1e3, paired.second * 1e3, ours.perRun() / mecab.perRun());
    std::printf("japanese-lattice: %.2f ratio of JapaneseTokenizer::tokenize to libmecab's tokenizer over 1 MiB "
                "of the sentence table (goal <= 1.0)\n",
                paired.first / paired.second);
    return 0;
}
