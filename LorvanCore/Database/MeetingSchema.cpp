/*
 * Brings a meeting's database file to the current layout by reading the version number stored in
 * it and running the steps it lacks. The first step creates the base tables and indexes, the
 * second adds the tidied-text column and the table for live notes, then records the new version.
 * Both can be repeated on a file that already has some of their results, which is what lets an
 * interrupted upgrade be finished at the next opening.
 */
#include "LorvanCore/Database/MeetingSchema.h"

#include <string>

namespace LorvanCore {

// Each index comes after the table it covers, which must exist by then. IF NOT EXISTS lets the
// whole list run again harmlessly. The REFERENCES and ON DELETE CASCADE clauses act only on
// connections where SQLite's foreign keys are switched on; there, a segment has to be stored
// before its words.
const std::array<std::string_view, 11> MeetingSchema::version1{
    R"(CREATE TABLE IF NOT EXISTS meetings (
    id              TEXT PRIMARY KEY,
    title           TEXT NOT NULL,
    started_at      REAL NOT NULL,
    ended_at        REAL,
    status          TEXT NOT NULL,
    local_user_name TEXT NOT NULL,
    summary         TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS audio_segments (
    id         TEXT PRIMARY KEY,
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    source     TEXT NOT NULL,
    start_ms   INTEGER NOT NULL,
    end_ms     INTEGER NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS stt_words (
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    segment_id TEXT NOT NULL REFERENCES audio_segments(id) ON DELETE CASCADE,
    position   INTEGER NOT NULL,
    text       TEXT NOT NULL,
    start_ms   INTEGER NOT NULL,
    end_ms     INTEGER NOT NULL,
    PRIMARY KEY (segment_id, position)
))",
    R"(CREATE TABLE IF NOT EXISTS speaker_segments (
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    speaker_id TEXT NOT NULL,
    start_ms   INTEGER NOT NULL,
    end_ms     INTEGER NOT NULL,
    window_id  INTEGER NOT NULL,
    confidence REAL NOT NULL DEFAULT 1.0,
    PRIMARY KEY (window_id, speaker_id, start_ms)
))",
    R"(CREATE TABLE IF NOT EXISTS transcript_turns (
    id          TEXT PRIMARY KEY,
    meeting_id  TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    source      TEXT NOT NULL,
    speaker_id  TEXT NOT NULL,
    start_ms    INTEGER NOT NULL,
    end_ms      INTEGER NOT NULL,
    raw_text    TEXT NOT NULL,
    state       TEXT NOT NULL,
    attribution TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS speaker_labels (
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    speaker_id TEXT NOT NULL,
    label      TEXT NOT NULL,
    PRIMARY KEY (meeting_id, speaker_id)
))",
    R"(CREATE TABLE IF NOT EXISTS processing_jobs (
    id         TEXT PRIMARY KEY,
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    kind       TEXT NOT NULL,
    status     TEXT NOT NULL,
    attempts   INTEGER NOT NULL DEFAULT 0,
    payload    TEXT,
    last_error TEXT,
    updated_at REAL NOT NULL
))",
    "CREATE INDEX IF NOT EXISTS turns_by_time ON transcript_turns(meeting_id, start_ms)",
    "CREATE INDEX IF NOT EXISTS words_by_time ON stt_words(meeting_id, start_ms)",
    "CREATE INDEX IF NOT EXISTS speakers_by_time ON speaker_segments(meeting_id, start_ms)",
    "CREATE INDEX IF NOT EXISTS jobs_by_status ON processing_jobs(meeting_id, status)",
};

// The order is fixed, because migrate() picks these by index and guards only the first: SQLite's
// ADD COLUMN has no IF NOT EXISTS form. Existing turns get NULL in the new column, meaning not
// tidied yet.
const std::array<std::string_view, 3> MeetingSchema::version2{
    "ALTER TABLE transcript_turns ADD COLUMN clean_text TEXT",
    R"(CREATE TABLE IF NOT EXISTS meeting_state (
    id          TEXT PRIMARY KEY,
    meeting_id  TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    kind        TEXT NOT NULL,
    text        TEXT NOT NULL,
    assignee    TEXT,
    source_ids  TEXT NOT NULL,
    updated_at  REAL NOT NULL
))",
    "CREATE INDEX IF NOT EXISTS state_by_kind ON meeting_state(meeting_id, kind)",
};

namespace {

bool hasCleanTextColumn(SQLiteDatabase& db) {
    return !db.query("SELECT 1 FROM pragma_table_info('transcript_turns') WHERE name = 'clean_text'", {},
                     [](const SQLRow& row) { return row.integer(0); })
                .empty();
}

}  // namespace

void MeetingSchema::migrate(SQLiteDatabase& db) {
    // A fresh file reports 0 and goes through both steps, a file at 1 runs only the second, and
    // one at 2 or above returns here.
    const auto versions = db.query("PRAGMA user_version", {}, [](const SQLRow& row) { return row.integer(0); });
    const std::int64_t version = versions.empty() ? 0 : versions.front();
    if (!versions.empty() && version >= currentVersion) return;

    // Version 1 is never written: a file that says 1 has the version-1 tables.
    if (version < 1) {
        // The version stays 0 after this step. If the program stops before the next one, the
        // following opening repeats these statements, which then find their tables in place.
        db.transaction([&] {
            for (auto statement : version1) db.execute(std::string(statement), {});
        });
    }
    // The version goes in with the step, so a crash cannot leave the step done and the version
    // behind; a file left so by an older build has the column already and is finished here.
    db.transaction([&] {
        if (!hasCleanTextColumn(db)) db.execute(std::string(version2[0]), {});
        db.execute(std::string(version2[1]), {});
        db.execute(std::string(version2[2]), {});
        db.execute("PRAGMA user_version = " + std::to_string(currentVersion), {});
    });
}

}  // namespace LorvanCore
