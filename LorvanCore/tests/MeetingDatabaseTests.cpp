/*
 * Exercises the meeting database against real files in a scratch folder. The fixture opens one
 * meeting and can open fresh ones; a table of rules runs one short scenario per meeting, writing
 * through the typed calls and reading back through them or through plain SQL. Separate tests cover
 * quoted outside text, a full disk, a writer killed after its writes, and several processes
 * opening one new meeting at once. The last two fork, and the children open their own connections.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "LorvanCore/Database/MeetingDatabase.h"
#include "platform/foundation/VirtualClock.h"
#include "LorvanCore/testing/TurnBuilder.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

using namespace std::chrono_literals;
using Kind = MeetingStateItem::Kind;
using V = SQLValue;
using Date = MeetingDatabase::Date;

// A fixed time, so that stored values can be compared as text and numbers: it reads back as
// 1760000000.0.
const Date nineOClock = Date(std::chrono::seconds(1'760'000'000));

// Half a second of the local user on the microphone, waiting for the speaker pass.
const testing::TurnBuilder ownTurn = testing::TurnBuilder()
                                         .speaker(std::string(localUserSpeakerID))
                                         .raw("text")
                                         .attribution(AttributionSource::localMicrophone);

struct MeetingDatabaseTest : ::testing::Test {
    platform::testing::ScratchFolder scratch{"meetingdb"};
    platform::VirtualClock clock;
    // Has to be declared after scratch and clock: fresh() uses both, and members are initialised
    // in declaration order.
    std::unique_ptr<MeetingDatabase> store = fresh("m1");

    // The id serves as the folder name and as the meeting id. createMeeting adds the meeting's
    // row, without which segments and turns are refused.
    std::unique_ptr<MeetingDatabase> fresh(const std::string& id) {
        auto db = std::make_unique<MeetingDatabase>(scratch / id, id, clock.absolute());
        db->createMeeting("Weekly", nineOClock, "Me");
        return db;
    }
    // Reads the first column of each row through the fixture's store, not through a database
    // passed in. Text is the default; double reads a real, and other types read an integer.
    template <class T = std::string>
    std::vector<T> column(const std::string& sql, std::vector<SQLValue> values = {}) {
        return store->db().query(sql, values, [](const SQLRow& r) {
            // A NULL is shown as "<null>", so that it can be told apart from an empty string.
            if constexpr (std::is_same_v<T, std::string>) return r.optionalText(0).value_or("<null>");
            else if constexpr (std::is_same_v<T, double>) return r.real(0);
            else return r.integer(0);
        });
    }
};

// The rules each statement keeps, one row per rule, each on a fresh meeting.
TEST_F(MeetingDatabaseTest, StatementRules) {
    struct Rule {
        std::string name;
        std::function<void(MeetingDatabase&)> check;
    };
    const std::vector<Rule> rules{
        {"creating again only renames",
         [&](MeetingDatabase& db) {
             // The status is moved on first, so a second createMeeting that reset it would show.
             // The later start and the other user name must leave no trace.
             db.setStatus(MeetingStatus::processing, std::nullopt);
             db.createMeeting("Renamed", nineOClock + 1h, "Someone else");
             EXPECT_EQ(
                 column("SELECT title || '|' || started_at || '|' || status || '|' || local_user_name FROM meetings"),
                 std::vector<std::string>{"Renamed|1760000000.0|processing|Me"});
         }},
        {"a status without an end keeps the stored end",
         [&](MeetingDatabase& db) {
             // Half an hour is 1800 s, hence the stored end of 1760001800. The second call passes
             // no end and must not clear it.
             db.setStatus(MeetingStatus::processing, nineOClock + 30min);
             db.setStatus(MeetingStatus::complete, std::nullopt);
             EXPECT_EQ(db.status(), MeetingStatus::complete);
             EXPECT_EQ(column<double>("SELECT ended_at FROM meetings"), std::vector<double>{1'760'001'800.0});
         }},
        {"an unknown status text or no row reads as none",
         [&](MeetingDatabase& db) {
             // The capital letter is enough to make the text unknown: the match is case-sensitive.
             db.db().execute("UPDATE meetings SET status = 'Complete'", {});
             EXPECT_EQ(db.status(), std::nullopt);
             db.db().execute("DELETE FROM meetings", {});
             EXPECT_EQ(db.status(), std::nullopt);
         }},
        {"a segment inserted again only takes the new end",
         [&](MeetingDatabase& db) {
             db.insert({"s1", AudioTrack::microphone, 100, 900});
             // Differs in track, start and end, but for a known id just the end of 1200 is taken.
             // s0 is inserted last and still comes first, because segments are read by start.
             db.insert({"s1", AudioTrack::systemAudio, 50, 1200});
             db.insert({"s0", AudioTrack::systemAudio, 0, 80});
             EXPECT_EQ(db.segments(std::nullopt),
                       (std::vector<AudioSegmentRecord>{{"s0", AudioTrack::systemAudio, 0, 80},
                                                        {"s1", AudioTrack::microphone, 100, 1200}}));
             EXPECT_EQ(db.segments(AudioTrack::systemAudio),
                       (std::vector<AudioSegmentRecord>{{"s0", AudioTrack::systemAudio, 0, 80}}));
         }},
        {"an unknown track text reads as the call's audio",
         [&](MeetingDatabase& db) {
             db.insert({"s1", AudioTrack::microphone, 0, 10});
             db.upsert({ownTurn.id("t1").times(0, 500)});
             // Plain SQL puts in texts that an AudioTrack argument cannot express.
             db.db().execute("UPDATE audio_segments SET source = 'Microphone'", {});
             db.db().execute("UPDATE transcript_turns SET source = 'speaker'", {});
             EXPECT_EQ(db.segments(std::nullopt).at(0).source, AudioTrack::systemAudio);
             EXPECT_EQ(db.turns().at(0).source, AudioTrack::systemAudio);
         }},
        {"jobs: enqueue once, attempts per running, error cleared, unfinished only",
         [&](MeetingDatabase& db) {
             // The second argument is the payload and may be absent; the third is the job's id,
             // which decides whether the job exists already.
             db.enqueue(JobKind::transcription, "s1", "s1");
             clock.advance(1s);
             db.enqueue(JobKind::transcription, std::nullopt, "s2");
             clock.advance(1s);
             // Attempts rise with each update to running, even without a change in between, which
             // gives 3. The later retry and completed updates add none.
             for (int i = 0; i < 3; ++i) db.update("s1", JobStatus::running, std::nullopt);
             db.update("s1", JobStatus::retry, "engine failed");
             EXPECT_EQ(column("SELECT last_error FROM processing_jobs WHERE id = 's1'"),
                       std::vector<std::string>{"engine failed"});
             // Passing no error overwrites the stored message with NULL.
             db.update("s1", JobStatus::completed, std::nullopt);
             EXPECT_EQ(column("SELECT last_error FROM processing_jobs WHERE id = 's1'"),
                       std::vector<std::string>{"<null>"});
             db.enqueue(JobKind::transcription, "other", "s1");  // even a completed job stays as it is
             db.update("unknown", JobStatus::failed, "x");       // no such job: no change, no error
             EXPECT_EQ(column<std::int64_t>("SELECT attempts FROM processing_jobs WHERE id = 's1'"),
                       std::vector<std::int64_t>{3});
             // Status and payload are joined to "completed" + "s1": the second enqueue neither
             // restarted the job nor stored "other".
             EXPECT_EQ(column("SELECT status || payload FROM processing_jobs WHERE id = 's1'"),
                       std::vector<std::string>{"completeds1"});
             EXPECT_EQ(db.unfinishedJobs(),
                       (std::vector<UnfinishedJob>{{"s2", JobKind::transcription, std::nullopt, 0}}));
             db.update("s2", JobStatus::running, std::nullopt);
             clock.advance(1s);
             db.enqueue(JobKind::transcription, "s3", "s3");
             // A failed job counts as finished, just like a completed one, so s3 alone is left.
             db.update("s2", JobStatus::failed, "gave up");
             EXPECT_EQ(db.unfinishedJobs(), (std::vector<UnfinishedJob>{{"s3", JobKind::transcription, "s3", 0}}));
         }},
        {"unfinished jobs come oldest change first",
         [&](MeetingDatabase& db) {
             for (const char* id : {"a", "b", "c"}) {
                 db.enqueue(JobKind::transcription, id, id);
                 // Gives the jobs distinct change times. Without these steps the order asked for
                 // below would rest on a tie.
                 clock.advance(1s);
             }
             // The retry makes a the most recently changed job and moves it behind c.
             db.update("a", JobStatus::retry, "x");
             std::vector<std::string> ids;
             for (const auto& job : db.unfinishedJobs()) ids.push_back(job.id);
             EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
         }},
        {"words: replaced whole, half-open range, a failed batch keeps the old words",
         [&](MeetingDatabase& db) {
             db.insert({"s1", AudioTrack::microphone, 0, 5000});
             db.replaceWords("s1", {{"s1", 0, "old", 500, 900}});
             // Handed over out of order on purpose. a and b share the start 1000 and are read back
             // by index, while c starts exactly at the end of the range, 2000, and is left out.
             db.replaceWords("s1",
                             {{"s1", 1, "b", 1000, 1400}, {"s1", 0, "a", 1000, 1200}, {"s1", 2, "c", 2000, 2400}});
             EXPECT_EQ(db.words(1000, 2000),
                       (std::vector<WordRecord>{{"s1", 0, "a", 1000, 1200}, {"s1", 1, "b", 1000, 1400}}));
             // Two words with the same index collide. The whole replacement must be undone,
             // including the removal of the old words, so the three from before are still there.
             EXPECT_THROW(db.replaceWords("s1", {{"s1", 0, "x", 0, 1}, {"s1", 0, "y", 2, 3}}), SQLiteDatabase::DBError);
             EXPECT_EQ(db.words(0, 10000).size(), 3u);
             // Words need an existing segment; there is none called "nope".
             EXPECT_THROW(db.replaceWords("nope", {{"nope", 0, "x", 0, 1}}), SQLiteDatabase::DBError);
             // An empty list is a valid replacement and clears the segment's words.
             db.replaceWords("s1", {});
             EXPECT_TRUE(db.words(0, 10000).empty());
         }},
        {"upsert keeps the tidied text; clearing removes it",
         [&](MeetingDatabase& db) {
             db.upsert({ownTurn.id("t1").times(0, 500).raw("hello there"), ownTurn.id("t2").times(1000, 1500)});
             db.setCleanText("Hello there.", "t1");
             // Changes the times, raw text, speaker, state, attribution, track and tidied text at
             // once, to show which of them an upsert takes over.
             const TurnRecord changed = ownTurn.id("t1")
                                            .times(100, 600)
                                            .raw("hello there again")
                                            .speaker("SPEAKER_01")
                                            .state(TurnState::final)
                                            .attribution(AttributionSource::voiceSeparation)
                                            .source(AudioTrack::systemAudio)
                                            .clean("ignored");
             db.upsert({changed});
             auto expected = changed;
             // The track and the tidied text are the two fields that keep their stored values when
             // a turn is written again.
             expected.source = AudioTrack::microphone;
             expected.cleanText = "Hello there.";
             EXPECT_EQ(db.turns().at(0), expected);
             db.clearCleanText("t1");
             EXPECT_EQ(db.turns().at(0).cleanText, std::nullopt);
             EXPECT_NO_THROW(db.upsert({}));
             EXPECT_EQ(db.turns().size(), 2u);
         }},
        {"turns needing cleanup: no tidied text at all and some raw text",
         [&](MeetingDatabase& db) {
             // a has no raw text, so there is nothing to tidy, but the single space of b counts as
             // text. c and d have been tidied, d to an empty string, which is not the same as
             // having no tidied text.
             db.upsert({ownTurn.id("a").times(0, 500).raw(""), ownTurn.id("b").times(1, 501).raw(" "),
                        ownTurn.id("c").times(2, 502).raw("done"), ownTurn.id("d").times(3, 503).raw("emptied"),
                        ownTurn.id("e").times(4, 504).raw("todo")});
             db.setCleanText("Done.", "c");
             db.setCleanText("", "d");
             std::vector<std::string> ids;
             for (const auto& t : db.turnsNeedingCleanup()) ids.push_back(t.id);
             EXPECT_EQ(ids, (std::vector<std::string>{"b", "e"}));
         }},
        {"unknown state and attribution texts read as provisional and unknown",
         [&](MeetingDatabase& db) {
             db.upsert({ownTurn.id("t1").times(0, 500).state(TurnState::final)});
             // Reading final back first shows that the provisional below comes from the unknown
             // text and is not what every turn reads as.
             EXPECT_EQ(db.turns().at(0).state, TurnState::final);
             db.db().execute("UPDATE transcript_turns SET state = 'Final', attribution = 'ocr'", {});
             EXPECT_EQ(db.turns().at(0).state, TurnState::provisional);
             EXPECT_EQ(db.turns().at(0).attribution, AttributionSource::unknown);
         }},
        {"speaker spans replaced per window and read back by start",
         [&](MeetingDatabase& db) {
             db.replaceSpeakerSegments(1, {{"A", 5000, 6000, 1, 0.5}, {"B", 1000, 2000, 1, 1.0}});
             db.replaceSpeakerSegments(2, {{"C", 3000, 4000, 2, 0.75}});
             // Replaces both earlier spans of window 1 and leaves window 2 alone. The new span is
             // written last but starts at 500, so it is read first.
             db.replaceSpeakerSegments(1, {{"A", 500, 900, 1, 0.25}});
             EXPECT_EQ(db.speakerSegments(),
                       (std::vector<SpeakerSegmentRecord>{{"A", 500, 900, 1, 0.25}, {"C", 3000, 4000, 2, 0.75}}));
         }},
        {"labels are one per speaker",
         [&](MeetingDatabase& db) {
             EXPECT_TRUE(db.labels().empty());
             // The name comes first and the speaker second. The third call overwrites "Anna",
             // since a speaker has one label.
             db.setLabel("Anna", "SPEAKER_01");
             db.setLabel("Ben", "SPEAKER_02");
             db.setLabel("Anne", "SPEAKER_01");
             EXPECT_EQ(db.labels(),
                       (std::map<std::string, std::string>{{"SPEAKER_01", "Anne"}, {"SPEAKER_02", "Ben"}}));
         }},
        {"notes: kind order, written order within a kind, source ids split",
         [&](MeetingDatabase& db) {
             db.replaceState({{"1", Kind::topic, "Budget", std::nullopt, {}},
                              {"2", Kind::decision, "Ship it", std::nullopt, {"t1", "t2"}},
                              {"3", Kind::actionItem, "Write notes", "Carol", {"t3"}},
                              {"4", Kind::decision, "Hire", std::nullopt, {}}});
             // Action items come before decisions and decisions before topics, whatever order they
             // were written in. The two decisions keep their written order, 2 before 4.
             const std::vector<MeetingStateItem> expected{{"3", Kind::actionItem, "Write notes", "Carol", {"t3"}},
                                                          {"2", Kind::decision, "Ship it", std::nullopt, {"t1", "t2"}},
                                                          {"4", Kind::decision, "Hire", std::nullopt, {}},
                                                          {"1", Kind::topic, "Budget", std::nullopt, {}}};
             EXPECT_EQ(db.state(), expected);
             // The ids are stored in one column, joined by commas without spaces.
             EXPECT_EQ(column("SELECT source_ids FROM meeting_state WHERE id = '2'"),
                       std::vector<std::string>{"t1,t2"});
             // Splitting ",a,,b," gives five pieces, three of them empty; these are dropped and a
             // and b remain. The unknown kind reads as a summary, and the item still comes last.
             db.db().execute("UPDATE meeting_state SET source_ids = ',a,,b,', kind = 'risk' WHERE id = '1'", {});
             EXPECT_EQ(db.state().back(), (MeetingStateItem{"1", Kind::summary, "Budget", std::nullopt, {"a", "b"}}));
             db.replaceState({});
             EXPECT_TRUE(db.state().empty());
         }},
        {"rows of a meeting without its row are refused",
         [&](MeetingDatabase& db) {
             // Takes away the row that segments and turns refer to, so both inserts below must
             // throw.
             db.db().execute("DELETE FROM meetings", {});
             EXPECT_THROW(db.insert({"s1", AudioTrack::microphone, 0, 10}), SQLiteDatabase::DBError);
             EXPECT_THROW(db.upsert({ownTurn.id("t1").times(0, 500)}), SQLiteDatabase::DBError);
         }},
    };
    for (const auto& rule : rules) {
        // Adds the rule's name to failure messages, because the checks run from one shared loop.
        SCOPED_TRACE(rule.name);
        // The row's position in the table gives each rule its own folder, "rule-0" and so on. This
        // works because rule is a reference into the vector, not a copy. The new database has to
        // go into store, since column() reads from there.
        store = fresh("rule-" + std::to_string(&rule - rules.data()));
        rule.check(*store);
    }
}

TEST_F(MeetingDatabaseTest, OutsideTextIsBoundNeverSpliced) {
    // The quote would end a string literal if this text were pasted into a statement, and the rest
    // would drop the table that is read below.
    const std::string hostile = "x'); DROP TABLE transcript_turns; --";
    store->createMeeting(hostile, nineOClock, hostile);
    store->upsert({ownTurn.id(hostile).times(0, 500).raw(hostile).speaker(hostile)});
    store->setLabel(hostile, hostile);
    EXPECT_EQ(store->turns().at(0).rawText, hostile);
    EXPECT_EQ(store->labels().at(hostile), hostile);
    // Here the text is the meeting id itself, while the folder keeps a plain name.
    auto other = std::make_unique<MeetingDatabase>(scratch / "m2", hostile);
    other->createMeeting("T", nineOClock, "Me");
    EXPECT_EQ(other->status(), MeetingStatus::recording);
}

// The disk fills in the middle of a batch: the batch is refused whole and what was stored stays.
TEST_F(MeetingDatabaseTest, AFullDiskLosesNothingStored) {
    store->upsert({ownTurn.id("kept").times(0, 500).raw("before the disk filled")});
    const auto pages = store->db().query("PRAGMA page_count", {}, [](const SQLRow& r) { return r.integer(0); }).at(0);
    // SQLite refuses to let the file grow past this many pages, which stands in for a full disk.
    // The limit holds for this connection, the one the batch below uses.
    store->db().execute("PRAGMA max_page_count = " + std::to_string(pages + 2), {});
    std::vector<TurnRecord> batch;
    // 500 turns of 200 characters make 100,000 bytes of raw text, far more than two further pages
    // hold at SQLite's default page size.
    for (int i = 0; i < 500; ++i)
        batch.push_back(ownTurn.id("t" + std::to_string(i)).times(1000 + i, 1000 + i + 500).raw(std::string(200, 'w')));
    try {
        store->upsert(batch);
        // FAIL returns from the test, so the checks below are not run on a batch that was stored.
        FAIL() << "the batch fitted";
    } catch (const SQLiteDatabase::DBError& e) {
        // Makes sure the batch was refused for lack of space and not, say, for a broken
        // constraint.
        EXPECT_NE(e.message().find("full"), std::string::npos) << e.what();
    }
    // Comparing the whole list shows that none of the batch stayed, including turns written before
    // the limit was reached.
    EXPECT_EQ(store->turns(),
              (std::vector<TurnRecord>{ownTurn.id("kept").times(0, 500).raw("before the disk filled")}));
    store->setCleanText("Before the disk filled.", "kept");  // the connection goes on working
}

// A process killed right after its writes returned (no close, no checkpoint) loses none of them.
TEST_F(MeetingDatabaseTest, AKilledWriterLosesNoCommittedRow) {
    const auto folder = scratch / "killed";
    // The fixture's connection is already open and is copied into the child, but SQLite
    // connections must not be used across a fork. The child therefore opens its own and never
    // touches store.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // SIGKILL cannot be caught, so no destructor runs and the database is never closed. If a write
    // throws instead, the child leaves with code 3 and does not return into the test runner.
    if (child == 0) {
        try {
            MeetingDatabase db(folder, "killed");
            db.createMeeting("Cut", nineOClock, "Me");
            db.insert({"s1", AudioTrack::systemAudio, 0, 1000});
            db.enqueue(JobKind::transcription, "s1", "s1");
            db.replaceWords("s1", {{"s1", 0, "hello", 0, 400}});
            db.upsert({ownTurn.id("s1").times(0, 500).raw("hello")});
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // True just for a child ended by a signal. One that left with code 3 after a failed write
    // stops the test here.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Opened after waitpid, when the writer is gone and holds no locks. The counts below match the
    // one word, turn and job the child wrote.
    MeetingDatabase reopened(folder, "killed");
    EXPECT_EQ(reopened.status(), MeetingStatus::recording);
    EXPECT_EQ(reopened.words(0, 1000).size(), 1u);
    EXPECT_EQ(reopened.turns().size(), 1u);
    EXPECT_EQ(reopened.unfinishedJobs().size(), 1u);
}

// Four processes open one new meeting at the same moment (a backup tool, the command line and the
// app racing), eighty times over: every one of them opens it.
TEST_F(MeetingDatabaseTest, ProcessesOpeningOneNewMeetingTogetherAllSucceed) {
    int failures = 0;
    // Each round needs a new folder, because the processes race to create the database and an
    // existing one would not show that.
    for (int round = 0; round < 80; ++round) {
        const auto folder = scratch / ("race-" + std::to_string(round));
        // A pipe used as a starting gate. Nothing is written to it: read returns once all copies
        // of the write end are closed, so each child first closes the copy it inherited, or it
        // would wait for itself.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 4; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(gate[1]);
                char go;
                (void)::read(gate[0], &go, 1);  // returns when the parent closes its end
                // The exit code is the child's way to report, as a failed expectation there would
                // not reach the parent's test result. The message goes to stderr.
                int code = 0;
                try {
                    MeetingDatabase db(folder, "race");
                    (void)db.status();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "open failed: %s\n", e.what());
                    code = 1;
                }
                ::_exit(code);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        // The parent has closed its write end by now, which lets the children go together. Waiting
        // for all four also keeps finished children from piling up over the rounds.
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The exit code means something only after a normal exit, so that is tested first. A
            // crash and a failed open both count as one failure.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        }
    }
    // Checked after all rounds, so the number shows how many of the 80 * 4 = 320 openings failed.
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace LorvanCore
