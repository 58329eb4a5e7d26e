#include "LorvanCore/Database/MeetingDatabase.h"

#include "LorvanCore/Database/MeetingSchema.h"

namespace LorvanCore {

namespace {

using V = SQLValue;

V text(std::string_view value) {
    return V::text(std::string(value));
}

double secondsSince1970(MeetingDatabase::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Readers substitute a value for text that names no case.
AudioTrack trackOf(const std::string& raw) {
    return raw == rawValue(AudioTrack::microphone) ? AudioTrack::microphone : AudioTrack::systemAudio;
}

TurnState stateOf(const std::string& raw) {
    return raw == rawValue(TurnState::final) ? TurnState::final : TurnState::provisional;
}

AudioSegmentRecord segmentRow(const SQLRow& row) {
    return {row.text(0), trackOf(row.text(1)), row.integer(2), row.integer(3)};
}

WordRecord wordRow(const SQLRow& row) {
    return {row.text(0), row.integer(1), row.text(2), row.integer(3), row.integer(4)};
}

TurnRecord turnRow(const SQLRow& row) {
    return {row.text(0),          trackOf(row.text(1)),
            row.text(2),          row.integer(3),
            row.integer(4),       row.text(5),
            stateOf(row.text(6)), attributionSourceFromRawValue(row.text(7)).value_or(AttributionSource::unknown),
            row.optionalText(8)};
}

std::vector<std::string> splitSourceIDs(const std::string& joined) {
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (start <= joined.size()) {
        const auto comma = joined.find(',', start);
        const auto end = comma == std::string::npos ? joined.size() : comma;
        if (end > start) ids.push_back(joined.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

std::string joinSourceIDs(const std::vector<std::string>& ids) {
    std::string joined;
    for (const auto& id : ids) {
        if (!joined.empty()) joined += ',';
        joined += id;
    }
    return joined;
}

}  // namespace

MeetingDatabase::MeetingDatabase(const std::filesystem::path& directory, std::string meetingID,
                                 const platform::AbsoluteClock& clock)
    : db_(directory / fileName, meetingID), meetingID_(std::move(meetingID)), clock_(clock) {
    MeetingSchema::migrate(db_);
}

double MeetingDatabase::now() const {
    return secondsSince1970(clock_.now());
}

void MeetingDatabase::createMeeting(const std::string& title, Date startedAt, const std::string& localUserName) {
    db_.execute(R"(INSERT INTO meetings (id, title, started_at, status, local_user_name)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET title = excluded.title)",
                {V::text(meetingID_), V::text(title), V::real(secondsSince1970(startedAt)),
                 text(rawValue(MeetingStatus::recording)), V::text(localUserName)});
}

void MeetingDatabase::setStatus(MeetingStatus status, std::optional<Date> endedAt) {
    db_.execute(
        "UPDATE meetings SET status = ?, ended_at = COALESCE(?, ended_at) WHERE id = ?",
        {text(rawValue(status)), endedAt ? V::real(secondsSince1970(*endedAt)) : V::null(), V::text(meetingID_)});
}

std::optional<MeetingStatus> MeetingDatabase::status() {
    const auto rows = db_.query("SELECT status FROM meetings WHERE id = ?", {V::text(meetingID_)},
                                [](const SQLRow& row) { return row.text(0); });
    if (rows.empty()) return std::nullopt;
    return meetingStatusFromRawValue(rows.front());
}

void MeetingDatabase::insert(const AudioSegmentRecord& segment) {
    db_.execute(R"(INSERT INTO audio_segments (id, meeting_id, source, start_ms, end_ms)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET end_ms = excluded.end_ms)",
                {V::text(segment.id), V::text(meetingID_), text(rawValue(segment.source)), V::integer(segment.startMs),
                 V::integer(segment.endMs)});
}

std::vector<AudioSegmentRecord> MeetingDatabase::segments(std::optional<AudioTrack> source) {
    if (!source)
        return db_.query(
            "SELECT id, source, start_ms, end_ms FROM audio_segments WHERE meeting_id = ? ORDER BY start_ms",
            {V::text(meetingID_)}, segmentRow);
    return db_.query(
        "SELECT id, source, start_ms, end_ms FROM audio_segments WHERE meeting_id = ? AND source = ? ORDER BY start_ms",
        {V::text(meetingID_), text(rawValue(*source))}, segmentRow);
}

void MeetingDatabase::enqueue(JobKind kind, const std::optional<std::string>& payload, const std::string& id) {
    db_.execute(R"(INSERT INTO processing_jobs (id, meeting_id, kind, status, payload, updated_at)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO NOTHING)",
                {V::text(id), V::text(meetingID_), text(rawValue(kind)), text(rawValue(JobStatus::pending)),
                 V::optional(payload), V::real(now())});
}

void MeetingDatabase::update(const std::string& job, JobStatus status, const std::optional<std::string>& error) {
    db_.execute(R"(UPDATE processing_jobs
SET status = ?, last_error = ?, attempts = attempts + ?, updated_at = ?
WHERE id = ?)",
                {text(rawValue(status)), V::optional(error), V::integer(status == JobStatus::running ? 1 : 0),
                 V::real(now()), V::text(job)});
}

std::vector<UnfinishedJob> MeetingDatabase::unfinishedJobs() {
    return db_.query(R"(SELECT id, kind, payload, attempts FROM processing_jobs
WHERE meeting_id = ? AND status IN ('pending', 'running', 'retry')
ORDER BY updated_at)",
                     {V::text(meetingID_)}, [](const SQLRow& row) {
                         return UnfinishedJob{row.text(0), JobKind::transcription, row.optionalText(2), row.integer(3)};
                     });
}

void MeetingDatabase::replaceWords(const std::string& segmentID, const std::vector<WordRecord>& words) {
    db_.transaction([&] {
        db_.execute("DELETE FROM stt_words WHERE segment_id = ?", {V::text(segmentID)});
        for (const auto& word : words)
            db_.execute(R"(INSERT INTO stt_words (meeting_id, segment_id, position, text, start_ms, end_ms)
VALUES (?, ?, ?, ?, ?, ?))",
                        {V::text(meetingID_), V::text(word.segmentID), V::integer(word.position), V::text(word.text),
                         V::integer(word.startMs), V::integer(word.endMs)});
    });
}

std::vector<WordRecord> MeetingDatabase::words(std::int64_t fromMs, std::int64_t toMs) {
    return db_.query(R"(SELECT segment_id, position, text, start_ms, end_ms FROM stt_words
WHERE meeting_id = ? AND start_ms >= ? AND start_ms < ?
ORDER BY start_ms, position)",
                     {V::text(meetingID_), V::integer(fromMs), V::integer(toMs)}, wordRow);
}

void MeetingDatabase::upsert(const std::vector<TurnRecord>& turns) {
    db_.transaction([&] {
        for (const auto& turn : turns)
            db_.execute(R"(INSERT INTO transcript_turns
    (id, meeting_id, source, speaker_id, start_ms, end_ms, raw_text, state, attribution)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
    speaker_id = excluded.speaker_id,
    start_ms = excluded.start_ms,
    end_ms = excluded.end_ms,
    raw_text = excluded.raw_text,
    state = excluded.state,
    attribution = excluded.attribution)",
                        {V::text(turn.id), V::text(meetingID_), text(rawValue(turn.source)), V::text(turn.speakerID),
                         V::integer(turn.startMs), V::integer(turn.endMs), V::text(turn.rawText),
                         text(rawValue(turn.state)), text(rawValue(turn.attribution))});
    });
}

