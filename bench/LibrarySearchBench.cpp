// One search keystroke in the meeting library over 5,000 stored meetings (search texts of about 8 KB
// each), to the rows and day cards ready in its view model, against the same query as an SQLite FTS5
// query with the trigram tokenizer (substring matching, case folded) over the same texts, returning the
// matching ids.
#include <sqlite3.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace LorvanApp;
constexpr int meetingCount = 5000;
constexpr std::size_t textBytes = 8000;
// Two keystrokes apart: the last letter typed, then taken back.
const char* queries[] = {"warehouse forecas", "warehouse forecast"};
const auto now = std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{2025} / 3 / 12}};

struct Library {
    platform::testing::ScratchFolder scratch{"library-search"};
    platform::UserDefaults defaults{"app.miravo.bench.library", scratch.path() / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanCore::TranscriptStore store{scratch.path() / "Transcripts"};
    platform::VirtualClock clock{now};
    WindowRouter router;
    std::unique_ptr<LibraryViewModel> model;
    sqlite3* db = nullptr;

    Library() {
        std::filesystem::create_directories(store.directory());
        const char* words[] = {"we",     "should", "look",   "at",     "the",    "item",  "again",    "before",
                               "Friday", "then",   "who",    "takes",  "it",     "on",    "customer", "release",
                               "team",   "Müller", "review", "plan",   "sprint", "notes", "deadline", "call",
                               "about",  "next",   "week",   "design", "tests",  "ship",  "Ana",      "Ben"};
        const char* speakers[] = {"Ana", "Ben", "Chris", "Dana"};
        std::mt19937 random(11);
        for (int m = 0; m < meetingCount; ++m) {
            LorvanCore::MeetingTranscript t;
            t.id = "meeting-" + std::to_string(m);
            t.title = "Weekly planning " + std::to_string(m);
            t.startedAt = now - std::chrono::hours(m * 5);
            t.duration = 1800;
            t.summary = "We went through the open items and agreed on next steps.";
            std::size_t bytes = 0;
            double at = 0;
            while (bytes < textBytes) {
                std::string text;
                for (int w = 0; w < 14; ++w) text += std::string(w ? " " : "") + words[random() % std::size(words)];
                // A few meetings speak of the warehouse forecast.
                if (m % 97 == 0 && bytes == 0) text += " the warehouse numbers and the forecast";
                bytes += text.size() + 8;
                t.segments.push_back({at, at + 5, text, speakers[random() % 4]});
                at += 5;
            }
            LorvanCore::TranscriptExporter::write(t, store.directory());
        }
        store.reload();
        LibraryViewModel::Services services;
        services.postToMain = [](std::function<void()> job) { job(); };
        model = std::make_unique<LibraryViewModel>(
            store, settings, router, clock.absolute(), platform::Calendar("Europe/Berlin"),
            LibraryViewModel::Formats::forLocale("en_US", "Europe/Berlin"), std::move(services), true);
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(id UNINDEXED, body, tokenize='trigram case_sensitive 0')",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(id, body) VALUES(?, ?)", -1, &insert, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& s : store.transcripts()) {
            sqlite3_bind_text(insert, 1, s.id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, s.searchIndex.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
        // The store's own index is read in by its first search, timed apart in BM_FirstSearch.
        store.matching(queries[0]);
    }
};

Library& library() {
    static Library built;
    return built;
}

void BM_LibraryKeystroke(benchmark::State& state) {
    auto& l = library();
    int i = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        l.model->setQuery(QString::fromUtf8(queries[i++ % 2]));
        auto* list = l.model->rows();
        rows = l.model->days().size() + static_cast<std::size_t>(list->rowCount());
        // The list then asks the rows of its first screen for their day cards' headings.
        for (int r = 0; r < std::min(list->rowCount(), 12); ++r)
            benchmark::DoNotOptimize(list->data(list->index(r), LibraryRowModel::dayRole));
        benchmark::DoNotOptimize(rows);
    }
    state.counters["listed"] = static_cast<double>(l.model->listedCount());
}

void BM_TrigramQuery(benchmark::State& state) {
    auto& l = library();
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(l.db, "SELECT id FROM t WHERE t MATCH ?", -1, &query, nullptr);
    int i = 0;
    std::vector<std::string> ids;
    for (auto _ : state) {
        ids.clear();
        // Each word as a quoted substring, all of them required.
        std::string match;
        std::string words = queries[i++ % 2];
        for (std::size_t from = 0; from < words.size();) {
            auto space = words.find(' ', from);
            if (space == std::string::npos) space = words.size();
            match += (match.empty() ? "\"" : " AND \"") + words.substr(from, space - from) + "\"";
            from = space + 1;
        }
        sqlite3_bind_text(query, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(query) == SQLITE_ROW)
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        sqlite3_reset(query);
        benchmark::DoNotOptimize(ids.data());
    }
    sqlite3_finalize(query);
    state.counters["listed"] = static_cast<double>(ids.size());
}

// The library reloads whenever a file in its folder changes: every record read again, with the rows
// of the query typed last rebuilt.
void BM_Reload(benchmark::State& state) {
    auto& l = library();
    for (auto _ : state) l.store.reload();
}

// The first search over a freshly read folder, as after starting the application.
void BM_FirstSearch(benchmark::State& state) {
    auto& l = library();
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<LorvanCore::TranscriptStore>(l.store.directory());
        fresh->reload();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->matching(queries[0]));
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}

// What the store holds beyond the meetings once it has been searched.
double searchMegabytes() {
    auto& l = library();
    LorvanCore::TranscriptStore fresh(l.store.directory());
    fresh.reload();
    malloc_trim(0);
    const auto before = mallinfo2().uordblks;
    benchmark::DoNotOptimize(fresh.matching(queries[0]));
    malloc_trim(0);
    return static_cast<double>(mallinfo2().uordblks - before) / (1 << 20);
}

BENCHMARK(BM_Reload)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_FirstSearch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_LibraryKeystroke)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_TrigramQuery)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    library();  // the stored meetings and the index are made before anything is timed
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double keystroke = seconds.at("BM_LibraryKeystroke");
    const double trigram = seconds.at("BM_TrigramQuery");
    std::printf("one library keystroke: %.2f ms (a frame at 60 Hz is 16.7 ms); FTS5 trigram query: %.2f ms\n",
                keystroke * 1e3, trigram * 1e3);
    std::printf("reload of %d meetings: %.1f ms; first search after starting: %.1f ms; search memory: %.1f MB\n",
                meetingCount, seconds.at("BM_Reload") * 1e3, seconds.at("BM_FirstSearch") * 1e3, searchMegabytes());
    std::printf("library-search: %.2f ratio to an SQLite FTS5 trigram query (goal <= 1.5)\n", keystroke / trigram);
    return 0;
}
