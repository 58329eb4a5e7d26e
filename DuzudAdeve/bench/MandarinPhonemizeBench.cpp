// MandarinG2P::phonemize without the polyphone model, a sentence at a time, over 200,000 characters of the
// Mandarin sentence table (numbers included), with Debian's go-pinyin readings, the committed word list and jieba's HMM tables,
// against the least a dictionary reader does: at each position the longest phrase, else the character's
// first reading, appended. The reference splits the text by its scalars, which are its characters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MandarinG2P.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::filesystem::path examples = DUZUDADEVE_EXAMPLES_DIR;
constexpr std::size_t characterCount = 200000;

// The table's sentences repeated up to the character count, one string a sentence: what a reader hands over.
const std::vector<std::string>& sentences() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> table;
        std::ifstream in(examples / "sentences" / "zh.tsv");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line.starts_with("#")) continue;
            const auto input = line.substr(0, line.find('\t'));
            if (DuzudAdeve::MandarinG2P::looksLikeHanzi(input)) table.push_back(input);
        }
        std::vector<std::string> out;
        std::size_t count = 0;
        for (std::size_t i = 0; count < characterCount; ++i) {
            out.push_back(table[i % table.size()]);
            count += platform::text::graphemeCount(out.back());
        }
        return out;
    }();
    return all;
}

const std::string& text() {
    static const std::string t = [] {
        std::string out;
        for (const auto& sentence : sentences()) out += sentence;
        return out;
    }();
    return t;
}

const DuzudAdeve::MandarinPinyinDict& dict() {
    static const std::filesystem::path tables = MANDARIN_TABLES;
    static const auto loaded =
        DuzudAdeve::MandarinPinyinDict::load(tables / "pinyin_single.bin", tables / "pinyin_phrases.bin");
    return loaded;
}

const DuzudAdeve::MandarinG2P& g2p() {
    static const DuzudAdeve::MandarinG2P instance(
        dict(), DuzudAdeve::MandarinJiebaHmm(DuzudAdeve::MandarinJiebaHmmTables::load(MANDARIN_TABLES)), nullptr);
    return instance;
}

// The reference: at each position the longest phrase, else the character's first reading, appended.
std::string longestPhraseThenFirstReading(std::string_view all, const DuzudAdeve::MandarinPinyinDict& d) {
    // Every character of this text is one scalar (checked once in main), so its characters are its UTF-8
    // sequences: the split a reader of such text needs, without the grapheme rules and a string per character.
    std::vector<std::size_t> offsets{0};
    offsets.reserve(all.size() / 3 + 2);
    for (std::size_t at = 0; at < all.size();) {
        const auto lead = static_cast<unsigned char>(all[at]);
        at += lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        offsets.push_back(at);
    }
    const std::size_t n = offsets.size() - 1;
    std::string out;
    for (std::size_t i = 0; i < n;) {
        bool found = false;
        for (std::size_t length = std::min(n - i, d.maxPhraseCharCount()); length >= 2 && !found; --length) {
            const auto phrase = d.phrases().find(all.substr(offsets[i], offsets[i + length] - offsets[i]));
            if (phrase == d.phrases().end()) continue;
            for (const auto& reading : phrase->second) out += reading;
            i += length;
            found = true;
        }
        if (found) continue;
        const auto single = d.singles().find(platform::text::firstScalar(all.substr(offsets[i], offsets[i + 1] - offsets[i])));
        if (single != d.singles().end() && !single->second.empty()) out += single->second.front();
        ++i;
    }
    return out;
}

void BM_MandarinG2P(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g2p().phonemize(text()));
}
BENCHMARK(BM_MandarinG2P)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LongestPhraseThenFirstReading(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(longestPhraseThenFirstReading(text(), dict()));
}
BENCHMARK(BM_LongestPhraseThenFirstReading)->Unit(benchmark::kMillisecond)->MinTime(1.0);

template <class Work>
double seconds(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::text::graphemeCount(text()) != platform::text::scalars(text()).size()) {
        std::fprintf(stderr, "mandarin-phonemize: the text has characters of several scalars; the reference splits by scalar\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The headline: the two sides take turns, so a change in the machine's load between them weighs on both
    // alike; each side's fastest round is its figure. The front end phonemizes a sentence at a time, so its
    // cost per call counts; the reference reads the same text in one pass.
    double g2pBest = 1e300, plainBest = 1e300, wholeBest = 1e300;
    benchmark::DoNotOptimize(g2p().phonemize(text()));  // tables and patterns built on first use
    for (int round = 0; round < 20; ++round) {
        g2pBest = std::min(g2pBest, seconds([] {
                               for (const auto& sentence : sentences()) benchmark::DoNotOptimize(g2p().phonemize(sentence));
                           }));
        plainBest = std::min(plainBest, seconds([] { benchmark::DoNotOptimize(longestPhraseThenFirstReading(text(), dict())); }));
        wholeBest = std::min(wholeBest, seconds([] { benchmark::DoNotOptimize(g2p().phonemize(text())); }));
    }
    std::printf("MandarinG2P::phonemize a sentence at a time %.1f ms (%.1f us a sentence over %zu), in one call "
                "%.1f ms (ratio %.2f, no goal); longest-phrase-then-first-reading pass %.1f ms\n",
                g2pBest * 1e3, g2pBest * 1e6 / static_cast<double>(sentences().size()), sentences().size(),
                wholeBest * 1e3, wholeBest / plainBest, plainBest * 1e3);
    std::printf("mandarin-phonemize: %.2f ratio of MandarinG2P::phonemize a sentence at a time to a "
                "longest-phrase-then-first-reading pass over %zu characters (goal <= 20)\n",
                g2pBest / plainBest, characterCount);
    return 0;
}
