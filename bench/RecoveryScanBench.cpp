// The launch scan over 500 meeting folders, 10 of them interrupted (each scan marks those ten, and
// they are set back before the next), against opening each folder's database with SQLite alone and
// reading its status.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchReport.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Recordings/MeetingRecovery.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace LorvanCore;

constexpr int meetingCount = 500;
constexpr int interruptedEvery = 50;

const fs::path& recordings() {
    static const platform::testing::ScratchFolder scratch("recovery-scan");
    static const fs::path folder = [] {
        const fs::path& root = scratch.path();
        const auto start = std::chrono::system_clock::now();
        for (int i = 0; i < meetingCount; ++i) {
            const auto id = "meeting-" + std::to_string(1000 + i);
            MeetingDatabase db(root / id, id);
            db.createMeeting("Meeting " + std::to_string(i), start - std::chrono::hours(i), "Me");
            db.enqueue(JobKind::transcription, "s", "s");
            const bool interrupted = i % interruptedEvery == 0;
            if (!interrupted) db.setStatus(MeetingStatus::complete, start);
            RecordingSession{"Meeting " + std::to_string(i), start - std::chrono::hours(i), 0, 0, MeetingMode::online}
                .save(root / id);
        }
        return root;
    }();
    return folder;
}

void setInterruptedBackToRecording() {
    for (int i = 0; i < meetingCount; i += interruptedEvery) {
        const auto id = "meeting-" + std::to_string(1000 + i);
        MeetingDatabase(recordings() / id, id).setStatus(MeetingStatus::recording, std::nullopt);
    }
}

void BM_Scan(benchmark::State& state) {
    for (auto _ : state) {
        setInterruptedBackToRecording();
        const auto start = Clock::now();
        const auto found =
            MeetingRecovery::scan(recordings(), [](const fs::path&) -> std::optional<double> { return 60.0; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (found.size() != meetingCount / interruptedEvery) std::abort();
    }
}

void BM_OpenAndReadStatus(benchmark::State& state) {
    setInterruptedBackToRecording();
    for (auto _ : state) {
        const auto start = Clock::now();
        int interrupted = 0;
        for (const auto& entry : fs::directory_iterator(recordings())) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2((entry.path() / "meeting.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
                SQLITE_OK)
                std::abort();
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT status FROM meetings WHERE id = ?", -1, &stmt, nullptr);
            const auto id = entry.path().filename().string();
            sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW &&
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "recording")
                ++interrupted;
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (interrupted != meetingCount / interruptedEvery) std::abort();
    }
}

BENCHMARK(BM_OpenAndReadStatus)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    recordings();
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    const double reference = timings.real.at("BM_OpenAndReadStatus");
    const double scan = timings.real.at("BM_Scan");
    std::printf("500 folders: scan %.1f ms, open and read status %.1f ms\n", scan * 1e3, reference * 1e3);
    std::printf("recovery-scan: %.2f ratio to opening each database and reading its status, %.1f ms (goal <= 1.5)\n",
                scan / reference, scan * 1e3);
    return 0;
}
