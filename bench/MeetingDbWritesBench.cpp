// The live transcriber's writes for 10,000 speech segments (segment row, job, job running, 20 words,
// one turn, job completed) through the meeting store, which prepares every statement afresh, against
// the same SQL through SQLite with each statement prepared once.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Database/MeetingStatements.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace LorvanCore;

// Both benchmarks loop this often inside one timed iteration, and main divides by it to get the
// time per segment. With 20 words a segment, one run inserts 200,000 word rows.
constexpr int segmentCount = 10'000;
constexpr int wordsPerSegment = 20;

// The static folder is made on the first call and lives until exit, so the returned reference
// stays valid; the store's and the raw runs' databases go into differently named subfolders of it.
const fs::path& scratch() {
    static const platform::testing::ScratchFolder folder("meeting-db-writes");
    return folder.path();
}

// The offset keeps the last group at twelve digits, as in a UUID: 42 gives 100000000042. Both
// benchmarks derive the same ids, so their keys have equal length and order.
std::string segmentID(int i) {
    return "6F9619FF-8B86-D011-B42D-" + std::to_string(100000000000 + i);
}

// Words start 150 ms apart and last 120 ms. The twentieth runs from 2850 to 2970 ms after the
// start, inside the 3500 ms segment.
std::vector<WordRecord> wordsOf(const std::string& id, std::int64_t startMs) {
    std::vector<WordRecord> words;
    for (int w = 0; w < wordsPerSegment; ++w)
        words.push_back({id, w, "word" + std::to_string(w), startMs + 150 * w, startMs + 150 * w + 120});
    return words;
}

// Joins the words with single spaces, with none before the first; no words give an empty string.
std::string textOf(const std::vector<WordRecord>& words) {
    std::string text;
    for (const auto& w : words) text += (text.empty() ? "" : " ") + w.text;
    return text;
}

// Wall-clock seconds since the Unix epoch, for the time values bound into the job statements. The
// runs themselves are timed with the steady clock, which a clock adjustment cannot disturb.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void BM_Store(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        const auto folder = scratch() / ("store-" + std::to_string(run++));
        MeetingDatabase db(folder, "bench");
        db.createMeeting("Bench", std::chrono::system_clock::now(), "Me");
        // The clock starts once the database and its meeting exist, so schema creation is left out
        // of the time, as it is in the prepared run.
        const auto start = Clock::now();
        for (int i = 0; i < segmentCount; ++i) {
            const auto id = segmentID(i);
            // Segments begin 4000 ms apart and last 3500 ms, so they never overlap: segment 2
            // covers 8000 to 11500 ms.
            const std::int64_t at = std::int64_t{i} * 4000;
            db.insert({id, AudioTrack::systemAudio, at, at + 3500});
            db.enqueue(JobKind::transcription, id, id);
            db.update(id, JobStatus::running, std::nullopt);
            // Words and turn text are generated inside the timed loop in both benchmarks, so this
            // cost weighs on both sides of the ratio.
            const auto words = wordsOf(id, at);
            db.replaceWords(id, words);
            db.upsert({{id, AudioTrack::systemAudio, "PENDING", at, at + 3500, textOf(words), TurnState::provisional,
                        AttributionSource::unknown, std::nullopt}});
            db.update(id, JobStatus::completed, std::nullopt);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// The same statements and transactions, each prepared once and reset between uses.
struct Prepared {
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> all;
    // Compiles a statement and records it for the destructor to finalize; callers must not
    // finalize it themselves. The tables it names must already exist, or preparation fails and the
    // program aborts.
    sqlite3_stmt* make(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
        all.push_back(s);
        return s;
    }
    // Takes a single step, so a statement that yields rows is cut off after its first. The reset
    // has to follow, because SQLite refuses new bindings on a statement that has been stepped and
    // not reset. Clearing the bindings turns them to null, so a value from one segment cannot leak
    // into the next.
    static void run(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) std::abort();
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // statements.
    ~Prepared() {
        for (auto* s : all) sqlite3_finalize(s);
        sqlite3_close(db);
    }
};

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary such as the result
// of textOf may be passed. Parameter indices count from 1.
void text(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT);
}

