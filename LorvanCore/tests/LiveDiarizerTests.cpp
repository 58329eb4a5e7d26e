/*
 * Checks how speakers are assigned to the turns of a running meeting. A scripted window supplies
 * audio, a scripted engine answers with voices, and the diarizer under test stores speaker spans,
 * updates or splits turns in a real database and publishes one revision for what changed. Passes
 * are run over the whole meeting or over overlapping windows, with audio that is missing and a
 * database that refuses writes. Tests set the voices, the audio switch and the database first,
 * then call a pass and compare the stored rows, the revisions and the log.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "LorvanCore/Live/LiveDiarizer.h"
#include "LorvanCore/Live/SlidingDiarization.h"
#include "LorvanCore/testing/LiveFakes.h"
#include "LorvanCore/testing/TurnBuilder.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

using Span = SpeakerReconciler::Span;

// A two-person call: voice "x" speaks in [0, 10 s) and [20 s, 23 s), voice "y" in [10 s, 20 s) and
// from 23 s on; the microphone has one turn of its own.
struct LiveDiarizerTest : ::testing::Test {
    platform::testing::ScratchFolder scratch{"diarizer"};
    platform::VirtualClock clock;
    // Declared after the folder and the clock because members are initialised in order and this
    // one uses both.
    std::shared_ptr<MeetingDatabase> database = [&] {
        auto db = std::make_shared<MeetingDatabase>(scratch / "m", "m", clock.absolute());
        db->createMeeting("Call", clock.absolute().now(), "Me");
        return db;
    }();
    std::vector<Span> voices = {{"x", 0, 10000}, {"y", 10000, 20000}, {"x", 20000, 23000}, {"y", 23000, 30000}};
    // The voices are read when the engine is called, not when it is made, so a test may change
    // them after make(). The audio it gets plays no part in the answer.
    std::shared_ptr<testing::ScriptedDiarizer> engine = std::make_shared<testing::ScriptedDiarizer>(
        [this](std::span<const float>, int64_t, const std::vector<Span>&) { return voices; });

    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    bool audioAvailable = true;
    std::vector<LiveDiarizer::Revision> revisions;
    std::vector<std::string> log;

    std::unique_ptr<LiveDiarizer> make(MeetingMode mode = MeetingMode::online) {
        MeetingConfiguration live;
        live.maxSegmentSeconds = 10;
        // The range is noted before the failure is thrown, so a refused read counts in `reads` as
        // well; the retry test relies on that. A successful read returns 16 samples for each
        // millisecond, 480,000 for the 30-second call.
        auto window = std::make_shared<testing::ScriptedWindow>([this](std::int64_t from, std::int64_t to, AudioTrack) {
            std::lock_guard guard(mutex);
            reads.emplace_back(from, to);
            if (!audioAvailable) throw std::runtime_error("not there");
            return std::vector<float>(static_cast<std::size_t>((to - from) * 16), 0.1f);
        });
        // The current `database` pointer is handed over here. A test that swaps the database must
        // do so before calling make(), or the diarizer would go on writing to the former one.
        return std::make_unique<LiveDiarizer>(
            database, SlidingDiarization(live, engine), window, mode,
            [this](const LiveDiarizer::Revision& r) { revisions.push_back(r); },
            [this](std::string_view line) { log.emplace_back(line); });
    }

    // Covers one turn of each kind: c1 waits for a speaker, c2 already has the right one, c3 waits
    // and spans a change of voice, and m1 belongs to the microphone, which the pass mustn't touch.
    void storeCall() {
        for (auto [id, start, end] : {std::tuple{"c1", 0, 9000}, {"c2", 10000, 19000}, {"c3", 20000, 30000}})
            database->insert({id, AudioTrack::systemAudio, start, end});
        database->insert({"m1", AudioTrack::microphone, 2000, 4000});
        const testing::TurnBuilder spoken = testing::TurnBuilder().source(AudioTrack::systemAudio).raw("words");
        database->upsert({spoken.id("c1").times(0, 9000).speaker("PENDING"),
                          spoken.id("c2")
                              .times(10000, 19000)
                              .speaker("SPEAKER_02")
                              .state(TurnState::final)
                              .attribution(AttributionSource::voiceSeparation),
                          spoken.id("c3").times(20000, 30000).speaker("PENDING"),
                          spoken.id("m1").source(AudioTrack::microphone).times(2000, 4000).speaker("LOCAL_USER")});
        // c3: three seconds of "x", then seven of "y": long enough runs to be cut in two.
        std::vector<WordRecord> words;
        // Words start every 500 ms from 20,000 ms, so w0 to w5 start before the change at 23,000
        // ms and w6 starts exactly on it.
        for (int i = 0; i < 20; ++i)
            words.push_back({"c3", i, "w" + std::to_string(i), 20000 + 500 * i, 20400 + 500 * i});
        database->replaceWords("c3", words);
        database->setCleanText("tidied whole turn", "c3");
    }

    std::map<std::string, TurnRecord> stored() {
        std::map<std::string, TurnRecord> out;
        // Tests look turns up with operator[], which makes an empty record for an id that isn't
        // there. A missing turn then shows up as a failed comparison and not as an exception.
        for (auto& t : database->turns()) out[t.id] = t;
        return out;
    }
};

TEST_F(LiveDiarizerTest, WholePassStoresSpansAttributesCallTurnsAndSplitsAtSpeakerChanges) {
    storeCall();
    auto diarizer = make();
    diarizer->diarizeWhole(30000);

    // The whole meeting is read once in one piece, not window by window, and so all its spans
    // carry window 0.
    EXPECT_EQ(reads, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 30000}}));
    const auto rows = database->speakerSegments();
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.windowID, 0);
        EXPECT_EQ(row.confidence, 1.0);
    }
    // The engine's own labels are replaced by numbered ids. The first voice heard gets 01, which
    // gives "y" the 02 that c2 was stored with.
    EXPECT_EQ(rows[0].speakerID, "SPEAKER_01");
    EXPECT_EQ(rows[1].speakerID, "SPEAKER_02");

    auto turns = stored();
    EXPECT_EQ(turns["c1"].speakerID, "SPEAKER_01");
    EXPECT_EQ(turns["c1"].state, TurnState::final);
    EXPECT_EQ(turns["c1"].attribution, AttributionSource::voiceSeparation);
    EXPECT_EQ(turns["m1"].speakerID, "LOCAL_USER");
    EXPECT_EQ(turns["c3"].speakerID, "SPEAKER_01");
    EXPECT_EQ(turns["c3"].rawText, "w0 w1 w2 w3 w4 w5");
    // The tidied text described the whole turn. Once the turn is cut, it fits neither part and has
    // to go.
    EXPECT_EQ(turns["c3"].cleanText, std::nullopt);
    EXPECT_EQ(turns["c3~1"].speakerID, "SPEAKER_02");
    // The new part starts at its first word, w6, and takes the old id with "~1" added.
    EXPECT_EQ(turns["c3~1"].startMs, 23000);

    // c2 already had its speaker: it is neither written again nor reported.
    ASSERT_EQ(revisions.size(), 1u);
    std::vector<std::string> ids;
    for (const auto& t : revisions[0].turns) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c3", "c3~1"}));
    EXPECT_EQ(revisions[0].speakers, (std::vector<std::string>{"SPEAKER_01", "SPEAKER_02"}));
    EXPECT_EQ(diarizer->nextWindowStartMs(), 30000);
}

TEST_F(LiveDiarizerTest, WholePassWithNothingToDoUsesNoAudioOrWindow) {
    auto diarizer = make();
    diarizer->diarizeWhole(0);
    diarizer->diarizeWhole(30000);  // no speech segments on the call track
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(diarizer->windowCounter(), 0);

    database->insert({"c1", AudioTrack::systemAudio, 0, 9000});
    // A window in which nobody is found still uses up its number, unlike the two calls above,
    // which return before they read audio.
    voices.clear();  // the engine finds nobody: the id is used, nothing is written
    diarizer->diarizeWhole(30000);
    EXPECT_EQ(diarizer->windowCounter(), 1);
    EXPECT_TRUE(database->speakerSegments().empty());
    EXPECT_TRUE(revisions.empty());

    audioAvailable = false;
    diarizer->diarizeWhole(30000);
    // Exactly one line: the earlier passes that had nothing to do weren't failures and log
    // nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"diarization of the whole meeting skipped: audio unavailable"}));
}

TEST_F(LiveDiarizerTest, SlidingPassRetriesUnavailableAudioOnlyWithFiveMoreSeconds) {
    database->insert({"c1", AudioTrack::systemAudio, 0, 9000});
    auto diarizer = make();
    audioAvailable = false;
    diarizer->advance(100000, false);
    // The retry is set 5,000 ms after the audio time at which the read failed. The window itself
    // doesn't move, so nothing is skipped while the meeting runs.
    EXPECT_EQ(diarizer->retryAtMs(), 105000);
    EXPECT_EQ(diarizer->nextWindowStartMs(), 0);
    diarizer->advance(104999, false);
    // One millisecond too early: the count stays at the one failed read.
    EXPECT_EQ(reads.size(), 1u);

    audioAvailable = true;
    diarizer->advance(105000, false);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1], (std::pair<std::int64_t, std::int64_t>{0, 90000}));
    // A window is 90 seconds long and the next starts 70 seconds on, so neighbours share 20
    // seconds.
    EXPECT_EQ(diarizer->nextWindowStartMs(), 70000);

    // Finishing logs a window it cannot read and moves on.
    database->insert({"c2", AudioTrack::systemAudio, 80000, 85000});
    audioAvailable = false;
    diarizer->advance(160000, true);
    EXPECT_EQ(log, (std::vector<std::string>{"diarization skipped 70000-160000ms: audio unavailable"}));
    EXPECT_EQ(diarizer->nextWindowStartMs(), 160000);
}

// A database that refuses the diarizer's writes, as a full disk does, first of its speaker spans, then of
// its turns: no revision shows speakers that were never stored, the failure is logged, and the next
// window's pass stores the refused rows with its own and publishes them together.
TEST_F(LiveDiarizerTest, RefusedWritesPublishNothingAndAreStoredWithTheNextWindow) {
    // The last voice is stretched over the later turn c4, which would otherwise have nobody to be
    // assigned to in the second window.
    voices.back().endMs = 160000;
    for (const std::string table : {"speaker_segments", "transcript_turns"}) {
        SCOPED_TRACE(table);
        // A new database for each table keeps the rows of the first round out of the second.
        database = std::make_shared<MeetingDatabase>(scratch / table, table, clock.absolute());
        database->createMeeting("Call", clock.absolute().now(), "Me");
        revisions.clear();
        log.clear();
        storeCall();
        auto diarizer = make();
        // Both kinds of write are refused because storing a row may insert or update it. The
        // triggers come after storeCall(), whose own rows must get in.
        for (const char* when : {"INSERT", "UPDATE"})
            database->db().execute(std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when + " ON " + table +
                                       " BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                                   {});
        diarizer->advance(90000, false);
        EXPECT_TRUE(revisions.empty());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("disk full"), std::string::npos) << log[0];
        // Also holds when only the spans were refused: the turns aren't updated ahead of the spans
        // they rest on.
        EXPECT_EQ(stored()["c1"].speakerID, "PENDING");

        for (const char* when : {"INSERT", "UPDATE"}) database->db().execute(std::string("DROP TRIGGER refuse_") + when, {});
        database->insert({"c4", AudioTrack::systemAudio, 75000, 85000});
        database->upsert({testing::TurnBuilder()
                              .source(AudioTrack::systemAudio)
                              .raw("later words")
                              .id("c4")
                              .times(75000, 85000)
                              .speaker("PENDING")});
        // The second window starts at 70,000 ms and so doesn't reach c1 or c3. Their new speakers
        // can only come from what was kept from the first pass.
        diarizer->advance(160000, false);

        ASSERT_EQ(revisions.size(), 1u);
        std::vector<std::string> ids;
        for (const auto& t : revisions[0].turns) ids.push_back(t.id);
        EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c3", "c3~1", "c4"}));
        auto turns = stored();
        EXPECT_EQ(turns["c1"].speakerID, "SPEAKER_01");
        EXPECT_EQ(turns["c3~1"].speakerID, "SPEAKER_02");
        EXPECT_NE(turns["c4"].speakerID, "PENDING");
        EXPECT_EQ(turns["c3"].cleanText, std::nullopt);
        std::set<std::int64_t> windows;
        for (const auto& row : database->speakerSegments()) windows.insert(row.windowID);
        EXPECT_EQ(windows, (std::set<std::int64_t>{0, 1}));
        EXPECT_EQ(log.size(), 1u);
    }
}

TEST_F(LiveDiarizerTest, ResumeContinuesAfterTheStoredWindows) {
    // The ids are stored in falling order, 03 first, to show that the resumed list comes back
    // sorted and not in order of storage.
    for (std::int64_t id = 0; id < 3; ++id)
        database->replaceSpeakerSegments(id,
                                         {{"SPEAKER_0" + std::to_string(3 - id), id * 1000, id * 1000 + 500, id, 1.0}});
    auto diarizer = make();
    diarizer->resume();
    EXPECT_EQ(diarizer->windowCounter(), 3);
    // Three stored windows of 70 seconds each: 3 x 70,000. The position follows from the number of
    // windows, not from the end of their spans, the last of which ends at 2,500 ms.
    EXPECT_EQ(diarizer->nextWindowStartMs(), 210000);
    EXPECT_EQ(diarizer->speakers(), (std::vector<std::string>{"SPEAKER_01", "SPEAKER_02", "SPEAKER_03"}));
}

}  // namespace
}  // namespace LorvanCore
