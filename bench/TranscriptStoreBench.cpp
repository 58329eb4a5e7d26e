// The transcript store's first reload over 300 meetings of about 800 segments each, their Markdown
// twins current, against reading the same JSON records and parsing them with nothing else done; and
// a reload with nothing changed since the last one, as the library makes when its window appears.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/foundation/JsonLibrary.h"

#include "BenchReport.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace LorvanCore;

constexpr int meetingCount = 300;
constexpr int segmentCount = 800;

// The records are written on the first call, and later calls return the same folder. The scratch
// folder is a static as well, declared first because the initialiser below writes into it.
const fs::path& transcripts() {
    static const platform::testing::ScratchFolder scratch("transcript-store");
    static const fs::path folder = [] {
        const fs::path& root = scratch.path();
        const auto start = std::chrono::system_clock::now();
        const char* speakers[] = {"Host", "Speaker 1", "Speaker 2", "Speaker 3"};
        for (int m = 0; m < meetingCount; ++m) {
            MeetingTranscript t;
            t.id = "meeting-" + std::to_string(m);
            t.title = "Weekly planning " + std::to_string(m);
            // Each meeting starts an hour before the previous one in the loop, so meeting-0 is the
            // newest and no two share a start time.
            t.startedAt = std::chrono::floor<std::chrono::seconds>(start - std::chrono::hours(m));
            // 800 segments of 4.5 seconds make 3,600 seconds, exactly one hour.
            t.duration = segmentCount * 4.5;
            t.participants = {"Host", "Speaker 1", "Speaker 2", "Speaker 3"};
            for (int i = 0; i < segmentCount; ++i) {
                // A segment lasts 4.25 seconds and leaves a gap of 0.25 before the next. The last
                // one runs from 3,595.5 to 3,599.75, inside the meeting's duration.
                const double s = i * 4.5;
                // The speaker changes every three segments: 0 to 2 are Host, 3 to 5 Speaker 1, and
                // segment 12 returns to Host.
                t.segments.push_back({s, s + 4.25,
                                      "We should look at item " + std::to_string(i) +
                                          " again before Friday, and then decide who takes it on.",
                                      speakers[(i / 3) % 4], AttributionSource::voiceSeparation});
            }
            t.summary = "- Decisions were taken.\n- Items were assigned.";
            TranscriptExporter::write(t, root);
        }
        return root;
    }();
    return folder;
}

// A file that can't be opened yields an empty string, which the JSON parser then rejects with an
// exception.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every iteration makes a new store, so each reload timed is a first one. Constructing and
// destroying the store fall outside the measured interval.
void BM_Reload(benchmark::State& state) {
    for (auto _ : state) {
        TranscriptStore store(transcripts());
        const auto start = Clock::now();
        store.reload();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Checked after the clock has been read, so it adds nothing to the time; a reload that
        // fails or misses a meeting ends the program instead of giving a figure.
        if (store.transcripts().size() != meetingCount || store.loadError()) std::abort();
    }
}

void BM_ReloadUnchanged(benchmark::State& state) {
    // One store serves all iterations, and its first reload is left untimed, so each measured
    // reload follows another over the same files.
    TranscriptStore store(transcripts());
    store.reload();
    for (auto _ : state) {
        const auto start = Clock::now();
        store.reload();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (store.transcripts().size() != meetingCount || store.loadError()) std::abort();
    }
}

// Listing the folder, reading and parsing are all inside the measured interval. Files with other
// extensions are passed over, so the Markdown twins are not read.
void BM_ReadAndParseJSON(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        std::size_t segments = 0;
        for (const auto& entry : fs::directory_iterator(transcripts())) {
            if (entry.path().extension() != ".json") continue;
            segments += nlohmann::json::parse(readFile(entry.path()))["segments"].size();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The total must be 300 times 800, or 240,000 segments, which shows that every record was
        // found and parsed whole.
        if (segments != std::size_t(meetingCount) * segmentCount) std::abort();
    }
}

// The times given to SetIterationTime count only because of UseManualTime. The iteration count is
// fixed at two, so the library does not search for one.
BENCHMARK(BM_ReadAndParseJSON)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reload)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadUnchanged)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Writes the records before any benchmark runs; otherwise the first one to ask for the folder
    // would do it.
    transcripts();
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    // Google Benchmark reports manual times as real time, so the figures are taken from there and
    // not from CPU time.
    const double reference = timings.real.at("BM_ReadAndParseJSON");
    const double reload = timings.real.at("BM_Reload");
    std::printf("300 transcripts of 800 segments: reload %.1f ms, read and parse JSON %.1f ms, reload with "
                "nothing changed %.1f ms\n",
                reload * 1e3, reference * 1e3, timings.real.at("BM_ReloadUnchanged") * 1e3);
    std::printf("transcript-store: %.2f ratio to reading and parsing the JSON records, %.1f ms (goal <= 2.5)\n",
                reload / reference, reload * 1e3);
    return 0;
}