std::vector<TurnRecord> MeetingDatabase::turns() {
    return db_.query(R"(SELECT id, source, speaker_id, start_ms, end_ms, raw_text, state, attribution,
       clean_text
FROM transcript_turns WHERE meeting_id = ? ORDER BY start_ms)",
                     {V::text(meetingID_)}, turnRow);
}

std::vector<TurnRecord> MeetingDatabase::turnsNeedingCleanup() {
    auto all = turns();
    std::erase_if(all, [](const TurnRecord& turn) { return turn.cleanText || turn.rawText.empty(); });
    return all;
}

void MeetingDatabase::setCleanText(const std::string& text, const std::string& turnID) {
    db_.execute("UPDATE transcript_turns SET clean_text = ? WHERE id = ? AND meeting_id = ?",
                {V::text(text), V::text(turnID), V::text(meetingID_)});
}

void MeetingDatabase::clearCleanText(const std::string& turnID) {
    db_.execute("UPDATE transcript_turns SET clean_text = NULL WHERE id = ? AND meeting_id = ?",
                {V::text(turnID), V::text(meetingID_)});
}

void MeetingDatabase::replaceSpeakerSegments(std::int64_t windowID, const std::vector<SpeakerSegmentRecord>& segments) {
    db_.transaction([&] {
        db_.execute("DELETE FROM speaker_segments WHERE meeting_id = ? AND window_id = ?",
                    {V::text(meetingID_), V::integer(windowID)});
        for (const auto& segment : segments)
            db_.execute(R"(INSERT INTO speaker_segments
    (meeting_id, speaker_id, start_ms, end_ms, window_id, confidence)
VALUES (?, ?, ?, ?, ?, ?))",
                        {V::text(meetingID_), V::text(segment.speakerID), V::integer(segment.startMs),
                         V::integer(segment.endMs), V::integer(segment.windowID), V::real(segment.confidence)});
    });
}

