#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Database/SQLiteDatabase.h"
#include "LorvanCore/Meetings/AudioSegmentRecord.h"
#include "LorvanCore/Meetings/MeetingStateItem.h"
#include "LorvanCore/Meetings/MeetingStatus.h"
#include "LorvanCore/Meetings/ProcessingJob.h"
#include "LorvanCore/Meetings/SpeakerSegmentRecord.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Meetings/WordRecord.h"
#include "platform/foundation/Clock.h"

namespace LorvanCore {

// The store of one meeting over its own `meeting.db`: one operation per statement, every outside
// value bound as a parameter. Shared (by shared_ptr) by a live meeting's session, transcriber and
// diarizer; every method is synchronous and thread-safe, throws SQLiteDatabase::DBError, and leaves
// the file unchanged by a failed statement. The batch writers run as one transaction each. No cache:
// every read goes to the file.
class MeetingDatabase {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::int64_t schemaVersion = 2;
    static constexpr const char* fileName = "meeting.db";

    // Opens `<directory>/meeting.db` (creating folder and file when needed) with the meeting id as
    // the connection's label and brings the schema up to date. `clock` stamps jobs and notes.
    MeetingDatabase(const std::filesystem::path& directory, std::string meetingID,
                    const platform::AbsoluteClock& clock = platform::AbsoluteClock::system());

    SQLiteDatabase& db() { return db_; }
    const std::string& meetingID() const { return meetingID_; }
    const std::filesystem::path& fileURL() const { return db_.url(); }

    // The meeting row, status "recording"; an existing row only takes the new title.
    void createMeeting(const std::string& title, Date startedAt, const std::string& localUserName);
    // Without an end time the stored one stays.
    void setStatus(MeetingStatus status, std::optional<Date> endedAt);
    // Nothing without a row or for a status text that is no known status.
    std::optional<MeetingStatus> status();

    // A segment whose id exists keeps its track and start and takes the new end.
    void insert(const AudioSegmentRecord& segment);
    // Of one track, or of both when none; ordered by start.
    std::vector<AudioSegmentRecord> segments(std::optional<AudioTrack> source);

    // A pending job; an existing job with this id is left untouched.
    void enqueue(JobKind kind, const std::optional<std::string>& payload, const std::string& id);
    // Sets status and last error (cleared without one); marking running counts an attempt.
    void update(const std::string& job, JobStatus status, const std::optional<std::string>& error);
    // Pending, running and retry jobs, oldest change first.
    std::vector<UnfinishedJob> unfinishedJobs();

    // The segment's words replaced by these, in one transaction (a savepoint inside an open one).
    void replaceWords(const std::string& segmentID, const std::vector<WordRecord>& words);
    // Words starting in [from, to), by start then position.
    std::vector<WordRecord> words(std::int64_t fromMs, std::int64_t toMs);

    // Inserts or updates each turn in one transaction (a savepoint inside an open one); an existing turn keeps its track and tidied
    // text. A turn's own `cleanText` is not written.
    void upsert(const std::vector<TurnRecord>& turns);
    std::vector<TurnRecord> turns();
    // Turns with no tidied text at all and a raw text that is not empty.
    std::vector<TurnRecord> turnsNeedingCleanup();
    void setCleanText(const std::string& text, const std::string& turnID);
    void clearCleanText(const std::string& turnID);

    // The window's earlier spans replaced by these, in one transaction.
    void replaceSpeakerSegments(std::int64_t windowID, const std::vector<SpeakerSegmentRecord>& segments);
    // Every stored span of the meeting, ordered by start (the live diarizer resumes from them).
    std::vector<SpeakerSegmentRecord> speakerSegments();
    void setLabel(const std::string& name, const std::string& speakerID);
    std::map<std::string, std::string> labels();

    // The live notes replaced by these, in one transaction, stamped in list order.
    void replaceState(const std::vector<MeetingStateItem>& items);
    // Ordered by the kind's raw string, then in the order written.
    std::vector<MeetingStateItem> state();

private:
    double now() const;

    SQLiteDatabase db_;
    std::string meetingID_;
    const platform::AbsoluteClock& clock_;
};

}  // namespace LorvanCore
