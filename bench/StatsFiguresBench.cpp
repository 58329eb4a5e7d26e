// The statistics pane's figures over a large library: every figure, chart and list of the all-time
// window over 1,000 meetings of 800 segments and 400 days of dictation into 30 applications, against
// one plain pass that only sums the durations and words of the same data; and a redraw while the
// pointer moves over the chart, which must come from the kept figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Stats/StatsFigures.h"
#include "LorvanApp/ViewModels/Stats/StatsPaneModel.h"
#include "bench/BenchReport.h"
#include "platform/foundation/VirtualClock.h"

namespace {

using namespace std::chrono_literals;
using LorvanCore::AttributionSource;
using LorvanCore::DictationStats;
using LorvanCore::MeetingTranscript;
using LorvanCore::StoredTranscript;

// A fixed instant in place of the system clock, so every run sees the same days and the same
// windows.
const std::chrono::system_clock::time_point benchNow{std::chrono::sys_days{std::chrono::year{2024} / 4 / 5} + 15h};

// The list meetings holds pointers into stored, so stored must not grow or be moved from once the
// constructor has finished.
struct Library {
    platform::Calendar calendar{"UTC"};
    DictationStats stats;
    std::vector<StoredTranscript> stored;
    LorvanCore::MeetingStats::Meetings meetings;

