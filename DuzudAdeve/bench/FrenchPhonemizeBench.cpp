// FrenchG2P::phonemize over a French text of 20,000 words its lexicon knows (the fallback is never
// called), against the least a lexicon phonemizer can do: cut the text as the French tokenizer does and
// look every word up once. The phonemizer runs its rule pipeline twice per request. A second line gives
// SpanishG2P::phonemize over 20,000 Spanish words with the empty lexicon, in words per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/FrenchG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/SpanishG2P.h"
#include "DuzudAdeve/src/TTS/FrontEnd/French/FrenchPhonology.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::filesystem::path examples = DUZUDADEVE_EXAMPLES_DIR;
constexpr int wordCount = 20000;

struct Timing {
    double seconds = 0;
    long long runs = 0;
    double perRun() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
Timing french, plain, spanish;

// Sentences of the table whose words the lexicon (or the built-in forms) all know, repeated to 20,000 words.
std::string text(const std::string& table, const std::vector<std::string>& skip) {
    std::vector<std::string> sentences;
    std::ifstream in(examples / "sentences" / table);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.starts_with("#")) continue;
        const std::string input = line.substr(0, line.find('\t'));
        bool keep = true;
        for (const auto& word : skip) keep = keep && input.find(word) == std::string::npos;
        if (keep) sentences.push_back(input);
    }
    std::string out;
    int words = 0;
    for (std::size_t i = 0; words < wordCount; ++i) {
        const auto& sentence = sentences[i % sentences.size()];
        for (const auto& token : DuzudAdeve::FrenchPhonology::tokenize(sentence)) {
            words += token.isWord;
        }
        out += sentence + " ";
    }
    return out;
}

const DuzudAdeve::KokoroAneLexicon& lexicon() {
    static const auto loaded = DuzudAdeve::KokoroAneLexicon::load(examples / "lexicon" / "fr_lexicon_cache.json");
    return loaded;
}

const std::string& frenchText() {
    static const std::string t = text("fr.tsv", {"kiwi", "taxi", "wagon", "boxe"});
    return t;
}

void BM_FrenchG2P(benchmark::State& state) {
    DuzudAdeve::FrenchG2P g2p(lexicon(), [](const std::string& word) -> std::optional<std::string> {
        std::fprintf(stderr, "the fallback was asked for %s\n", word.c_str());
        std::abort();
    });
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(g2p.phonemize(frenchText()));
        french.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++french.runs;
    }
}
BENCHMARK(BM_FrenchG2P)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TokenizeAndLookUp(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        std::size_t found = 0;
        for (const auto& token : DuzudAdeve::FrenchPhonology::tokenize(frenchText())) {
            if (token.isWord) found += lexicon().lookup(token.text).has_value();
        }
        benchmark::DoNotOptimize(found);
        plain.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++plain.runs;
    }
}
BENCHMARK(BM_TokenizeAndLookUp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SpanishG2P(benchmark::State& state) {
    static const std::string t = text("es.tsv", {"ΑΒΓ"});
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(DuzudAdeve::SpanishG2P::phonemize(t, DuzudAdeve::KokoroAneLexicon::empty()));
        spanish.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++spanish.runs;
    }
}
BENCHMARK(BM_SpanishG2P)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("spanish-phonemize: %.0f words per second over %d words with the empty lexicon\n",
                wordCount / spanish.perRun(), wordCount);
    std::printf("french-phonemize: %.2f ratio of FrenchG2P::phonemize to one tokenize-and-look-up pass over %d "
                "lexicon words (goal <= 3)\n",
                french.perRun() / plain.perRun(), wordCount);
    return 0;
}
