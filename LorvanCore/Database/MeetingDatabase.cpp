/*
 * Reads and writes the rows of one meeting by binding values, in order, to the texts in
 * MeetingStatements. The constructor migrates the schema first, so the other methods can count on
 * the tables and columns being there. Writes turn enums into their raw strings and dates into
 * seconds, and the row helpers at the top turn result columns back into records. Methods that
 * replace or write a batch wrap their statements in a transaction or savepoint, so a reader does
 * not find the old rows gone and the new ones half written.
 */
#include "LorvanCore/Database/MeetingDatabase.h"

#include "LorvanCore/Database/MeetingSchema.h"
#include "LorvanCore/Database/MeetingStatements.h"

namespace LorvanCore {

namespace {

using V = SQLValue;

V text(std::string_view value) {
    return V::text(std::string(value));
}

// The fraction of a second is kept, which the ordering by updated_at depends on when several rows
// are stamped close together.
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

// Columns are read by position; both segment queries select them in this same order.
AudioSegmentRecord segmentRow(const SQLRow& row) {
    return {row.text(0), trackOf(row.text(1)), row.integer(2), row.integer(3)};
}

WordRecord wordRow(const SQLRow& row) {
    return {row.text(0), row.integer(1), row.text(2), row.integer(3), row.integer(4)};
}

// Fields are filled by column position, so this list has to follow both the SELECT in
// MeetingStatements::turns and the field order of TurnRecord. An attribution text that names no
// source reads as unknown, and the last field stays empty while clean_text is NULL.
TurnRecord turnRow(const SQLRow& row) {
    return {row.text(0),          trackOf(row.text(1)),
            row.text(2),          row.integer(3),
            row.integer(4),       row.text(5),
            stateOf(row.text(6)), attributionSourceFromRawValue(row.text(7)).value_or(AttributionSource::unknown),
            row.optionalText(8)};
}

// Reverses joinSourceIDs: "a,b" gives a and b. Empty pieces are dropped, so "a,,b" also gives two
// ids and an empty text gives none.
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

// Ids must not contain a comma: nothing is escaped, so such an id would come back from
// splitSourceIDs as two.
std::string joinSourceIDs(const std::vector<std::string>& ids) {
    std::string joined;
    for (const auto& id : ids) {
        if (!joined.empty()) joined += ',';
        joined += id;
    }
    return joined;
}

}  // namespace

// db_ is declared before meetingID_ and is therefore initialised first, while the parameter still
// holds the id; swapping the two members would hand db_ a moved-from string. The clock is kept by
// reference and has to outlive this object.
MeetingDatabase::MeetingDatabase(const std::filesystem::path& directory, std::string meetingID,
                                 const platform::AbsoluteClock& clock)
    : db_(directory / fileName, meetingID), meetingID_(std::move(meetingID)), clock_(clock) {
    MeetingSchema::migrate(db_);
}

double MeetingDatabase::now() const {
    return secondsSince1970(clock_.now());
}

void MeetingDatabase::createMeeting(const std::string& title, Date startedAt, const std::string& localUserName) {
    db_.execute(MeetingStatements::createMeeting,
                {V::text(meetingID_), V::text(title), V::real(secondsSince1970(startedAt)),
                 text(rawValue(MeetingStatus::recording)), V::text(localUserName)});
}

void MeetingDatabase::setStatus(MeetingStatus status, std::optional<Date> endedAt) {
    // A missing end time is bound as NULL, which the statement's COALESCE replaces with the stored
    // value.
    db_.execute(
        MeetingStatements::setStatus,
        {text(rawValue(status)), endedAt ? V::real(secondsSince1970(*endedAt)) : V::null(), V::text(meetingID_)});
}

std::optional<MeetingStatus> MeetingDatabase::status() {
    const auto rows =
        db_.query(MeetingStatements::status, {V::text(meetingID_)}, [](const SQLRow& row) { return row.text(0); });
    if (rows.empty()) return std::nullopt;
    return meetingStatusFromRawValue(rows.front());
}

void MeetingDatabase::insert(const AudioSegmentRecord& segment) {
    db_.execute(MeetingStatements::insertSegment,
                {V::text(segment.id), V::text(meetingID_), text(rawValue(segment.source)), V::integer(segment.startMs),
                 V::integer(segment.endMs)});
}

std::vector<AudioSegmentRecord> MeetingDatabase::segments(std::optional<AudioTrack> source) {
    if (!source) return db_.query(MeetingStatements::segments, {V::text(meetingID_)}, segmentRow);
    return db_.query(MeetingStatements::segmentsOfTrack, {V::text(meetingID_), text(rawValue(*source))}, segmentRow);
}

void MeetingDatabase::enqueue(JobKind kind, const std::optional<std::string>& payload, const std::string& id) {
    db_.execute(MeetingStatements::enqueue, {V::text(id), V::text(meetingID_), text(rawValue(kind)),
                                             text(rawValue(JobStatus::pending)), V::optional(payload), V::real(now())});
}

void MeetingDatabase::update(const std::string& job, JobStatus status, const std::optional<std::string>& error) {
    // The third value is added to the stored attempts: a job that goes pending, running, retry,
    // running ends with 2, since the other changes add 0.
    db_.execute(MeetingStatements::updateJob,
                {text(rawValue(status)), V::optional(error), V::integer(status == JobStatus::running ? 1 : 0),
                 V::real(now()), V::text(job)});
}

std::vector<UnfinishedJob> MeetingDatabase::unfinishedJobs() {
    return db_.query(MeetingStatements::unfinishedJobs, {V::text(meetingID_)}, [](const SQLRow& row) {
        return UnfinishedJob{row.text(0), JobKind::transcription, row.optionalText(2), row.integer(3)};
    });
}

void MeetingDatabase::replaceWords(const std::string& segmentID, const std::vector<WordRecord>& words) {
    // The delete goes by the segmentID argument but each insert by the word's own segmentID, so
    // the two must agree, or words land under a segment that was not cleared. Positions must be
    // unique within a segment because they are part of the primary key. An empty list just removes
    // the stored words.
    db_.savepoint([&] {
        db_.execute(MeetingStatements::deleteWords, {V::text(segmentID)});
        for (const auto& word : words)
            db_.execute(MeetingStatements::insertWord,
                        {V::text(meetingID_), V::text(word.segmentID), V::integer(word.position), V::text(word.text),
                         V::integer(word.startMs), V::integer(word.endMs)});
    });
}

// The upper bound is exclusive: with ranges 0 to 1000 and 1000 to 2000, a word starting at 1000 is
// returned by the second one only.
std::vector<WordRecord> MeetingDatabase::words(std::int64_t fromMs, std::int64_t toMs) {
    return db_.query(MeetingStatements::words, {V::text(meetingID_), V::integer(fromMs), V::integer(toMs)}, wordRow);
}

void MeetingDatabase::upsert(const std::vector<TurnRecord>& turns) {
    // Tidied text survives an update even when the raw text changes, so a caller who wants the
    // turn tidied again has to use clearCleanText, which makes turnsNeedingCleanup return it.
    db_.savepoint([&] {
        for (const auto& turn : turns)
            db_.execute(MeetingStatements::upsertTurn,
                        {V::text(turn.id), V::text(meetingID_), text(rawValue(turn.source)), V::text(turn.speakerID),
                         V::integer(turn.startMs), V::integer(turn.endMs), V::text(turn.rawText),
                         text(rawValue(turn.state)), text(rawValue(turn.attribution))});
    });
}

std::vector<TurnRecord> MeetingDatabase::turns() {
    return db_.query(MeetingStatements::turns, {V::text(meetingID_)}, turnRow);
}

std::vector<TurnRecord> MeetingDatabase::turnsNeedingCleanup() {
    auto all = turns();
    // The test is for presence, not content: a turn whose tidied text was stored as an empty
    // string counts as done.
    std::erase_if(all, [](const TurnRecord& turn) { return turn.cleanText || turn.rawText.empty(); });
    return all;
}

void MeetingDatabase::setCleanText(const std::string& text, const std::string& turnID) {
    db_.execute(MeetingStatements::setCleanText, {V::text(text), V::text(turnID), V::text(meetingID_)});
}

void MeetingDatabase::clearCleanText(const std::string& turnID) {
    db_.execute(MeetingStatements::clearCleanText, {V::text(turnID), V::text(meetingID_)});
}

void MeetingDatabase::replaceSpeakerSegments(std::int64_t windowID, const std::vector<SpeakerSegmentRecord>& segments) {
    // As in replaceWords, the spans' own windowID is what gets written and should equal the
    // argument. Within a window, a speaker may have only one span per start time, as those three
    // columns form the primary key.
    db_.transaction([&] {
        db_.execute(MeetingStatements::deleteSpeakerSegments, {V::text(meetingID_), V::integer(windowID)});
        for (const auto& segment : segments)
            db_.execute(MeetingStatements::insertSpeakerSegment,
                        {V::text(meetingID_), V::text(segment.speakerID), V::integer(segment.startMs),
                         V::integer(segment.endMs), V::integer(segment.windowID), V::real(segment.confidence)});
    });
}

std::vector<SpeakerSegmentRecord> MeetingDatabase::speakerSegments() {
    return db_.query(MeetingStatements::speakerSegments, {V::text(meetingID_)}, [](const SQLRow& row) {
        return SpeakerSegmentRecord{row.text(0), row.integer(1), row.integer(2), row.integer(3), row.real(4)};
    });
}

void MeetingDatabase::setLabel(const std::string& name, const std::string& speakerID) {
    // The arguments come as name, then speaker, but are bound as speaker, then name, to match the
    // column list. All are strings, so a mix-up would compile.
    db_.execute(MeetingStatements::setLabel, {V::text(meetingID_), V::text(speakerID), V::text(name)});
}

std::map<std::string, std::string> MeetingDatabase::labels() {
    std::map<std::string, std::string> byID;
    const auto rows = db_.query(MeetingStatements::labels, {V::text(meetingID_)}, [](const SQLRow& row) {
        return std::pair{row.text(0), row.text(1)};
    });
    for (const auto& [id, label] : rows) byID[id] = label;
    return byID;
}

void MeetingDatabase::replaceState(const std::vector<MeetingStateItem>& items) {
    db_.transaction([&] {
        db_.execute(MeetingStatements::deleteState, {V::text(meetingID_)});
        // The clock is read anew for each item, so stamps follow list order as long as the clock
        // does not step back; state() sorts by them.
        for (const auto& item : items)
            db_.execute(
                MeetingStatements::insertStateItem,
                {V::text(item.id), V::text(meetingID_), text(MeetingStateItem::rawValue(item.kind)), V::text(item.text),
                 V::optional(item.assignee), V::text(joinSourceIDs(item.sourceTurnIDs)), V::real(now())});
    });
}

std::vector<MeetingStateItem> MeetingDatabase::state() {
    return db_.query(MeetingStatements::state, {V::text(meetingID_)}, [](const SQLRow& row) {
        // A kind text that is not recognised is shown as a summary, yet the row keeps the place
        // its stored text gave it in the sort.
        return MeetingStateItem{
            row.text(0), MeetingStateItem::kindFromRawValue(row.text(1)).value_or(MeetingStateItem::Kind::summary),
            row.text(2), row.optionalText(3), splitSourceIDs(row.text(4))};
    });
}

}  // namespace LorvanCore