void BM_PreparedOnce(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        const auto folder = scratch() / ("raw-" + std::to_string(run++));
        { MeetingDatabase schema(folder, "bench"); }  // the same file layout and pragmas
        Prepared p;
        // Opened without the create flag, so the file must already be there; the scoped
        // MeetingDatabase above has made it and gone out of scope by now.
        if (sqlite3_open_v2((folder / "meeting.db").c_str(), &p.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK)
            std::abort();
        // Except for WAL mode, which the file remembers, these settings belong to a connection and
        // have to be issued again on this one. They come before any transaction, since SQLite
        // ignores a foreign_keys change inside one.
        for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                   "PRAGMA foreign_keys = ON", "PRAGMA busy_timeout = 5000"})
            sqlite3_exec(p.db, pragma, nullptr, nullptr, nullptr);
        sqlite3_exec(p.db,
                     "INSERT INTO meetings (id, title, started_at, status, local_user_name) VALUES ('bench', 'Bench', "
                     "0, 'recording', 'Me')",
                     nullptr, nullptr, nullptr);
        // Takes the write lock at once rather than at the first write. Everything is prepared
        // before the clock starts, so the reference time holds no SQL compilation of these
        // statements.
        auto* begin = p.make("BEGIN IMMEDIATE");
        auto* commit = p.make("COMMIT");
        auto* segment = p.make(MeetingStatements::insertSegment);
        auto* enqueue = p.make(MeetingStatements::enqueue);
        auto* update = p.make(MeetingStatements::updateJob);
        auto* deleteWords = p.make(MeetingStatements::deleteWords);
        auto* insertWord = p.make(MeetingStatements::insertWord);
        auto* upsertTurn = p.make(MeetingStatements::upsertTurn);
        const std::string meeting = "bench";
        // One prepared update serves both job states. The null in parameter 2 matches the nullopt
        // passed to the store, and the attempt value is 1 for running and 0 for completed.
        auto setJob = [&](const std::string& id, const char* status, int attempt) {
            sqlite3_bind_text(update, 1, status, -1, SQLITE_TRANSIENT);
            sqlite3_bind_null(update, 2);
            sqlite3_bind_int64(update, 3, attempt);
            sqlite3_bind_double(update, 4, nowSeconds());
            text(update, 5, id);
            Prepared::run(update);
        };
        const auto start = Clock::now();
        // A segment takes 30 statement runs in six transactions: the segment row, the job row and
        // the two job updates commit on their own, while the words and the turn have explicit
        // transactions.
        for (int i = 0; i < segmentCount; ++i) {
            const auto id = segmentID(i);
            const std::int64_t at = std::int64_t{i} * 4000;
            text(segment, 1, id);
            text(segment, 2, meeting);
            sqlite3_bind_text(segment, 3, "systemAudio", -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(segment, 4, at);
            sqlite3_bind_int64(segment, 5, at + 3500);
            Prepared::run(segment);
            text(enqueue, 1, id);
            text(enqueue, 2, meeting);
            sqlite3_bind_text(enqueue, 3, "transcription", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(enqueue, 4, "pending", -1, SQLITE_TRANSIENT);
            text(enqueue, 5, id);
            sqlite3_bind_double(enqueue, 6, nowSeconds());
            Prepared::run(enqueue);
            setJob(id, "running", 1);
            const auto words = wordsOf(id, at);
            // One transaction spans the delete and the 20 inserts; without it each would commit
            // separately, adding 20 commits to the segment.
            Prepared::run(begin);
            text(deleteWords, 1, id);
            Prepared::run(deleteWords);
            for (const auto& w : words) {
                text(insertWord, 1, meeting);
                text(insertWord, 2, w.segmentID);
                sqlite3_bind_int64(insertWord, 3, w.position);
                text(insertWord, 4, w.text);
                sqlite3_bind_int64(insertWord, 5, w.startMs);
                sqlite3_bind_int64(insertWord, 6, w.endMs);
                Prepared::run(insertWord);
            }
            Prepared::run(commit);
            // The turn gets its own transaction although it is a single statement, so begin and
            // commit are part of the measured cost.
            Prepared::run(begin);
            text(upsertTurn, 1, id);
            text(upsertTurn, 2, meeting);
            sqlite3_bind_text(upsertTurn, 3, "systemAudio", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(upsertTurn, 4, "PENDING", -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(upsertTurn, 5, at);
            sqlite3_bind_int64(upsertTurn, 6, at + 3500);
            text(upsertTurn, 7, textOf(words));
            sqlite3_bind_text(upsertTurn, 8, "provisional", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(upsertTurn, 9, "unknown", -1, SQLITE_TRANSIENT);
            Prepared::run(upsertTurn);
            Prepared::run(commit);
            setJob(id, "completed", 0);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Manual time makes the benchmark report what SetIterationTime was given, leaving out setup and
// teardown. One iteration is already a full run of 10,000 segments, repeated three times for the
// minimum.
BENCHMARK(BM_PreparedOnce)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    // Seconds for a whole run become seconds per segment: 0.6 s gives 60 us. A store run of 1.5 s
    // would then be 150 us, a ratio of 2.50.
    const double reference = timings.real.at("BM_PreparedOnce") / segmentCount;
    const double store = timings.real.at("BM_Store") / segmentCount;
    std::printf("per segment: store %.1f us, statements prepared once %.1f us\n", store * 1e6, reference * 1e6);
    std::printf("meeting-db-writes: %.2f ratio to statements prepared once, %.1f us per segment (goal <= 3)\n",
                store / reference, store * 1e6);
    return 0;
}
