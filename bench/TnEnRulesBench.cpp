// 20,000 spans of one to three tokens cut from generated sentences (seven in ten plain words, the rest
// written forms the English rules read), each offered to the seventeen rules in span order until one
// answers, against a plain pass that trims and copies each span.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "textnorm/testing/WrittenForms.h"

namespace {

// The list is built on the first call and kept in a function-local static, so both benchmarks walk
// the very same spans.
const std::vector<std::string>& spans() {
    static const std::vector<std::string> list = [] {
        const std::vector<std::string> words = {
            "the", "meeting", "moved", "to", "Thursday", "because", "our", "budget", "review", "needs", "more",
            "time", "and", "everyone", "agreed", "with", "that", "plan", "after", "lunch", "we", "will", "send",
            "notes", "about", "shipping", "costs", "from", "last", "quarter", "please", "call", "me", "tomorrow"};
        const std::vector<std::string> forms = {
            "Dr.", "U.S.A.", "2+2=4", "Chapter IV", "$5.50", "£2.5m", "$20/hr", "5 km", "25°C", "10x20 m2",
            "123 N 5th Ave", "25/12/2024", "January 5", "1980s", "10:30 pm", "5pm", "3/4", "2 1/2",
            "john.smith@example.com", "https://example.com/docs", "192.168.0.1", "1990-1995", "5-10",
            "(555) 123-4567", "555-1234", "21st", "3.14", "1.5 million", "1,234", "42", "B-52", "X100", "R&D",
            "#1", "abc123"};
        // The seed is fixed and the draws use plain remainders instead of a library distribution,
        // so the same spans come out on every run.
        std::mt19937 rng(20261214);
        std::vector<std::string> sentence;
        // The first draw chooses the list (0 to 6 a plain word, 7 to 9 a written form) and the
        // second the entry in it. An entry counts as one token even when it holds spaces, as "123
        // N 5th Ave" does.
        for (int i = 0; i < 40000; ++i)
            sentence.push_back(rng() % 10 < 7 ? words[rng() % words.size()] : forms[rng() % forms.size()]);
        std::vector<std::string> out;
        // Each span starts one token after the previous one, so neighbours overlap. The last start
        // is 19,999 and the furthest token read is 20,001, so the remainder below comes into play
        // only if the sizes change.
        for (std::size_t i = 0; out.size() < 20000; ++i) {
            const std::size_t length = 1 + rng() % 3;
            std::string span;
            for (std::size_t k = 0; k < length; ++k) {
                if (k > 0) span += ' ';
                span += sentence[(i + k) % sentence.size()];
            }
            out.push_back(std::move(span));
        }
        return out;
    }();
    return list;
}

void BM_TrimAndCopy(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& span : spans()) benchmark::DoNotOptimize(std::string(textnorm::testing::trim(span)));
}

void BM_Rules(benchmark::State& state) {
    std::size_t read = 0;
    for (auto _ : state) {
        // Starting again from zero on each pass makes the counter the number of spans answered in
        // one pass, whatever number of iterations the library picks.
        read = 0;
        for (const std::string& span : spans()) {
            auto reading = textnorm::testing::readSpan(textnorm::testing::trim(span));
            read += reading.has_value();
            benchmark::DoNotOptimize(reading);
        }
    }
    state.counters["read"] = static_cast<double>(read);
}

BENCHMARK(BM_TrimAndCopy)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Rules)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = miravo::bench::runAll(argc, argv);
    // These keys are the names of the benchmark functions registered above, so renaming one means
    // changing its key too.
    const double reference = seconds.at("BM_TrimAndCopy");
    const double rules = seconds.at("BM_Rules");
    std::printf("20,000 spans through the rules: %.3f ms; trimmed and copied: %.3f ms\n", rules * 1e3,
                reference * 1e3);
    std::printf("tn-en-rules: %.1f ratio to trimming and copying the spans (goal <= 50)\n", rules / reference);
    return 0;
}