    Library() {
        // 400 days of 30 applications make 12,000 records, each day's at the same time of day.
        for (int day = 0; day < 400; ++day)
            for (int app = 0; app < 30; ++app) {
                LorvanCore::DictationRecord r;
                r.id = platform::UUID::random();
                r.date = benchNow - std::chrono::hours(24 * day);
                r.targetApp = "Application " + std::to_string(app);
                r.text = "one two three four five six seven";
                r.latencyMs = 1200;
                stats.add(r, calendar);
            }
        const char* apps[] = {"Zoom", "Google Meet", "Microsoft Teams", "Slack", "Webex", ""};
        const char* speakers[] = {"Ana Preview", "Ben", "Speaker 3", "Not yet identified", "Chiara"};
        stored.reserve(1000);
        for (int m = 0; m < 1000; ++m) {
            MeetingTranscript t;
            t.id = "meeting-" + std::to_string(m);
            // Starts lie 9 hours apart, so the oldest is 999 * 9 + 1 = 8,992 hours back, about 375
            // days and thus within the 400 days of dictation.
            t.startedAt = benchNow - std::chrono::hours(9 * m + 1);
            // Lengths run from 1,800 to 3,600 s in steps of 300. The last segment ends at 799 * 2
            // + 1.7 = 1,599.7 s, inside even the shortest meeting.
            t.duration = 1800 + (m % 7) * 300;
            t.app = apps[m % 6];
            t.segments.reserve(800);
            // Adding m shifts the order of speakers from meeting to meeting. Every ninth segment,
            // 89 of the 800, counts as local microphone.
            for (int s = 0; s < 800; ++s)
                t.segments.push_back(
                    {s * 2.0, s * 2.0 + 1.7, "words", speakers[(s + m) % 5],
                     s % 9 == 0 ? AttributionSource::localMicrophone : AttributionSource::voiceSeparation});
            stored.emplace_back(std::move(t), "/bench/m.md", "/bench/m.json");
        }
        // Done only after stored is complete: an earlier pointer could be left dangling if the
        // vector had to reallocate.
        for (const auto& s : stored) meetings.push_back(&s.transcript);
    }
};

Library& library() {
    static Library l;
    return l;
}

void BM_Figures(benchmark::State& state) {
    auto& l = library();
    // Made outside the loop, so preparing the locale's format does not count towards the figures.
    const auto format = LorvanApp::StatsFormat::forLocale("en_US", "UTC");
    for (auto _ : state) {
        auto f = LorvanApp::StatsFigures::compute(l.stats, l.meetings, LorvanApp::StatsWindowRange::allTime,
                                                  "Ana Preview", l.calendar, benchNow, format);
        benchmark::DoNotOptimize(f);
    }
}

// The least any figure needs: every segment, meeting and statistics entry read once and added up.
void BM_PlainPass(benchmark::State& state) {
    auto& l = library();
    for (auto _ : state) {
        double seconds = 0;
        double talk = 0;
        std::int64_t words = 0;
        for (const auto* t : l.meetings) {
            seconds += t->duration;
            for (const auto& s : t->segments) talk += s.end - s.start;
        }
        for (const auto& e : l.stats.entries()) {
            words += e.words;
            seconds += e.seconds;
        }
        // Each sum is handed over separately, since the compiler could otherwise drop the
        // additions behind an unused one.
        benchmark::DoNotOptimize(seconds);
        benchmark::DoNotOptimize(talk);
        benchmark::DoNotOptimize(words);
    }
}

// One redraw of everything the pane binds while the pointer moves from day to day.
void BM_CachedRedraw(benchmark::State& state) {
    auto& l = library();
    // Nothing here moves this clock, so the pane sees the same moment through all redraws.
    platform::VirtualClock clock(benchNow);
    // The first two callbacks spell out a reference as their return type; without it each call
    // would return a copy of the whole statistics or meeting list.
    LorvanApp::StatsPaneModel pane(
        {[&]() -> const DictationStats& { return l.stats; },
         [&]() -> const std::vector<StoredTranscript>& { return l.stored; }, [] { return std::string("Ana Preview"); }},
        clock.absolute(), l.calendar, LorvanApp::StatsFormat::forLocale("en_US", "UTC"));
    (void)pane.dictationTiles();
    // The call above has already made the pane compute its figures, so even the first pass of the
    // loop measures a redraw.
    int day = 0;
    for (auto _ : state) {
        // Cycles through days 0 to 89. The same index is used on leaving, and the counter moves on
        // only afterwards, so each pass enters and leaves one day.
        pane.enterDay(day % 90);
        benchmark::DoNotOptimize(pane.dictationTiles());
        benchmark::DoNotOptimize(pane.dictationBars());
        benchmark::DoNotOptimize(pane.dictationHoverDate());
        benchmark::DoNotOptimize(pane.dictationHoverValue());
        benchmark::DoNotOptimize(pane.dictationApps());
        benchmark::DoNotOptimize(pane.meetingTiles());
        benchmark::DoNotOptimize(pane.meetingBars());
        benchmark::DoNotOptimize(pane.meetingApps());
        pane.leaveDay(day % 90);
        ++day;
    }
    // The one computation allowed is that of the call before the loop. A second means that a
    // pointer move or a getter discarded the kept figures, and the time would no longer be that of
    // a redraw.
    if (pane.computations() != 1) state.SkipWithError("the redraw computed the figures again");
}

// Only the aggregates of the seven repetitions are reported, not each repetition.
BENCHMARK(BM_Figures)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainPass)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CachedRedraw)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    library();  // built before any timing
    const auto seconds = miravo::bench::runAll(argc, argv);
    // A benchmark can be absent, for instance when a filter on the command line excludes it. The
    // program then ends with 1 before the lookups below.
    if (!seconds.contains("BM_Figures") || !seconds.contains("BM_PlainPass") || !seconds.contains("BM_CachedRedraw"))
        return 1;
    // The results are in seconds whatever unit a benchmark displays, hence the factor 1e3 for
    // milliseconds.
    const double figures = seconds.at("BM_Figures");
    const double plain = seconds.at("BM_PlainPass");
    const double redraw = seconds.at("BM_CachedRedraw");
    std::printf("all figures: %.2f ms; plain pass: %.2f ms; cached redraw: %.3f ms (goal < 1 ms)\n", figures * 1e3,
                plain * 1e3, redraw * 1e3);
    // For example, 24 ms for all figures against 15 ms for the plain pass gives 1.60, within the
    // goal.
    std::printf("stats-figures: %.2f ratio to one plain pass over the same data (goal <= 2)\n", figures / plain);
    return 0;
}
