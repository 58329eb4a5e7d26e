// The notes writer's own work on a 3-hour transcript of about 200,000 characters (chunking, prompt
// building, the parallel pass and merging) with a model that answers at once, against one ICU grapheme
// pass over the transcript.
#include <cstdio>
#include <random>
#include <string>

#include "BenchReport.h"
#include "LorvanCore/Prompts/MeetingNotesWriter.h"
#include "platform/foundation/Text.h"

namespace {

using namespace LorvanCore;

const std::string& transcript() {
    static const std::string text = [] {
        // The fixed seed repeats the same text from run to run, which keeps the figures
        // comparable.
        std::mt19937 random(3);
        const std::vector<std::string> words{
            "budget", "quarter", "release",  "customer", "meeting", "schedule", "numbers", "design", "review", "we",
            "the",    "and",     "planning", "Woche",    "Zahlen",  "über",     "größer",  "okay",   "so",     "next"};
        std::string out;
        // The size is in bytes and is checked between lines, so the text ends with a whole line
        // slightly past the limit.
        for (int line = 0; out.size() < 200'000; ++line) {
            const int seconds = line * 6;
            out += "[" + std::to_string(seconds / 3600) + ":" + std::to_string(10 + seconds / 60 % 50) + ":" +
                   std::to_string(10 + seconds % 50) + "] Speaker " + std::to_string(line % 6) + ": ";
            // Multi-byte characters here and in the word list make the grapheme count smaller than
            // the byte count.
            if (line % 20 == 0) out += "\xF0\x9F\x91\x8D ";
            const int n = std::uniform_int_distribution(3, 30)(random);
            for (int w = 0; w < n; ++w)
                out += words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)] +
                       (w + 1 < n ? " " : ".\n");
        }
        return out;
    }();
    return text;
}

class InstantModel final : public MeetingTextModel {
public:
    // Ignores the prompt and the stop token and keeps no state, so parallel requests cannot
    // disturb each other. Identical replies give the merge the same headings and items from each
    // part.
    std::string complete(const std::string&, const std::string& input, std::stop_token) override {
        benchmark::DoNotOptimize(input.data());
        return "## Decisions\n- Ship the release next week.\n## Action items\n- Ana: send the numbers.\n";
    }
};

std::string write() {
    const MeetingNotesWriter::Endpoint notes{"notes", true, [] { return std::make_shared<InstantModel>(); }};
    const MeetingNotesWriter::Endpoint text{"text", true, [] { return std::make_shared<InstantModel>(); }};
    const Vocabulary vocabulary{{{platform::UUID(), "miravo", "Miravo"}}};
    return MeetingNotesWriter::write(transcript(), TranscriptionLanguage::english, std::chrono::system_clock::now(),
                                     "Write the notes.", vocabulary, notes, text, 120, {},
                                     {[](std::string_view) {}, &platform::TimerService::system()});
}

void BM_GraphemePass(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::text::graphemeCount(transcript()));
}

void BM_NotesWriter(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(write());
}

BENCHMARK(BM_GraphemePass)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_NotesWriter)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Counting here also builds the transcript before the benchmarks start, so no timed pass pays
    // for it.
    std::printf("%zu characters of transcript\n", platform::text::graphemeCount(transcript()));
    // CPU time of the whole process: the partial requests run on threads of their own. Wall time on a
    // busy machine mostly measures the wait for a free core.
    const auto seconds = miravo::bench::runAll(argc, argv);
    // With 30 ms for the notes and 5 ms for the grapheme pass this prints 6.0x.
    std::printf(
        "notes-writer: %.1fx one ICU grapheme pass, a 3-hour transcript of about 200,000 characters through "
        "chunking, prompts and merging with an instant model (goal <= 10x)\n",
        seconds.at("BM_NotesWriter") / seconds.at("BM_GraphemePass"));
    return 0;
}
