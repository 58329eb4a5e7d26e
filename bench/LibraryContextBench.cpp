// Building the context of a library question over 300 meetings of about 60,000 characters each,
// against grep -F -c of the same terms over the same plain texts (one process over all 300 files).
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "LorvanCore/Questions/MeetingLibraryContext.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/testing/ScratchFolder.h"

// Builds one shared set of synthetic meetings, held both as transcripts in memory and as
// plain-text files, and times two ways of searching it. The context benchmark passes the
// transcripts to the builder in this process, while the grep benchmark starts a process over the
// files. Both time themselves by hand with the steady clock. The main function makes the library
// first, runs both, then prints the ratio of their figures.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace LorvanCore;

constexpr int meetingCount = 300;
constexpr std::size_t meetingCharacters = 60'000;
constexpr int limit = 24'000;
const std::string question = "What did we decide about the budget forecast for the warehouse?";
// Picked by hand from the question above: the builder gets the question, grep gets these words, so
// a change to one needs the same change to the other.
const std::vector<std::string> terms = {"decide", "budget", "forecast", "warehouse"};
// A fixed instant, midnight UTC on 12 March 2025, so the meetings' dates don't shift with the day
// of the run.
const auto now = std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{2025} / 3 / 12}};

// Entry m and file m are the same meeting, since one pass of the loop appends to both.
struct Library {
    std::vector<MeetingLibraryContext::Entry> entries;
    fs::path folder;  // the plain texts
    std::vector<std::string> files;
};

// Ordinary talk, with the question's words in a few meetings only, so that most of the library is
// searched to its end without a hit, as with a real question.
const Library& library() {
    static const platform::testing::ScratchFolder scratch("library-context");
    static const Library built = [] {
        Library lib;
        lib.folder = scratch.path();
        const char* words[] = {"we",     "should", "look",   "at",     "the",    "item",  "again",    "before",
                               "Friday", "then",   "who",    "takes",  "it",     "on",    "customer", "release",
                               "team",   "Müller", "review", "plan",   "sprint", "notes", "deadline", "call",
                               "about",  "next",   "week",   "design", "tests",  "ship",  "Ana",      "Ben"};
        const char* speakers[] = {"Ana", "Ben", "Chris", "Dana"};
        // The fixed seed gives the same texts on every run, so figures from different runs compare
        // like with like.
        std::mt19937 random(7);
        for (int m = 0; m < meetingCount; ++m) {
            MeetingTranscript t;
            t.id = "meeting-" + std::to_string(m);
            t.title = "Weekly planning " + std::to_string(m);
            t.startedAt = now - std::chrono::hours(m * 7);
            t.participants = {"Ana", "Ben", "Chris", "Dana"};
            if (m % 3 == 0) t.summary = "## Decisions\n- The release moves to Friday.\n- Ana owns the tests.";
            std::size_t characters = 0;
            double at = 0;
            // Counts bytes of said text, so "ü" counts as two. The sentence that crosses the limit
            // is kept whole, so a meeting ends slightly over 60,000.
            while (characters < meetingCharacters) {
                std::string text;
                for (int w = 0; w < 16; ++w) text += std::string(w ? " " : "") + words[random() % std::size(words)];
                // True for meetings 7, 57, 107, 157, 207 and 257, in about one sentence of 40. At
                // roughly 90 bytes a sentence that is some 17 mentions in each. "decide" is in
                // none of the sentences.
                if (m % 50 == 7 && random() % 40 == 0) text += " and the budget forecast for the warehouse";
                text += ".";
                characters += text.size();
                t.segments.push_back({at, at + 6, text, speakers[random() % 4], AttributionSource::voiceSeparation});
                at += 6.5;
            }
            t.duration = at;
            const fs::path file = lib.folder / (t.id.value() + ".txt");
            // The temporary stream closes at the end of this statement, so the text is written out
            // before grep opens the file.
            std::ofstream(file) << TranscriptExporter::plainText(t);
            lib.files.push_back(file.string());
            // Braces evaluate left to right, so the id is read before t is given up. Nothing may
            // use t after this line.
            lib.entries.push_back({t.id.value(), std::move(t)});
        }
        return lib;
    }();
    return built;
}

void BM_BuildContext(benchmark::State& state) {
    const auto& lib = library();
    const platform::Calendar calendar("UTC");
    for (auto _ : state) {
        const auto start = Clock::now();
        auto built = MeetingLibraryContext::build(question, lib.entries, limit, now, calendar);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Checked after the time is taken. A context without sources would mean the search found
        // nothing, and its time would be worthless.
        if (built.sourceIDs.empty()) std::abort();
        benchmark::DoNotOptimize(built);
    }
}

void BM_GrepTerms(benchmark::State& state) {
    const auto& lib = library();
    std::vector<std::string> arguments{"grep", "-F", "-c"};
    for (const auto& term : terms) arguments.insert(arguments.end(), {"-e", term});
    arguments.insert(arguments.end(), lib.files.begin(), lib.files.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must not grow or change from here
    // on.
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        const auto start = Clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), environ) != 0) std::abort();
        int status = 0;
        waitpid(pid, &status, 0);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // grep ends with 0 for a match, 1 for none and 2 or more for an error, so only a failed
        // run aborts.
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(BM_GrepTerms)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildContext)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    library();
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    const double reference = timings.real.at("BM_GrepTerms");
    const double build = timings.real.at("BM_BuildContext");
    std::printf("300 meetings of 60,000 characters: context %.1f ms, grep -F -c %.1f ms\n", build * 1e3,
                reference * 1e3);
    // Below 1 the context is built faster than grep runs: 30 ms against 15 ms would print 2.00.
    // The goal is only printed, and the exit status stays 0 when it is missed.
    std::printf("library-context: %.2f ratio to grep -F -c of the same terms, %.1f ms (goal <= 3)\n", build / reference,
                build * 1e3);
    return 0;
}
