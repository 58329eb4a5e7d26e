// The clean-up of one model reply of 20 KB (wrapping removed, then every layout rule), against one
// pass of a single compiled ICU regular expression over the same text.
#include <cstdio>
#include <string>

#include "BenchReport.h"
#include "platform/foundation/Regex.h"
#include "polish/Chrome/ModelChrome.h"

namespace {

// A long German letter as a model might return it: fenced, labelled, with long paragraphs, a list
// counted in words, amounts in words and trailing blanks, so that every rule has work to do.
const std::string& reply() {
    static const std::string text = [] {
        std::string body = "```markdown\n**email**\n\nHallo Kelvar,\nIch wollte dir kurz den Stand schicken.   \n";
        const std::string paragraph =
            "Der Kunde hat gestern angerufen. Er ist mit der ersten Version zufrieden. Er wünscht sich aber einen "
            "Export nach Excel. Außerdem soll das Logo größer werden. Das Budget von 3.500 Euro ist bis Ende des "
            "Jahres freigegeben. Für das nächste Quartal müssen wir neu verhandeln. Der Einkauf meldet sich dazu im "
            "Januar. Bis dahin schicken wir eine grobe Schätzung von 20 USD pro Lizenz.\n\n";
        const std::string list =
            "- first, send the invoice\n- and second: review the contract\n- thirdly finish the "
            "slides  \n\n";
        while (body.size() < 20'000) body += (body.size() / paragraph.size()) % 3 == 2 ? list : paragraph;
        body += "Viele Grüße,\nOlvard.\n```";
        return body;
    }();
    return text;
}

void BM_RegexPass(benchmark::State& state) {
    static const platform::Regex sentenceEnd("(?<=(?:\\p{L}{2}|[€%)\"“”»])[.!?])\\s+(?=[\\p{Lu}„\"])");
    for (auto _ : state) benchmark::DoNotOptimize(sentenceEnd.replaceAll(reply(), "\n"));
}

void BM_Strip(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LorvanPolish::ModelChrome::strip(reply()));
    state.counters["reply_bytes"] = static_cast<double>(reply().size());
}

BENCHMARK(BM_RegexPass)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Strip)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double reference = seconds.at("BM_RegexPass");
    const double strip = seconds.at("BM_Strip");
    std::printf("strip of a %zu-byte reply: %.3f ms; one regex pass over it: %.3f ms\n", reply().size(), strip * 1e3,
                reference * 1e3);
    std::printf("polish-cleanup: %.2f ratio to one ICU regex pass over the 20 KB reply (goal <= 20)\n",
                strip / reference);
    return 0;
}