std::vector<SpeakerSegmentRecord> MeetingDatabase::speakerSegments() {
    return db_.query(
        "SELECT speaker_id, start_ms, end_ms, window_id, confidence FROM speaker_segments WHERE meeting_id = ? ORDER "
        "BY "
        "start_ms",
        {V::text(meetingID_)}, [](const SQLRow& row) {
            return SpeakerSegmentRecord{row.text(0), row.integer(1), row.integer(2), row.integer(3), row.real(4)};
        });
}

void MeetingDatabase::setLabel(const std::string& name, const std::string& speakerID) {
    db_.execute(R"(INSERT INTO speaker_labels (meeting_id, speaker_id, label) VALUES (?, ?, ?)
ON CONFLICT(meeting_id, speaker_id) DO UPDATE SET label = excluded.label)",
                {V::text(meetingID_), V::text(speakerID), V::text(name)});
}

std::map<std::string, std::string> MeetingDatabase::labels() {
    std::map<std::string, std::string> byID;
    const auto rows = db_.query("SELECT speaker_id, label FROM speaker_labels WHERE meeting_id = ?",
                                {V::text(meetingID_)}, [](const SQLRow& row) {
                                    return std::pair{row.text(0), row.text(1)};
                                });
    for (const auto& [id, label] : rows) byID[id] = label;
    return byID;
}

void MeetingDatabase::replaceState(const std::vector<MeetingStateItem>& items) {
    db_.transaction([&] {
        db_.execute("DELETE FROM meeting_state WHERE meeting_id = ?", {V::text(meetingID_)});
        for (const auto& item : items)
            db_.execute(
                R"(INSERT INTO meeting_state (id, meeting_id, kind, text, assignee, source_ids, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?))",
                {V::text(item.id), V::text(meetingID_), text(MeetingStateItem::rawValue(item.kind)), V::text(item.text),
                 V::optional(item.assignee), V::text(joinSourceIDs(item.sourceTurnIDs)), V::real(now())});
    });
}

std::vector<MeetingStateItem> MeetingDatabase::state() {
    // Items written within one clock tick share a stamp; the row order keeps them as written.
    return db_.query(R"(SELECT id, kind, text, assignee, source_ids FROM meeting_state
WHERE meeting_id = ? ORDER BY kind, updated_at, rowid)",
                     {V::text(meetingID_)}, [](const SQLRow& row) {
                         return MeetingStateItem{
                             row.text(0),
                             MeetingStateItem::kindFromRawValue(row.text(1)).value_or(MeetingStateItem::Kind::summary),
                             row.text(2), row.optionalText(3), splitSourceIDs(row.text(4))};
                     });
}

}  // namespace LorvanCore
