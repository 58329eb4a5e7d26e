/*
 * Gathers the SQL that MeetingDatabase runs, apart from the schema. Values are bound by position
 * and results read by column number, so reordering placeholders or selected columns here means
 * changing the matching call or row helper there as well. Inserts that may meet an existing row
 * say in their ON CONFLICT clause what happens to it, while the plain inserts count on a delete
 * having run just before.
 */
#pragma once

namespace LorvanCore {

// The statements of a meeting's database, one per store operation, with `?` for every value.
struct MeetingStatements {
    MeetingStatements() = delete;

    // On a repeated id, the stored start, status and local user name all stay, so reopening a
    // finished meeting this way does not set it back to recording.
    static constexpr const char* createMeeting =
        R"(INSERT INTO meetings (id, title, started_at, status, local_user_name)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET title = excluded.title)";
    // COALESCE takes its first argument that is not NULL, so a bound NULL leaves ended_at alone.
    // An end time can thus be replaced but not removed here.
    static constexpr const char* setStatus =
        "UPDATE meetings SET status = ?, ended_at = COALESCE(?, ended_at) WHERE id = ?";
    static constexpr const char* status = "SELECT status FROM meetings WHERE id = ?";

    static constexpr const char* insertSegment =
        R"(INSERT INTO audio_segments (id, meeting_id, source, start_ms, end_ms)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET end_ms = excluded.end_ms)";
    static constexpr const char* segments =
        "SELECT id, source, start_ms, end_ms FROM audio_segments WHERE meeting_id = ? ORDER BY start_ms";
    static constexpr const char* segmentsOfTrack =
        "SELECT id, source, start_ms, end_ms FROM audio_segments WHERE meeting_id = ? AND source = ? ORDER BY start_ms";

    // Attempts is not listed and starts at the schema's default of 0. As a conflict changes
    // nothing, enqueuing the id of a finished job does not make it pending again.
    static constexpr const char* enqueue =
        R"(INSERT INTO processing_jobs (id, meeting_id, kind, status, payload, updated_at)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO NOTHING)";
    static constexpr const char* updateJob = R"(UPDATE processing_jobs
SET status = ?, last_error = ?, attempts = attempts + ?, updated_at = ?
WHERE id = ?)";
    // These literals have to match the raw strings written for JobStatus; a status outside the
    // list drops the job from the result. Since each update renews updated_at, a job that was just
    // changed moves to the end.
    static constexpr const char* unfinishedJobs = R"(SELECT id, kind, payload, attempts FROM processing_jobs
WHERE meeting_id = ? AND status IN ('pending', 'running', 'retry')
ORDER BY updated_at)";

    // Segment ids are the primary key of their table, so no meeting id is needed to pick the right
    // words.
    static constexpr const char* deleteWords = "DELETE FROM stt_words WHERE segment_id = ?";
    static constexpr const char* insertWord =
        R"(INSERT INTO stt_words (meeting_id, segment_id, position, text, start_ms, end_ms)
VALUES (?, ?, ?, ?, ?, ?))";
    // Position settles the order of words that share a start time.
    static constexpr const char* words = R"(SELECT segment_id, position, text, start_ms, end_ms FROM stt_words
WHERE meeting_id = ? AND start_ms >= ? AND start_ms < ?
ORDER BY start_ms, position)";

    // Source and clean_text are missing from the update list on purpose of the rule that an
    // existing turn keeps both; adding either would overwrite stored values.
    static constexpr const char* upsertTurn = R"(INSERT INTO transcript_turns
    (id, meeting_id, source, speaker_id, start_ms, end_ms, raw_text, state, attribution)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
    speaker_id = excluded.speaker_id,
    start_ms = excluded.start_ms,
    end_ms = excluded.end_ms,
    raw_text = excluded.raw_text,
    state = excluded.state,
    attribution = excluded.attribution)";
    // clean_text comes last, at index 8, where turnRow reads it as optional.
    static constexpr const char* turns =
        R"(SELECT id, source, speaker_id, start_ms, end_ms, raw_text, state, attribution,
       clean_text
FROM transcript_turns WHERE meeting_id = ? ORDER BY start_ms)";
    static constexpr const char* setCleanText =
        "UPDATE transcript_turns SET clean_text = ? WHERE id = ? AND meeting_id = ?";
    static constexpr const char* clearCleanText =
        "UPDATE transcript_turns SET clean_text = NULL WHERE id = ? AND meeting_id = ?";

    // Window ids are matched together with the meeting.
    static constexpr const char* deleteSpeakerSegments =
        "DELETE FROM speaker_segments WHERE meeting_id = ? AND window_id = ?";
    static constexpr const char* insertSpeakerSegment = R"(INSERT INTO speaker_segments
    (meeting_id, speaker_id, start_ms, end_ms, window_id, confidence)
VALUES (?, ?, ?, ?, ?, ?))";
    static constexpr const char* speakerSegments =
        "SELECT speaker_id, start_ms, end_ms, window_id, confidence FROM speaker_segments WHERE meeting_id = ? ORDER "
        "BY "
        "start_ms";
    // The conflict target has to name exactly the columns of the table's primary key, or SQLite
    // rejects the statement.
    static constexpr const char* setLabel =
        R"(INSERT INTO speaker_labels (meeting_id, speaker_id, label) VALUES (?, ?, ?)
ON CONFLICT(meeting_id, speaker_id) DO UPDATE SET label = excluded.label)";
    static constexpr const char* labels = "SELECT speaker_id, label FROM speaker_labels WHERE meeting_id = ?";

    static constexpr const char* deleteState = "DELETE FROM meeting_state WHERE meeting_id = ?";
    // With no conflict clause, two items sharing an id make the insert fail.
    static constexpr const char* insertStateItem =
        R"(INSERT INTO meeting_state (id, meeting_id, kind, text, assignee, source_ids, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?))";
    // Items written within one clock tick share a stamp; the row order keeps them as written.
    static constexpr const char* state = R"(SELECT id, kind, text, assignee, source_ids FROM meeting_state
WHERE meeting_id = ? ORDER BY kind, updated_at, rowid)";
};

}  // namespace LorvanCore
