// The launch scan over 500 meeting folders, 10 of them interrupted (each scan marks those ten, and
// they are set back before the next), against opening each folder's database with SQLite alone and
// reading its status; once more while another process holds the write lock of one interrupted meeting
// (a backup tool, the command line).
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The checks below expect 500 / 50 = 10 interrupted meetings, at indexes 0, 50, up to 450. Keep
// the count a multiple of the step: 510 meetings would hold 11 interrupted ones, while 510 / 50
// still gives 10.
constexpr int meetingCount = 500;
constexpr int interruptedEvery = 50;

// Built on the first call and then shared by every benchmark, so a status changed by one is still
// there for the next.
const fs::path& recordings() {
    static const platform::testing::ScratchFolder scratch("recovery-scan");
    static const fs::path folder = [] {
        const fs::path& root = scratch.path();
        const auto start = std::chrono::system_clock::now();
        for (int i = 0; i < meetingCount; ++i) {
            // The id is both folder name and database id, which the plain SQLite pass relies on.
            // Index 0 gives meeting-1000, the folder the other process locks.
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

// `from` has to be a multiple of the step, or completed meetings would be turned into interrupted
// ones. Starting at 50 skips meeting-1000 and resets the other nine.
void setInterruptedBackToRecording(int from = 0) {
    for (int i = from; i < meetingCount; i += interruptedEvery) {
        const auto id = "meeting-" + std::to_string(1000 + i);
        MeetingDatabase(recordings() / id, id).setStatus(MeetingStatus::recording, std::nullopt);
    }
}

void BM_Scan(benchmark::State& state) {
    for (auto _ : state) {
        setInterruptedBackToRecording();
        // The clock starts after the reset, so the ten database writes stay out of the reported
        // time.
        const auto start = Clock::now();
        // The callback answers 60.0 for any path without reading a file, so it adds next to
        // nothing to the scan's time.
        const auto found =
            MeetingRecovery::scan(recordings(), [](const fs::path&) -> std::optional<double> { return 60.0; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (found.size() != meetingCount / interruptedEvery) std::abort();
    }
}

// Another process holding the first interrupted meeting's write lock until it is told to let go.
class HeldElsewhere {
public:
    // Returns only once the child holds the lock: `ready` carries one byte from child to parent,
    // `release_` carries the end of the hold the other way.
    HeldElsewhere() {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) std::abort();
        child_ = fork();
        if (child_ < 0) std::abort();
        if (child_ == 0) {
            // Only the parent's ends stay open in the parent: the child's read sees the end when it lets go.
            ::close(release_[1]);
            ::close(ready[0]);
            // The connection is opened after the fork, because SQLite connections must not be
            // carried into a child. The child leaves through `_exit`, so the parent's static
            // objects are not destroyed a second time here.
            sqlite3* db = nullptr;
            const auto file = recordings() / "meeting-1000" / "meeting.db";
            if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(1);
            sqlite3_busy_timeout(db, 5000);
            // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. No
            // COMMIT follows, so the lock lasts until the process ends.
            if (sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE meetings SET title = title", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
                ::_exit(1);
            (void)::write(ready[1], "x", 1);
            // No byte is ever sent: the read returns 0 when the parent closes its end, which also
            // happens if the parent dies.
            char done;
            (void)::read(release_[0], &done, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char go;
        // A child that failed exits without writing, and the read then returns 0 instead of
        // blocking, because the parent has already closed its own copy of the write end.
        if (::read(ready[0], &go, 1) != 1) std::abort();
        ::close(ready[0]);
    }
    // Closing comes first, since the child waits for it and `waitpid` would otherwise never
    // return. After the wait the lock is gone, so the next repetition can write to meeting-1000
    // again.
    ~HeldElsewhere() {
        ::close(release_[1]);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

void BM_ScanWithOneHeldElsewhere(benchmark::State& state) {
    // All ten are reset before the lock is taken, as meeting-1000 cannot be written afterwards.
    setInterruptedBackToRecording();
    const HeldElsewhere held;
    for (auto _ : state) {
        setInterruptedBackToRecording(interruptedEvery);  // the held one cannot be marked
        const auto start = Clock::now();
        const auto found =
            MeetingRecovery::scan(recordings(), [](const fs::path&) -> std::optional<double> { return 60.0; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The locked meeting must still be reported: nine reset ones plus meeting-1000 make ten.
        if (found.size() != meetingCount / interruptedEvery) std::abort();
    }
}

void BM_OpenAndReadStatus(benchmark::State& state) {
    // One reset is enough, because the loop only reads.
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
            // SQLITE_TRANSIENT makes SQLite keep its own copy of the id.
            sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW &&
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "recording")
                ++interrupted;
            // The statement goes before the connection: `sqlite3_close` refuses to close while one
            // is still open.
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
BENCHMARK(BM_ScanWithOneHeldElsewhere)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Writes the 500 folders before any benchmark starts.
    recordings();
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    const double reference = timings.real.at("BM_OpenAndReadStatus");
    const double scan = timings.real.at("BM_Scan");
    const double held = timings.real.at("BM_ScanWithOneHeldElsewhere");
    std::printf("500 folders: scan %.1f ms, with one meeting held elsewhere %.1f ms, open and read status %.1f ms\n",
                scan * 1e3, held * 1e3, reference * 1e3);
    // Timings are in seconds: a scan of 0.030 against a reference of 0.020 prints as 30.0 ms and a
    // ratio of 1.50.
    std::printf(
        "recovery-scan: %.2f ratio to opening each database and reading its status, %.2f with one meeting "
        "held by another process, %.1f ms (goal <= 1.5)\n",
        scan / reference, held / reference, scan * 1e3);
    return 0;
}
