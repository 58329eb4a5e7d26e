/*
 * Prepares database files with plain SQLite, opens them through MeetingDatabase, and inspects with
 * plain SQLite what the opening left behind. The stored user_version decides which steps run:
 * below 1 both, at 1 the second, from 2 on none. The tests compare the text of the whole schema,
 * the version number and a few rows, and check that a failing step leaves no trace. Raw
 * connections used for preparation are closed before the store opens, so they cannot hold a lock
 * against it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Database/MeetingSchema.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

namespace fs = std::filesystem;

// A file handled with SQLite alone, to set up and inspect what the store should find and leave.
class RawFile {
public:
    // SQLite creates a missing file but not a missing folder, hence the directories first.
    explicit RawFile(const fs::path& path) {
        fs::create_directories(path.parent_path());
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    }
    ~RawFile() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is memory owned by SQLite's allocator, so it is copied before being
            // freed and then thrown with the statement that failed.
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + ": " + sql);
        }
    }
    // Returns values as text whatever their type, so a count of zero is compared as "0".
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
        std::vector<std::vector<std::string>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // The pointer is valid only until the next step or the finalize, so the text is
                // copied. NULL becomes "<null>", which keeps it apart from an empty string.
                const auto* text = sqlite3_column_text(stmt, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }
    // A file in which no version was set reads as 0.
    std::int64_t version() { return std::stoll(rows("PRAGMA user_version").at(0).at(0)); }
    // Every named object with the text SQLite keeps for it.
    std::map<std::string, std::string> schema() {
        std::map<std::string, std::string> out;
        // The indexes SQLite makes by itself for primary keys have no text; the filter leaves them
        // out, so the map holds what the statements created by name.
        for (const auto& row : rows("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL")) out[row[0]] = row[1];
        return out;
    }
    bool hasColumn(const std::string& table, const std::string& column) {
        return !rows("SELECT 1 FROM pragma_table_info('" + table + "') WHERE name = '" + column + "'").empty();
    }
    // Leaves user_version alone. A caller who wants a version 1 file has to set it afterwards;
    // otherwise the file still counts as version 0.
    void createVersion1Tables() {
        for (auto statement : MeetingSchema::version1) exec(std::string(statement));
    }

private:
    sqlite3* db_ = nullptr;
};

// The text SQLite keeps for each object of a current file: the statements as written, without
// "IF NOT EXISTS", and the added column where ALTER TABLE puts it.
const std::map<std::string, std::string> currentSchema{
    {"meetings", R"(CREATE TABLE meetings (
    id              TEXT PRIMARY KEY,
    title           TEXT NOT NULL,
    started_at      REAL NOT NULL,
    ended_at        REAL,
    status          TEXT NOT NULL,
    local_user_name TEXT NOT NULL,
    summary         TEXT
))"},
    {"audio_segments", R"(CREATE TABLE audio_segments (
    id         TEXT PRIMARY KEY,
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    source     TEXT NOT NULL,
    start_ms   INTEGER NOT NULL,
    end_ms     INTEGER NOT NULL
))"},
    {"stt_words", R"(CREATE TABLE stt_words (
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    segment_id TEXT NOT NULL REFERENCES audio_segments(id) ON DELETE CASCADE,
    position   INTEGER NOT NULL,
    text       TEXT NOT NULL,
    start_ms   INTEGER NOT NULL,
    end_ms     INTEGER NOT NULL,
    PRIMARY KEY (segment_id, position)
))"},
    {"speaker_segments", R"(CREATE TABLE speaker_segments (
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    speaker_id TEXT NOT NULL,
    start_ms   INTEGER NOT NULL,
    end_ms     INTEGER NOT NULL,
    window_id  INTEGER NOT NULL,
    confidence REAL NOT NULL DEFAULT 1.0,
    PRIMARY KEY (window_id, speaker_id, start_ms)
))"},
    {"transcript_turns", R"(CREATE TABLE transcript_turns (
    id          TEXT PRIMARY KEY,
    meeting_id  TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    source      TEXT NOT NULL,
    speaker_id  TEXT NOT NULL,
    start_ms    INTEGER NOT NULL,
    end_ms      INTEGER NOT NULL,
    raw_text    TEXT NOT NULL,
    state       TEXT NOT NULL,
    attribution TEXT NOT NULL
, clean_text TEXT))"},
    {"speaker_labels", R"(CREATE TABLE speaker_labels (
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    speaker_id TEXT NOT NULL,
    label      TEXT NOT NULL,
    PRIMARY KEY (meeting_id, speaker_id)
))"},
    {"processing_jobs", R"(CREATE TABLE processing_jobs (
    id         TEXT PRIMARY KEY,
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    kind       TEXT NOT NULL,
    status     TEXT NOT NULL,
    attempts   INTEGER NOT NULL DEFAULT 0,
    payload    TEXT,
    last_error TEXT,
    updated_at REAL NOT NULL
))"},
    {"meeting_state", R"(CREATE TABLE meeting_state (
    id          TEXT PRIMARY KEY,
    meeting_id  TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    kind        TEXT NOT NULL,
    text        TEXT NOT NULL,
    assignee    TEXT,
    source_ids  TEXT NOT NULL,
    updated_at  REAL NOT NULL
))"},
    {"turns_by_time", "CREATE INDEX turns_by_time ON transcript_turns(meeting_id, start_ms)"},
    {"words_by_time", "CREATE INDEX words_by_time ON stt_words(meeting_id, start_ms)"},
    {"speakers_by_time", "CREATE INDEX speakers_by_time ON speaker_segments(meeting_id, start_ms)"},
    {"jobs_by_status", "CREATE INDEX jobs_by_status ON processing_jobs(meeting_id, status)"},
    {"state_by_kind", "CREATE INDEX state_by_kind ON meeting_state(meeting_id, kind)"},
};

struct MeetingSchemaTest : ::testing::Test {
    platform::testing::ScratchFolder scratch{"schema"};
    fs::path folder = scratch / "Recordings/m1";
    fs::path file = folder / "meeting.db";
    // The store is a temporary: its constructor brings the file up to date, and it is gone again
    // at the end of the statement, before a RawFile looks at the result.
    void openStore() { MeetingDatabase(folder, "m1"); }
};

TEST_F(MeetingSchemaTest, ANewFileHoldsTheSchemaAsWritten) {
    openStore();
    RawFile raw(file);
    // Comparing whole maps also catches an object too many, not just a missing or altered one.
    EXPECT_EQ(raw.schema(), currentSchema);
    EXPECT_EQ(raw.version(), MeetingDatabase::schemaVersion);
    // WAL mode is recorded in the file itself, so a connection that did not ask for it sees it
    // too.
    EXPECT_EQ(raw.rows("PRAGMA journal_mode").at(0).at(0), "wal");
}

TEST_F(MeetingSchemaTest, EachStoredVersionIsBroughtUpToDate) {
    // A null prepare means that no file exists before the store opens. versionAfter is the number
    // expected once the store has been opened twice.
    struct Case {
        std::string name;
        std::function<void(RawFile&)> prepare;
        std::int64_t versionAfter;
        bool current;  // the full current schema afterwards
    };
    // The last two cases hold a number and no tables. They come out with an empty schema, which
    // shows that the store trusts the number and does not look for tables. A version above its
    // own, 7, is neither lowered nor refused.
    const std::vector<Case> cases{
        {"no file", nullptr, 2, true},
        {"empty file at 0", [](RawFile& f) { f.exec("PRAGMA user_version = 0"); }, 2, true},
        {"negative version", [](RawFile& f) { f.exec("PRAGMA user_version = -3"); }, 2, true},
        {"version 1 with a turn",
         [](RawFile& f) {
             f.createVersion1Tables();
             f.exec("INSERT INTO meetings VALUES ('m1', 'T', 1, NULL, 'recording', 'Me', NULL)");
             // Nine values for the nine version 1 columns; clean_text does not exist yet, and an
             // insert without column names must match the count.
             f.exec(
                 "INSERT INTO transcript_turns VALUES ('t1','m1','microphone','LOCAL_USER',0,900,'hi','final',"
                 "'localMicrophone')");
             f.exec("PRAGMA user_version = 1");
         },
         2, true},
        {"version-1 tables still at 0",
         [](RawFile& f) {
             f.createVersion1Tables();
             f.exec("INSERT INTO meetings VALUES ('m1', 'T', 1, NULL, 'recording', 'Me', NULL)");
         },
         2, true},
        {"version 2 is left alone", [](RawFile& f) { f.exec("PRAGMA user_version = 2"); }, 2, false},
        {"version 7 is left alone", [](RawFile& f) { f.exec("PRAGMA user_version = 7"); }, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        // The block ends the raw connection before the store opens the file.
        if (c.prepare) {
            RawFile before(file);
            c.prepare(before);
        }
        openStore();
        openStore();  // a second opening changes nothing
        RawFile after(file);
        EXPECT_EQ(after.version(), c.versionAfter);
        if (c.current) {
            EXPECT_EQ(after.schema(), currentSchema);
        } else {
            EXPECT_TRUE(after.schema().empty());
        }
        if (c.name == "version 1 with a turn") {
            // The old turn is still there with NULL in the new column, so the table was extended
            // and not built anew.
            EXPECT_EQ(after.rows("SELECT id, clean_text FROM transcript_turns"),
                      (std::vector<std::vector<std::string>>{{"t1", "<null>"}}));
            EXPECT_EQ(after.rows("SELECT COUNT(*) FROM meeting_state").at(0).at(0), "0");
        }
    }
}

TEST_F(MeetingSchemaTest, AFailedStepLeavesTheFileAsItWas) {
    {
        // An object under an index's name makes the version-1 step fail at its eighth statement.
        RawFile f(file);
        // A table and an index cannot share a name in SQLite, so creating the index fails here
        // even with IF NOT EXISTS.
        f.exec("CREATE TABLE turns_by_time (x)");
    }
    EXPECT_THROW(openStore(), SQLiteDatabase::DBError);
    {
        RawFile f(file);
        EXPECT_EQ(f.version(), 0);
        // The tables made before the failing statement are gone again: the step is applied as a
        // whole or not at all.
        EXPECT_EQ(f.schema().count("meetings"), 0u);
        // Has to go first, or createVersion1Tables would fail on the same name.
        f.exec("DROP TABLE turns_by_time");
        // Now the version-2 step fails at its index, after its column was added.
        f.createVersion1Tables();
        // SQLite cannot index a view, so a view in the place of the table brings the failure to
        // state_by_kind. Its two columns are the ones that index names.
        f.exec("CREATE VIEW meeting_state AS SELECT 1 AS meeting_id, 2 AS kind");
        f.exec("PRAGMA user_version = 1");
    }
    EXPECT_THROW(openStore(), SQLiteDatabase::DBError);
    RawFile f(file);
    EXPECT_EQ(f.version(), 1);
    // The column had been added when the index failed; its absence shows that the rollback covers
    // ALTER TABLE as well.
    EXPECT_FALSE(f.hasColumn("transcript_turns", "clean_text"));
}

// An older build committed the version-2 step and wrote the version after it; a crash between the
// two left the new tables at version 0. Such a file opens and is finished.
TEST_F(MeetingSchemaTest, AFileCutBetweenStepAndVersionOpens) {
    {
        RawFile f(file);
        f.createVersion1Tables();
        // The version stays 0, so opening starts again from the first step. ALTER TABLE ADD COLUMN
        // has no IF NOT EXISTS in SQLite and fails on a column that exists, so the store has to
        // cope with clean_text being there already.
        for (auto statement : MeetingSchema::version2) f.exec(std::string(statement));
        f.exec("INSERT INTO meetings VALUES ('m1', 'T', 1, NULL, 'recording', 'Me', NULL)");
    }
    MeetingDatabase store(folder, "m1");
    // The row put in before the opening can still be read, so finishing the file did not cost its
    // data.
    EXPECT_EQ(store.status(), MeetingStatus::recording);
    RawFile f(file);
    EXPECT_EQ(f.version(), 2);
    // Equal text also means that clean_text is there once and in its usual place.
    EXPECT_EQ(f.schema(), currentSchema);
}

}  // namespace
}  // namespace LorvanCore
