// A megabyte of prose through the grammar entry in English, Chinese and German, against its own first
// 10 kB: time a hundred times that of the first 10 kB at most 1.2 times over (linear) and a peak resident
// rise of at most 64 MB (bounded, whatever the length). And SSML with phoneme elements, 1 MB against its
// first 100 kB, which must take ten times as long, not a hundred.
#include <cstdio>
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

const char* const kLanguages[] = {"en", "zh", "de"};
constexpr std::size_t kWhole = std::size_t{1} << 20;
constexpr std::size_t kFirst = 10 << 10;

// Whole sentences of the generated corpus up to `bytes`.
std::string prose(const std::string& language, std::size_t bytes) {
    const bool spaced = language != "ja" && language != "zh";
    const auto& sentences = miravo::bench::tnSentences(language, 12000);
    std::string text;
    for (const auto& s : sentences) {
        if (text.size() >= bytes) break;
        if (spaced && !text.empty()) text += ' ';
        text += s;
    }
    return text;
}

const std::string& text(const std::string& language, std::size_t bytes) {
    static std::map<std::pair<std::string, std::size_t>, std::string> cache;
    auto& t = cache[{language, bytes}];
    if (t.empty()) t = prose(language, bytes);
    return t;
}

std::map<std::string, double> peakRiseMegabytes;

void BM_Grammar(benchmark::State& state) {
    const std::string language = kLanguages[state.range(0)];
    const std::string& input = text(language, state.range(1) ? kWhole : kFirst);
    double rise = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from the present resident set
        const long before = statusKilobytes("VmRSS");
        char* out = nemo_tn_fst(input.c_str(), language.c_str());
        rise = std::max(rise, static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0);
        if (out == nullptr) state.SkipWithError("no result");
        nemo_free_string(out);
    }
    peakRiseMegabytes[language + (state.range(1) ? "/1MB" : "/10kB")] = rise;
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
    static const std::string small = ssml(kWhole / 10), large = ssml(kWhole);
    const std::string& input = state.range(0) ? large : small;
    for (auto _ : state) benchmark::DoNotOptimize(DuzudAdeve::SSMLProcessor::process(input));
    state.counters["bytes"] = static_cast<double>(input.size());
}

BENCHMARK(BM_Grammar)->ArgsProduct({{0, 1, 2}, {0}})->MinTime(1.0)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grammar)->ArgsProduct({{0, 1, 2}, {1}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SSML)->DenseRange(0, 1)->MinTime(1.0)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The grammars load before anything is timed.
    for (const char* language : kLanguages) nemo_free_string(nemo_tn_fst("1", language));
    const auto seconds = miravo::bench::runAll(argc, argv);
    for (int i = 0; i < 3; ++i) {
        const std::string id = std::to_string(i);
        if (!seconds.count("BM_Grammar/" + id + "/0") || !seconds.count("BM_Grammar/" + id + "/1")) continue;
        const std::string language = kLanguages[i];
        const double first = seconds.at("BM_Grammar/" + id + "/0"), whole = seconds.at("BM_Grammar/" + id + "/1");
        std::printf("tn-long-text %s: %zu bytes in %.1f s, %.2f x a hundred times its first %zu bytes (%.3f s) (goal <= 1.2); "
                    "peak rise %.1f MB (goal <= 64)\n",
                    language.c_str(), text(language, kWhole).size(), whole, whole / (100 * first), text(language, kFirst).size(),
                    first, peakRiseMegabytes[language + "/1MB"]);
    }
    if (seconds.count("BM_SSML/0") && seconds.count("BM_SSML/1")) {
        const double small = seconds.at("BM_SSML/0"), large = seconds.at("BM_SSML/1");
        std::printf("tn-long-text ssml: 1 MB in %.3f s, %.2f x ten times its first 100 kB (%.3f s) (linear: about 1)\n", large,
                    large / (10 * small), small);
    }
    return 0;
}
