// Long texts through the grammar entry, one line each: in every language 1 MB and 10 MB of the generated
// sentences (a form the grammars read in about one word of four), and in English the licence texts every
// Debian system ships (base-files' /usr/share/common-licenses) said over to the same lengths. Goals: 1 MB/s
// for English prose and 300 kB/s in every language on one core, a 10 MB line within 30 s, its time ten
// times the megabyte's (linear), and its peak resident rise. And SSML with phoneme elements, 1 MB against
// its first 100 kB, which must take ten times as long, not a hundred.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "TnFstSentences.h"
#include "DuzudAdeve/TTS/FrontEnd/SSMLProcessor.h"
#include "textnorm/include/textnorm/textnorm.h"

namespace {

using miravo::bench::statusKilobytes;

struct Corpus {
    const char* name;
    const char* language;
};
// The generated sentences of each language, then English prose.
const Corpus kCorpora[] = {{"en", "en"}, {"de", "de"}, {"es", "es"}, {"fr", "fr"}, {"hi", "hi"},
                           {"ja", "ja"}, {"zh", "zh"}, {"en-prose", "en"}};
constexpr int kCorpusCount = static_cast<int>(std::size(kCorpora));
constexpr std::size_t kMegabyte = std::size_t{1} << 20;
constexpr std::size_t kSizes[] = {kMegabyte, 10 * kMegabyte};

// The licence texts as one line of prose (empty when the folder is missing).
std::string licences() {
    std::string all;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses", error))
        if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            if (!all.empty()) all += ' ';
            all += line;
        }
    }
    return all;
}

// Whole sentences (or whole licence texts) up to `bytes`, joined as the language joins them.
std::string text(const Corpus& corpus, std::size_t bytes) {
    const std::string language = corpus.language;
    const bool spaced = language != "ja" && language != "zh";
    std::string out;
    out.reserve(bytes + 4096);
    if (std::string(corpus.name) == "en-prose") {
        static const std::string prose = licences();
        if (prose.empty()) return out;
        while (out.size() < bytes) out += (out.empty() ? "" : " ") + prose;
        return out;
    }
    const auto& sentences = miravo::bench::tnSentences(language, 50000);
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        if (spaced && !out.empty()) out += ' ';
        out += sentences[i % sentences.size()];
    }
    return out;
}

struct Figures {
    std::size_t bytes = 0;
    double peakRiseMegabytes = 0;
};
std::map<std::string, Figures> figures;

std::string id(int corpus, int size) { return std::to_string(corpus) + "/" + std::to_string(size); }

void BM_Grammar(benchmark::State& state) {
    const Corpus& corpus = kCorpora[state.range(0)];
    const std::string input = text(corpus, kSizes[state.range(1)]);
    if (input.empty()) {
        state.SkipWithError("no text");
        return;
    }
    double rise = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from the present resident set
        const long before = statusKilobytes("VmRSS");
        char* out = nemo_tn_fst(input.c_str(), corpus.language);
        rise = std::max(rise, static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0);
        if (out == nullptr) state.SkipWithError("no result");
        nemo_free_string(out);
    }
    figures[id(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))] = {input.size(), rise};
    state.counters["bytes"] = static_cast<double>(input.size());
    state.counters["peak_rise_MB"] = rise;
}

// Sentences with a pronunciation given for one word in ten.
std::string ssml(std::size_t bytes) {
    const char* const words[] = {"the", "meeting", "moved", "to", "Thursday", "because", "our", "budget", "needs", "more"};
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        if (i % 10 == 9) {
            out += "<phoneme alphabet='ipa' ph='t\xC9\x99\xCB\x88me\xC9\xAAto\xCA\x8A'>tomato</phoneme>";
        } else {
            out += words[i % 10];
        }
        out += i % 20 == 19 ? ". " : " ";
    }
    return out;
}

void BM_SSML(benchmark::State& state) {
    static const std::string small = ssml(kMegabyte / 10), large = ssml(kMegabyte);
    const std::string& input = state.range(0) ? large : small;
    for (auto _ : state) benchmark::DoNotOptimize(DuzudAdeve::SSMLProcessor::process(input));
    state.counters["bytes"] = static_cast<double>(input.size());
}

BENCHMARK(BM_Grammar)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kCorpusCount - 1, 1), {0}})
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Grammar)->ArgsProduct({benchmark::CreateDenseRange(0, kCorpusCount - 1, 1), {1}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SSML)->DenseRange(0, 1)->MinTime(1.0)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The grammars load before anything is timed.
    for (const Corpus& corpus : kCorpora) nemo_free_string(nemo_tn_fst("1", corpus.language));
    const auto seconds = miravo::bench::runAll(argc, argv);
    double slowest = 1e300, english = 0, longest = 0;
    std::string slowestName;
    for (int c = 0; c < kCorpusCount; ++c) {
        const std::string one = "BM_Grammar/" + id(c, 0), ten = "BM_Grammar/" + id(c, 1);
        if (!seconds.count(one) || !seconds.count(ten) || !figures.count(id(c, 0)) || !figures.count(id(c, 1))) continue;
        const Figures& a = figures[id(c, 0)];
        const Figures& b = figures[id(c, 1)];
        const double rate = static_cast<double>(a.bytes) / seconds.at(one) / 1e6;
        const double rateTen = static_cast<double>(b.bytes) / seconds.at(ten) / 1e6;
        const std::string name = kCorpora[c].name;
        const double goal = name.rfind("en", 0) == 0 ? 1.0 : 0.3;
        std::printf("tn-long-text %s: 1 MB at %.2f MB/s (goal >= %.1f: %.2f x), peak rise %.1f MB; 10 MB in %.1f s (goal <= 30 s) at %.2f "
                    "MB/s, %.2f x ten times the 1 MB time (linear: about 1), peak rise %.1f MB\n",
                    name.c_str(), rate, goal, rate / goal, a.peakRiseMegabytes, seconds.at(ten), rateTen,
                    seconds.at(ten) / (10 * seconds.at(one)) * static_cast<double>(a.bytes * 10) / static_cast<double>(b.bytes),
                    b.peakRiseMegabytes);
        if (rate / goal < slowest) {
            slowest = rate / goal;
            slowestName = name;
        }
        if (name == "en-prose") english = rate;
        longest = std::max(longest, seconds.at(ten));
    }
    if (seconds.count("BM_SSML/0") && seconds.count("BM_SSML/1")) {
        const double small = seconds.at("BM_SSML/0"), large = seconds.at("BM_SSML/1");
        std::printf("tn-long-text ssml: 1 MB in %.3f s, %.2f x ten times its first 100 kB (%.3f s) (linear: about 1)\n", large,
                    large / (10 * small), small);
    }
    if (!slowestName.empty())
        std::printf("tn-long-text: %.2f x its goal at the least (%s); English prose %.2f MB/s (goal >= 1); the longest 10 MB line %.1f s (goal <= 30)\n",
                    slowest, slowestName.c_str(), english, longest);
    return 0;
}
