// Load and save of a sync ledger of 10,000 meetings (six objects each, one meeting in ten with an error),
// against nlohmann's generic parse and dump(2) of the same document, both reading and writing the same
// file. The engine saves the ledger after every uploaded object, so one save is what an upload adds.
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchReport.h"
#include "LorvanCore/Sync/SyncLedger.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// The folder is a local static because callers keep a reference to its path, which has to outlive
// the call.
const fs::path& scratch() {
    static const platform::testing::ScratchFolder folder("sync-ledger");
    return folder.path();
}

// Built once and shared. The start time is a constant, not the clock, so every run saves the same
// content.
const LorvanCore::SyncLedger& sampleLedger() {
    static const LorvanCore::SyncLedger ledger = [] {
        LorvanCore::SyncLedger l;
        l.target = "https://objects.example.com|team-meetings|miravo/";
        const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
        for (int i = 0; i < 10'000; ++i) {
            char id[40];
            // The prefix has 24 characters and the number is padded to 12, so an id takes 36 plus
            // the terminator and fits the buffer. Meeting 42 ends in 000000000042; distinct
            // numbers keep the 10,000 map keys distinct.
            std::snprintf(id, sizeof id, "6F9619FF-8B86-D011-B42D-%012d", i);
            LorvanCore::MeetingSyncRecord record;
            // The values change with the meeting: for i = 5 the first string ends in
            // 1700000000005, the number is 7,000,005 and the time is start plus 5 s.
            for (const char* name : {"transcript.json", "transcript.md", "session.json", "audio/remote.m4a",
                                     "audio/local.m4a", "audio/local-transcription.m4a"})
                record.objects[name] = {"wav:12345678:" + std::to_string(1'700'000'000'000LL + i), 7'000'000 + i,
                                        "0123456789abcdef0123456789abcdef", start + std::chrono::seconds(i)};
            // True for 1,000 meetings, and the next condition for 3,334. Meeting 30 meets both,
            // meeting 1 neither.
            if (i % 10 == 0) record.lastError = "The secret key does not match the access key.";
            if (i % 3 == 0) record.removedLocally = {"remote.wav", "local.wav"};
            l.meetings[id] = std::move(record);
        }
        return l;
    }();
    return ledger;
}

// The input of both reading benchmarks, written by the ledger's own save on the first call. They
// write their results under other names, so this file stays the same between iterations.
const fs::path& ledgerFile() {
    static const fs::path file = [] {
        const auto path = scratch() / "ledger.json";
        sampleLedger().save(path);
        return path;
    }();
    return file;
}

void BM_GenericParseAndDump(benchmark::State& state) {
    const auto& source = ledgerFile();
    const auto out = scratch() / "generic.json";
    for (auto _ : state) {
        // Reading and parsing belong to the timed work, as load does on the typed side, and the
        // output goes through an atomic write.
        auto document = nlohmann::json::parse(platform::readFileContents(source).value_or(""));
        platform::writeFileAtomically(out, document.dump(2));
        benchmark::DoNotOptimize(document);
    }
    state.counters["document_bytes"] = static_cast<double>(fs::file_size(source));
}

void BM_LedgerLoadAndSave(benchmark::State& state) {
    const auto& source = ledgerFile();
    const auto out = scratch() / "typed.json";
    // The target the file was saved with, so load is given a matching one.
    const auto target = sampleLedger().target;
    for (auto _ : state) {
        auto ledger = LorvanCore::SyncLedger::load(source, target);
        ledger.save(out);
        benchmark::DoNotOptimize(ledger);
    }
}

void BM_LedgerSave(benchmark::State& state) {
    const auto out = scratch() / "saved.json";
    // In a full run in registration order, the benchmarks above have already built the ledger, so
    // its construction does not fall into this loop.
    for (auto _ : state) sampleLedger().save(out);
}

BENCHMARK(BM_GenericParseAndDump)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_LedgerLoadAndSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_LedgerSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Real time rather than CPU time, so that waiting for the file counts. The values are seconds
    // whatever unit the benchmarks print in: 0.025 becomes 25.0 ms below.
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    const double generic = timings.real.at("BM_GenericParseAndDump");
    const double typed = timings.real.at("BM_LedgerLoadAndSave");
    std::printf("one save of the 10,000-meeting ledger: %.1f ms\n", timings.real.at("BM_LedgerSave") * 1e3);
    std::printf("sync-ledger: %.2f ratio of load+save to a generic parse+dump(2) of the same file (goal <= 1.0)\n",
                typed / generic);
    return 0;
}
