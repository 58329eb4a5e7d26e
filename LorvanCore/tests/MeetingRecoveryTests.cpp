/*
 * Builds meeting folders under a scratch Recordings folder, lets MeetingRecovery look at them, and
 * compares what it offers with what was put there. The databases are written through
 * MeetingDatabase, while most tracks are text files whose number stands for a length, read by a
 * fake measure that is passed in. A scan has a side effect: it stores the interrupted status in
 * the unfinished meetings it can write to, so a second scan gives another result and the order of
 * scans and status reads matters. The last test turns to isEmptyStart and emptyStarts, which pick
 * out folders with nothing recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Recordings/MeetingRecovery.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Date = MeetingRecovery::Date;

// An end time of nine + 2h is stored as 1,760,000,000 + 7,200 = 1,760,007,200, the number the
// first test reads back.
const Date nine = Date(seconds(1'760'000'000));

struct MeetingRecoveryTest : ::testing::Test {
    platform::testing::ScratchFolder scratch{"recovery"};
    // Built from scratch, so it has to stay declared after it: members are initialised in order of
    // declaration.
    fs::path recordings = scratch / "Recordings";
    std::vector<fs::path> measured;
    // Seconds of a track: the number written in the file, nothing when there is no file.
    MeetingRecovery::AudioLength measure = [this](const fs::path& track) -> std::optional<double> {
        // Noted before the file is opened, so a request for a track that does not exist is
        // recorded too.
        measured.push_back(track);
        std::ifstream in(track);
        double seconds = 0;
        // Text that is not a number ends here as well, so a file of 'R' characters has no known
        // length.
        if (!(in >> seconds)) return std::nullopt;
        return seconds;
    };

    // Makes one meeting folder and closes its database on return. Without a status the database
    // has no meeting row, and without a session no session file is written; the tests use both
    // gaps.
    fs::path meeting(const std::string& id, std::optional<MeetingStatus> status,
                     std::optional<RecordingSession> session = std::nullopt) {
        const auto folder = recordings / id;
        MeetingDatabase db(folder, id);
        if (status) {
            // The title and start are the same in each row, so a title such as "Proc" or an order
            // by start must come from the session file.
            db.createMeeting("stored title", nine, "Me");
            db.setStatus(*status, std::nullopt);
        }
        if (session) session->save(folder);
        return folder;
    }
    // The stream is a temporary, so the file is closed before the next statement. Default
    // formatting keeps six significant digits: 12.3456 is written in full, a longer number would
    // be rounded.
    static void track(const fs::path& folder, const char* name, double seconds) {
        std::ofstream(folder / name) << seconds;
    }
    static RecordingSession session(const std::string& title, Date startedAt,
                                    std::optional<MeetingMode> mode = MeetingMode::online) {
        return {title, startedAt, 0, 0, mode};
    }
    std::vector<MeetingRecovery::Interrupted> scan() { return MeetingRecovery::scan(recordings, measure); }
};

// Nine entries go into the folder and two come back, the rows with status recording and
// processing.
TEST_F(MeetingRecoveryTest, MarksUnfinishedMeetingsInterruptedOnce) {
    meeting("recording", MeetingStatus::recording, session("Rec", nine));
    const auto processing = meeting("processing", MeetingStatus::processing, session("Proc", nine + 1h));
    meeting("interrupted", MeetingStatus::interrupted, session("Old", nine));
    meeting("complete", MeetingStatus::complete, session("Done", nine));
    meeting("no-row", std::nullopt, session("Empty", nine));
    {
        // The status is changed in SQL, past the MeetingStatus type that setStatus takes. The
        // block closes the connection before the scan.
        MeetingDatabase unknown(meeting("unknown-status", MeetingStatus::recording), "unknown-status");
        unknown.db().execute("UPDATE meetings SET status = 'paused'", {});
    }
    fs::create_directories(recordings / "tracks-only");
    track(recordings / "tracks-only", "remote.wav", 3);
    std::ofstream(recordings / ".DS_Store") << "x";
    fs::create_directories(recordings / "broken");
    // These bytes lack the SQLite file header and no track lies beside them, so the folder is
    // passed over without ending the scan.
    std::ofstream(recordings / "broken" / "meeting.db") << std::string(4096, 'x');
    {
        MeetingDatabase db(processing, "processing");
        db.setStatus(MeetingStatus::processing, nine + 2h);
        // Three jobs queued and one completed leave two pending segments.
        db.enqueue(JobKind::transcription, "a", "a");
        db.enqueue(JobKind::transcription, "b", "b");
        db.enqueue(JobKind::transcription, "c", "c");
        db.update("c", JobStatus::completed, std::nullopt);
    }

    const auto found = scan();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id(), "processing");
    EXPECT_EQ(found[0].title, "Proc");
    EXPECT_EQ(found[0].pendingSegments, 2);
    EXPECT_EQ(found[1].id(), "recording");
    EXPECT_EQ(found[1].directory, recordings / "recording");
    for (const char* id : {"recording", "processing"})
        EXPECT_EQ(MeetingDatabase(recordings / id, id).status(), MeetingStatus::interrupted);
    EXPECT_EQ(MeetingDatabase(recordings / "complete", "complete").status(), MeetingStatus::complete);
    // The stored end time stays.
    EXPECT_EQ(MeetingDatabase(processing, "processing")
                  .db()
                  .query("SELECT ended_at FROM meetings", {}, [](const SQLRow& r) { return r.real(0); })
                  .at(0),
              1'760'007'200.0);
    // Both meetings are now interrupted, a status the scan does not offer.
    EXPECT_TRUE(scan().empty());
}

// An online meeting is measured by remote.wav, an in-person one by local.wav, and a session
// without a mode counts as online. The starts go back an hour at a time, which fixes the order of
// found as call, room, legacy, silent.
TEST_F(MeetingRecoveryTest, MeasuresTheMainTrackOfTheMode) {
    const auto call = meeting("call", MeetingStatus::recording, session("Call", nine));
    // 12.3456 s is 12345.6 ms and is expected as 12345: the fraction is cut off, not rounded.
    track(call, "remote.wav", 12.3456);
    // A decoy: measuring the wrong track would show up as 99000 ms.
    track(call, "local.wav", 99);
    const auto room = meeting("room", MeetingStatus::recording, session("Room", nine - 1h, MeetingMode::inPerson));
    track(room, "remote.wav", 99);
    track(room, "local.wav", 7.5);
    const auto legacy = meeting("legacy", MeetingStatus::recording, session("Legacy", nine - 2h, std::nullopt));
    track(legacy, "remote.wav", 0.0009);
    meeting("silent", MeetingStatus::recording, session("Silent", nine - 3h));

    const auto found = scan();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].mode, MeetingMode::online);
    EXPECT_EQ(found[0].availableMs, 12345);
    EXPECT_EQ(found[1].mode, MeetingMode::inPerson);
    EXPECT_EQ(found[1].availableMs, 7500);
    EXPECT_EQ(found[2].mode, MeetingMode::online);
    EXPECT_EQ(found[2].availableMs, 0);
    EXPECT_EQ(found[3].availableMs, 0);
    std::sort(measured.begin(), measured.end());
    // One request per meeting and none for the decoys; the silent meeting is asked about although
    // it has no file.
    EXPECT_EQ(measured, (std::vector<fs::path>{call / "remote.wav", legacy / "remote.wav", room / "local.wav",
                                               recordings / "silent" / "remote.wav"}));
}

// The start in the session file decides the order, latest first. A meeting with no usable session
// gets a fixed title, online mode and distantPast as its start, which puts it behind the rest.
TEST_F(MeetingRecoveryTest, NewestFirstAndMeetingsWithoutASessionLast) {
    meeting("nine", MeetingStatus::recording, session("Nine", nine));
    meeting("lost", MeetingStatus::recording);
    meeting("ten", MeetingStatus::recording, session("Ten", nine + 1h));
    // An empty title is kept; the substitute title is for a missing session, not a blank one.
    meeting("untitled", MeetingStatus::recording, session("", nine - 1h));
    const auto brokenSession = meeting("garbled", MeetingStatus::processing);
    // The start is not a valid time, and that discards the whole file: even the readable title "x"
    // is not used.
    std::ofstream(brokenSession / "session.json") << R"({"title":"x","startedAt":"yesterday"})";

    const auto found = scan();
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].title, "Ten");
    EXPECT_EQ(found[1].title, "Nine");
    EXPECT_EQ(found[2].title, "");
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_EQ(found[i].title, "Recovered meeting");
        EXPECT_EQ(found[i].startedAt, MeetingRecovery::distantPast());
        EXPECT_EQ(found[i].mode, MeetingMode::online);
    }
}

// The sort by start has to be stable, or meetings with the same start could change places.
TEST_F(MeetingRecoveryTest, EqualStartsKeepTheListingOrder) {
    for (const char* id : {"a", "b", "c", "d"}) meeting(id, MeetingStatus::recording, session(id, nine));
    std::vector<std::string> listed;
    // The file system's order need not be alphabetical, so it is read here instead of being
    // assumed to be a, b, c, d.
    for (const auto& entry : fs::directory_iterator(recordings)) listed.push_back(entry.path().filename().string());
    std::vector<std::string> scanned;
    for (const auto& m : scan()) scanned.push_back(m.id());
    EXPECT_EQ(scanned, listed);
}

TEST_F(MeetingRecoveryTest, NothingToScan) {
    EXPECT_TRUE(MeetingRecovery::scan(scratch / "absent", measure).empty());
    std::ofstream(scratch / "file") << "x";
    EXPECT_TRUE(MeetingRecovery::scan(scratch / "file", measure).empty());
    // A measure that throws counts as no audio.
    meeting("m", MeetingStatus::recording, session("M", nine));
    const auto found = MeetingRecovery::scan(
        recordings, [](const fs::path&) -> std::optional<double> { throw std::runtime_error("cannot read"); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].availableMs, 0);
}

// Another process holds a meeting's write lock (a backup tool, the command line): the scan offers the
// meeting without marking it, and the scan after the lock is gone marks it.
TEST_F(MeetingRecoveryTest, AMeetingAnotherProcessHoldsIsStillOffered) {
    const auto folder = meeting("held", MeetingStatus::recording, session("Held", nine));
    // Two one-way signals: the child writes to ready once it holds the lock, then waits on release
    // until the parent closes its end.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // meeting() has closed its connection by now; a SQLite connection must not be carried across a
    // fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // An exception must not leave this branch, or the child would go on running the parent's
        // tests. _exit then ends it without the fixture's destructors, so the scratch folder is
        // not cleaned up under the parent.
        try {
            MeetingDatabase db(folder, "held");
            // Takes the write lock at once; a plain BEGIN would wait for the first write.
            db.db().execute("BEGIN IMMEDIATE", {});
            db.db().execute("UPDATE meetings SET title = 'held elsewhere'", {});
            (void)::write(ready[1], "x", 1);
            // No byte is sent: the read returns 0 once the last write end of release is closed.
            // The child therefore closes its own copy first; with that open, the wait would not
            // end.
            char done;
            (void)::read(release[0], &done, 1);
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char go;
    // Blocks until the lock is held. If the child fails before that, its exit closes the pipe, the
    // read returns 0 and the test stops here.
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    const auto whileHeld = scan();
    ASSERT_EQ(whileHeld.size(), 1u);
    EXPECT_EQ(whileHeld[0].title, "Held");
    ::close(release[1]);
    int status = 0;
    // The child must be gone, and its lock with it, before the next scan can mark the meeting.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(MeetingDatabase(folder, "held").status(), MeetingStatus::recording);
    EXPECT_EQ(scan().size(), 1u);
    EXPECT_EQ(MeetingDatabase(folder, "held").status(), MeetingStatus::interrupted);
}

// A damaged database beside the saved tracks (cut in half, only its first page, its schema or all of it
// overwritten): the meeting is still offered, marked damaged, so its audio can be transcribed; the file
// stays as it was.
TEST_F(MeetingRecoveryTest, ADamagedDatabaseBesideItsTracksIsOffered) {
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> damage;
    } cases[] = {
        {"cut in half", [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }},
        {"one page", [](const std::string& bytes) { return bytes.substr(0, 4096); }},
        // SQLite says "malformed database schema (…)", a message of its own for this damage.
        {"schema overwritten",
         [](const std::string& bytes) {
             std::string broken = bytes;
             const auto at = broken.find("CREATE TABLE");
             // Both texts have 12 characters, so nothing after them moves within the file.
             if (at != std::string::npos) broken.replace(at, 12, "CREATE TABLX");
             return broken;
         }},
        {"random bytes",
         [](const std::string& bytes) {
             std::string noise(bytes.size(), '\0');
             // The fixed seed gives the same bytes in each run. The 32-bit arithmetic wraps, and
             // the top eight bits become the character: 7 * 1664525 + 1013904223 = 1025555898, and
             // shifted right by 24 that is 61.
             std::uint32_t seed = 7;
             for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
             return noise;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(recordings);
        const auto folder = meeting("m", MeetingStatus::recording, session("Damaged", nine));
        {
            // Closed before the file is read: in WAL mode SQLite moves its log into the main file
            // when the last connection closes.
            MeetingDatabase db(folder, "m");
            std::vector<TurnRecord> turns;
            // 400 turns of 300 characters make about 120,000 bytes, far more than one 4096-byte
            // page, so cutting the file really loses content.
            for (int i = 0; i < 400; ++i) {
                TurnRecord turn;
                turn.id = "t" + std::to_string(i);
                turn.speakerID = "S1";
                turn.startMs = i * 1000;
                turn.endMs = i * 1000 + 900;
                turn.rawText = std::string(300, 'w');
                turns.push_back(turn);
            }
            db.upsert(turns);
        }
        track(folder, "remote.wav", 42);
        const auto file = folder / MeetingDatabase::fileName;
        const std::string damagedBytes = c.damage(platform::readFileContents(file).value());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damagedBytes;

        const auto found = scan();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].damaged);
        // The title comes from the session file and the length from the track, so neither needs a
        // readable database.
        EXPECT_EQ(found[0].title, "Damaged");
        EXPECT_EQ(found[0].availableMs, 42'000);
        EXPECT_EQ(platform::readFileContents(file), damagedBytes);
    }
    // Without a saved track there is nothing to offer.
    fs::remove(recordings / "m" / "remote.wav");
    // The folder still holds the noise database and the session file of the last case.
    EXPECT_TRUE(scan().empty());
}

}  // namespace
// A start that recorded nothing leaves the session file, the database and tracks of no audio; any
// second of audio, a track that cannot be measured past a WAV header, or a file of another kind keeps
// the folder, as does a folder without a session file.
TEST_F(MeetingRecoveryTest, EmptyStartsAreTheFoldersWithNothingRecorded) {
    struct Case {
        const char* id;
        std::function<void(const fs::path&)> add;
        bool empty;
    };
    // The two files of 'R' mark the limit: neither can be measured, so size decides. 44 bytes are
    // no more than a WAV header and count as empty, 45 bytes keep the folder. A measured length
    // above zero keeps it too, even 0.02 s.
    const Case cases[] = {
        {"bare", [](const fs::path&) {}, true},
        {"silent-tracks",
         [](const fs::path& f) {
             track(f, "local.wav", 0);
             track(f, "local-transcription.wav", 0);
         },
         true},
        {"journal", [](const fs::path& f) { std::ofstream(f / "meeting.db-wal") << "x"; }, true},
        {"header-only", [](const fs::path& f) { std::ofstream(f / "remote.wav") << std::string(44, 'R'); }, true},
        {"audio", [](const fs::path& f) { track(f, "local.wav", 0.02); }, false},
        {"unreadable-track", [](const fs::path& f) { std::ofstream(f / "remote.wav") << std::string(45, 'R'); }, false},
        {"other-file", [](const fs::path& f) { std::ofstream(f / "notes.md") << "mine"; }, false},
        {"no-session", [](const fs::path& f) { fs::remove(f / RecordingSession::fileName); }, false},
    };
    std::vector<fs::path> expected;
    for (const auto& c : cases) {
        // The meetings are stored as complete, so an empty start is recognised by its files and
        // not by an unfinished status.
        const auto folder = meeting(c.id, MeetingStatus::complete, session("New note", nine));
        c.add(folder);
        if (c.empty) expected.push_back(folder);
        EXPECT_EQ(MeetingRecovery::isEmptyStart(folder, measure), c.empty) << c.id;
    }
    // The folder-wide search has to agree with the single checks above; both lists are sorted
    // because the listing order is not fixed.
    auto found = MeetingRecovery::emptyStarts(recordings, measure);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(MeetingRecovery::emptyStarts(scratch / "nowhere", measure).empty());
}

}  // namespace LorvanCore
