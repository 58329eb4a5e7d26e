/*
 * Checks how stored meeting turns become a readable transcript: naming speakers, folding stray
 * voices into real ones, settling or dropping turns that have no speaker, and rendering the notes.
 * The first half feeds hand-built turns straight to static functions, so the tables can sit right
 * on a threshold. The second half writes rows to a database in a scratch folder and reads them
 * back through a reader, where the same rules work together. The meeting mode matters throughout,
 * since it decides which audio track carries the separated voices: the call when online, the
 * microphone in person.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "platform/foundation/JsonLibrary.h"

#include "FileText.h"
#include "LorvanCore/Reading/MeetingInsight.h"
#include "LorvanCore/Reading/MeetingTimelineReader.h"
#include "LorvanCore/testing/TurnBuilder.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

namespace LorvanCore::readingtests {
namespace {

using Reader = MeetingTimelineReader;
using testing::TurnBuilder;
constexpr auto english = TranscriptionLanguage::english;
constexpr auto german = TranscriptionLanguage::german;
constexpr auto online = MeetingMode::online;
constexpr auto inPerson = MeetingMode::inPerson;

TEST(MeetingTimelineReader, DisplayNames) {
    // The empty label for SPEAKER_02 must count as no label, so that voice falls back to its
    // number instead of showing a blank name.
    const Reader::Labels labels{{"SPEAKER_01", "Greta"}, {"SPEAKER_02", ""}, {"LOCAL_USER", "Me myself"}};
    struct Case {
        std::string id;
        std::string user;
        TranscriptionLanguage language;
        MeetingMode mode;
        std::string name;
    };
    // A label wins first; otherwise the digits after SPEAKER_ are read as a number, so 03 gives 3,
    // 00 gives 0 and 120 stays whole. An id without digits there, such as SPEAKER_x, comes back
    // unchanged. PENDING depends on both language and mode, and the automatic language falls back
    // to the English wording.
    const std::vector<Case> cases{
        {"SPEAKER_01", "Ana", english, online, "Greta"},
        {"SPEAKER_02", "Ana", english, online, "Speaker 2"},
        {"LOCAL_USER", "Ana", english, online, "Me myself"},
        {"PENDING", "Ana", english, inPerson, "Not yet identified"},
        {"PENDING", "Ana", german, inPerson, "Noch nicht zugeordnet"},
        {"PENDING", "Ana", TranscriptionLanguage::automatic, online, "Other participant"},
        {"PENDING", "Ana", german, online, "Weitere Teilnehmer"},
        {"SPEAKER_03", "Ana", english, online, "Speaker 3"},
        {"SPEAKER_03", "Ana", german, inPerson, "Sprecher 3"},
        {"SPEAKER_00", "Ana", german, online, "Sprecher 0"},
        {"SPEAKER_120", "Ana", english, online, "Speaker 120"},
        {"Greta", "Ana", english, online, "Greta"},
        {"SPEAKER_x", "Ana", english, online, "SPEAKER_x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Reader::displayName(c.id, labels, c.user, c.language, c.mode), c.name) << c.id;
    // The local user's own name stands as given, even empty.
    EXPECT_EQ(Reader::displayName("LOCAL_USER", {}, "", english, online), "");
    EXPECT_EQ(Reader::displayName("LOCAL_USER", {}, " Ana ", english, inPerson), " Ana ");
}

// Turns as the speaker pass leaves them: settled, voices told apart on either track, and the local user
// on the microphone.
const TurnBuilder separated =
    TurnBuilder().raw("some words here").state(TurnState::final).attribution(AttributionSource::voiceSeparation);
// The shared builders are const and the tests chain from them, so settings made for one turn do
// not leak into the next. They are also built from one another, so separated has to be defined
// before the builders below it.
const TurnBuilder onCall = separated.source(AudioTrack::systemAudio);
const TurnBuilder onMicrophone = separated.source(AudioTrack::microphone);
const TurnBuilder mine =
    onMicrophone.speaker(std::string(localUserSpeakerID)).attribution(AttributionSource::localMicrophone);

std::vector<std::string> speakers(const std::vector<TurnRecord>& turns) {
    std::vector<std::string> out;
    for (const auto& t : turns) out.push_back(t.speakerID);
    return out;
}

// Two real voices on the call (A early, B late) and three scraps of SPEAKER_09 between them, near A, near B
// and near A again; the table varies the scraps' count and length, the real voices' total and a label.
TEST(MeetingTimelineReader, StrayVoices) {
    struct Case {
        const char* name;
        // The second start lies later than the third, so the scraps are deliberately not in time
        // order. The merge has to measure distance in time and not take the neighbour in the list.
        std::vector<std::int64_t> scrapMs;  // lengths of the scraps, placed in turn at 151 s, 190 s, 160 s, 170 s
        std::int64_t realMs;                // the two real voices together
        bool labelled;
        bool merged;
    };
    const std::vector<Case> cases{
        {"3 turns, 11.9 s of 300 s", {4000, 4000, 3900}, 288'100, false, true},
        {"4 turns", {3000, 3000, 3000, 2900}, 288'100, false, false},
        {"12 s", {4000, 4000, 4000}, 288'000, false, false},
        {"a 10 % share", {4000, 4000, 3900}, 188'100, false, false},
        {"labelled", {400, 400}, 288'100, true, false},
    };
    const std::vector<std::int64_t> scrapStarts{151'000, 190'000, 160'000, 170'000};
    for (const auto& c : cases) {
        // With 288'100 ms of real speech A ends at 150 s and B lasts 138.1 s. The 11.9 s of scraps
        // then bring the separated speech to exactly 300 s, which is the total named in the first
        // case.
        const std::int64_t aEnd = c.realMs - 138'100;  // B runs 200 s to 338.1 s
        // The user's turn fills the whole gap between A and B and the PENDING turn overlaps the
        // first scrap, yet neither may attract a scrap: online, only identified voices on the call
        // track can be anchors.
        std::vector<TurnRecord> turns{onCall.id("a").speaker("SPEAKER_01").times(0, aEnd),
                                      mine.id("me").times(150'000, 200'000),
                                      onCall.id("p").speaker("PENDING").times(151'000, 152'000)};
        for (std::size_t i = 0; i < c.scrapMs.size(); ++i)
            turns.push_back(onCall.id("s" + std::to_string(i))
                                .speaker("SPEAKER_09")
                                .times(scrapStarts[i], scrapStarts[i] + c.scrapMs[i]));
        turns.push_back(onCall.id("b").speaker("SPEAKER_03").times(200'000, 338'100));
        // SPEAKER_09 is in the map in every case, but only "Tom" protects it from merging. An
        // empty label, as SPEAKER_01 has too, is treated as if the user had named nobody.
        const Reader::Labels labels{{"SPEAKER_09", c.labelled ? "Tom" : ""}, {"SPEAKER_01", ""}};
        const auto result = Reader::mergingStrayVoices(turns, online, labels);
        std::vector<std::string> expected{"SPEAKER_01", "LOCAL_USER", "PENDING"};
        // In the merging case the second scrap runs from 190 s to 194 s, 6 s before B but 40 s
        // after A, so it becomes SPEAKER_03. The scraps at 151 s and 160 s are 1 s and 10 s after
        // A and become SPEAKER_01.
        for (std::size_t i = 0; i < c.scrapMs.size(); ++i)
            expected.push_back(!c.merged ? "SPEAKER_09" : i == 1 ? "SPEAKER_03" : "SPEAKER_01");
        expected.push_back("SPEAKER_03");
        EXPECT_EQ(speakers(result), expected) << c.name;
        // Only the speaker changes.
        for (std::size_t i = 0; i < turns.size(); ++i) {
            // Putting the old speaker back into the result must give the input turn again. This
            // catches a merge that also touches the attribution, times or text, and one that
            // reorders the turns.
            auto same = result[i];
            same.speakerID = turns[i].speakerID;
            EXPECT_EQ(same, turns[i]) << c.name;
        }
    }
}

TEST(MeetingTimelineReader, StrayVoicesInPersonLeaveTheLocalUserAlone) {
    // The microphone is the separated track: the user's own turns neither merge nor anchor, call audio is
    // not looked at, and without any anchor nothing changes.
    const std::vector<TurnRecord> turns{
        mine.id("me").times(0, 2000),
        onMicrophone.id("scrap").speaker("SPEAKER_02").times(2000, 3000),
        onCall.id("c").speaker("SPEAKER_05").times(2000, 2500),
        onMicrophone.id("real").speaker("SPEAKER_01").times(100'000, 200'000),
    };
    // The scrap touches the user's turn at 2000 ms but still goes to SPEAKER_01, which starts 97 s
    // later. SPEAKER_05 is just as short and stays as it is, because it was heard on the call.
    EXPECT_EQ(speakers(Reader::mergingStrayVoices(turns, inPerson, {})),
              (std::vector<std::string>{"LOCAL_USER", "SPEAKER_01", "SPEAKER_05", "SPEAKER_01"}));
    // Online, the microphone is not separated, and one call-side voice alone is never stray.
    EXPECT_EQ(Reader::mergingStrayVoices(turns, online, {}), turns);
    // Anchors at equal distance: the first in turn order wins.
    const std::vector<TurnRecord> tie{onCall.id("x").speaker("SPEAKER_01").times(0, 100'000),
                                      onCall.id("s").speaker("SPEAKER_02").times(110'000, 111'000),
                                      onCall.id("y").speaker("SPEAKER_03").times(121'000, 221'000)};
    EXPECT_EQ(speakers(Reader::mergingStrayVoices(tie, online, {})),
              (std::vector<std::string>{"SPEAKER_01", "SPEAKER_01", "SPEAKER_03"}));
}

TEST(MeetingTimelineReader, LoneVoiceAndUnplacedFragments) {
    struct Case {
        const char* name;
        MeetingMode mode;
        std::vector<TurnRecord> turns;
        std::vector<std::string> kept;  // ids with their speaker after both passes
    };
    const std::vector<Case> cases{
        {"one remote voice takes the speakerless call turns, short ones too",
         online,
         {onCall.id("a").speaker("SPEAKER_01").times(0, 1000),
          onCall.id("p2").speaker("PENDING").times(2000, 2500).raw("Yes okay"),
          onMicrophone.id("m").speaker("PENDING").times(3000, 3500).raw("hm")},
         {"a:SPEAKER_01", "p2:SPEAKER_01", "m:PENDING"}},
        {"two remote voices: two words dropped, three kept",
         online,
         {onCall.id("a").speaker("SPEAKER_01").times(0, 1000), onCall.id("b").speaker("SPEAKER_02").times(1000, 2000),
          onCall.id("p2").speaker("PENDING").times(2000, 2500).raw(" Yes\u2003okay \n"),
          onCall.id("p3").speaker("PENDING").times(3000, 3500).raw("Yes okay then")},
         {"a:SPEAKER_01", "b:SPEAKER_02", "p3:PENDING"}},
        {"no remote voice: fragments dropped",
         online,
         {onCall.id("p0").speaker("PENDING").times(0, 500).raw(""),
          onCall.id("p3").speaker("PENDING").times(600, 900).raw("one two three")},
         {"p3:PENDING"}},
        {"in person nothing changes",
         inPerson,
         {onCall.id("a").speaker("SPEAKER_01").times(0, 1000),
          onCall.id("p").speaker("PENDING").times(2000, 2500).raw("Yes")},
         {"a:SPEAKER_01", "p:PENDING"}},
    };
    for (const auto& c : cases) {
        // Settling has to come before dropping. In the first case the two-word p2 gets SPEAKER_01
        // here and is kept for that reason; still PENDING, a call turn that short counts as a
        // fragment.
        const auto settled = Reader::settlingLoneVoice(c.turns, c.mode);
        std::vector<std::string> kept;
        for (const auto& t : Reader::droppingUnplacedFragments(settled, c.mode)) {
            kept.push_back(t.id + ":" + t.speakerID);
            // The ids starting with p mark turns that began without a speaker. Only those that
            // gained one may carry the soleRemoteParticipant attribution, so a voice that was
            // separated properly keeps its own source.
            const bool settledHere = c.mode == online && t.id.starts_with("p") && t.speakerID != "PENDING";
            EXPECT_EQ(t.attribution == AttributionSource::soleRemoteParticipant, settledHere) << c.name << t.id;
        }
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST(MeetingInsight, Overlapping) {
    struct Case {
        const char* name;
        std::vector<TurnRecord> turns;
        std::set<std::string> ids;
    };
    // Two turns overlap when they share at least 400 ms and differ in speaker or track: 1400 -
    // 1000 counts, 1399 - 1000 does not. PENDING on both tracks counts as two voices. In the
    // contained case c starts at 9000, just where a ends, and shares nothing. The damaged turns
    // have lengths that do not fit in 64 bits, so they must be left out before any subtraction,
    // without hiding the real overlap of c and d.
    const std::vector<Case> cases{
        {"400 ms across speakers",
         {onCall.id("a").speaker("SPEAKER_01").times(0, 1400), onCall.id("b").speaker("SPEAKER_02").times(1000, 3000)},
         {"a", "b"}},
        {"399 ms",
         {onCall.id("a").speaker("SPEAKER_01").times(0, 1399), onCall.id("b").speaker("SPEAKER_02").times(1000, 3000)},
         {}},
        {"same speaker, same track",
         {onCall.id("a").speaker("SPEAKER_01").times(0, 3000), onCall.id("b").speaker("SPEAKER_01").times(1000, 3000)},
         {}},
        {"same speaker id across tracks",
         {onCall.id("a").speaker("PENDING").times(0, 3000), onMicrophone.id("b").speaker("PENDING").times(1000, 3000)},
         {"a", "b"}},
        {"contained turn, given out of order",
         {onCall.id("b").speaker("SPEAKER_02").times(1000, 1500), onCall.id("a").speaker("SPEAKER_01").times(0, 9000),
          onCall.id("c").speaker("SPEAKER_03").times(9000, 9900)},
         {"a", "b"}},
        {"no turns", {}, {}},
        {"times no recording has, from a damaged file",
         {onCall.id("a").speaker("SPEAKER_01").times(std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max()),
          onCall.id("b").speaker("SPEAKER_02").times(-8'000'000'000'000'000'000, std::numeric_limits<std::int64_t>::max()),
          onCall.id("c").speaker("SPEAKER_01").times(0, 1400), onCall.id("d").speaker("SPEAKER_02").times(1000, 3000)},
         {"c", "d"}},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingInsight::overlapping(c.turns), c.ids) << c.name;
}

TEST(MeetingInsight, SeparationLooksStuck) {
    // Builds one PENDING turn followed by count identified ones, all SPEAKER_01 except perhaps the
    // last. The identified turns have no length, so the verdict has to rest on their number and on
    // the duration passed in, not on time spoken.
    auto settled = [](int count, const std::string& last = "SPEAKER_01") {
        std::vector<TurnRecord> turns{onMicrophone.id("p").speaker("PENDING").times(0, 1)};
        for (int i = 0; i < count; ++i) {
            const std::string speaker = i + 1 == count ? last : "SPEAKER_01";
            turns.push_back((speaker == localUserSpeakerID ? mine : onMicrophone.speaker(speaker))
                                .id(std::to_string(i))
                                .times(i, i));
        }
        return turns;
    };
    // Both limits are inclusive: six identified turns and a duration of 180 are enough.
    EXPECT_TRUE(MeetingInsight::separationLooksStuck(settled(6), inPerson, 180));
    // Together with the PENDING turn this list also holds six entries, so a false result shows
    // that PENDING is not counted.
    EXPECT_FALSE(MeetingInsight::separationLooksStuck(settled(5), inPerson, 180));
    EXPECT_FALSE(MeetingInsight::separationLooksStuck(settled(6), inPerson, 179.9));
    EXPECT_FALSE(MeetingInsight::separationLooksStuck(settled(6), online, 600));
    // One turn by a second voice is enough to show that separation works, however long the meeting
    // is.
    EXPECT_FALSE(MeetingInsight::separationLooksStuck(settled(6, "SPEAKER_02"), inPerson, 600));
    // The local user counts as a second voice too. Seven turns are used so that six SPEAKER_01
    // turns remain and the count alone cannot explain the false result.
    EXPECT_FALSE(MeetingInsight::separationLooksStuck(settled(7, "LOCAL_USER"), inPerson, 600));
}

struct StoredMeeting : ::testing::Test {
    // Members are initialised in the order they are declared: open() needs the scratch folder and
    // the reader needs the database, so these three must not be reordered. GoogleTest builds a new
    // fixture for each test, so no rows carry over.
    platform::testing::ScratchFolder scratch{"timeline"};
    std::shared_ptr<MeetingDatabase> database = open();
    Reader reader{database};

    std::shared_ptr<MeetingDatabase> open() {
        auto db = std::make_shared<MeetingDatabase>(scratch / "golden", "golden");
        db->createMeeting("Budget review", MeetingTranscript::Date{}, "Ana");
        return db;
    }
    // Runs each line of the fixture as a statement of its own, so a statement must not be wrapped
    // over several lines. A comment is skipped only if its dashes are the first characters of the
    // line.
    void load(const std::string& fixture) {
        std::istringstream lines(
            testing::readText(std::string(MIRAVO_SOURCE_DIR) + "/LorvanCore/tests/fixtures/" + fixture));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && !line.starts_with("--")) database->db().execute(line, {});
    }
    // The id must match the one used in open(). Title, date and user name are fixed so that the
    // stored JSON can be compared as plain text.
    MeetingTranscript read(MeetingMode mode, const Vocabulary& vocabulary = {}) {
        return reader.transcript("golden", "Budget review",
                                 MeetingTranscript::Date(std::chrono::seconds(1'760'000'000)), "Ana", english, mode,
                                 nullptr, vocabulary);
    }
};

// The finished transcript of a short two-voice call, as stored.
TEST_F(StoredMeeting, GoldenTranscript) {
    load("two-voice-meeting.sql");
    const Vocabulary vocabulary{{{platform::UUID(), "miravo", "Miravo"}}};
    const std::string golden =
        testing::readText(std::string(MIRAVO_SOURCE_DIR) + "/LorvanCore/tests/fixtures/two-voice-meeting.json");
    // The whole text is compared, so a change in key names, indentation or number format fails
    // here, as does a fixture file without its final line break.
    EXPECT_EQ(nlohmann::json(read(online, vocabulary)).dump(2) + "\n", golden);
    // LOCAL_USER stands between the two call voices, so a list sorted by id would fail.
    EXPECT_EQ(reader.renameableSpeakers(), (std::vector<std::string>{"SPEAKER_01", "LOCAL_USER", "SPEAKER_02"}));
}

TEST_F(StoredMeeting, EmptyMeeting) {
    const auto transcript = read(inPerson);
    EXPECT_TRUE(transcript.segments.empty());
    EXPECT_TRUE(transcript.participants.empty());
    EXPECT_EQ(transcript.duration, 0);
    EXPECT_EQ(transcript.summary, std::nullopt);
    EXPECT_EQ(transcript.app, std::nullopt);
    EXPECT_TRUE(reader.renameableSpeakers().empty());
}

TEST_F(StoredMeeting, PlaceholderParticipants) {
    database->upsert({onMicrophone.id("a").speaker("PENDING").times(0, 1000).raw("not yet known"),
                      onMicrophone.id("b").speaker("SPEAKER_02").times(1000, 2500).raw("numbered")});
    const auto transcript = read(inPerson);
    // In person the placeholder for PENDING labels the segment but is not listed as a participant.
    EXPECT_EQ(transcript.participants, (std::vector<std::string>{"Speaker 2"}));
    EXPECT_EQ(transcript.segments.front().speaker, "Not yet identified");
    EXPECT_EQ(transcript.duration, 2.5);
    // Three words are enough for c to survive the dropping of fragments. The only numbered voice
    // is on the microphone, so there is no lone remote voice for c to take.
    database->upsert({onCall.id("c").speaker("PENDING").times(3000, 3500).raw("three words here")});
    // Online the placeholder does count as a participant, and it is listed once although a and c
    // both show it.
    EXPECT_EQ(read(online).participants, (std::vector<std::string>{"Other participant", "Speaker 2"}));
}

TEST_F(StoredMeeting, RowsWithTimesNoRecordingHasAreLeftOut) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The damaged rows differ on purpose: b is out of range at both ends, d only at its start, and
    // c lasts just 1 ms, so a check of the length alone would let it through. Any of them would
    // also spoil the duration, which should be the 60 s of row a.
    database->upsert({onCall.id("a").speaker("SPEAKER_01").times(0, 60'000).raw("kept words"),
                      onCall.id("b").speaker("SPEAKER_02").times(min, max).raw("damaged"),
                      onCall.id("c").speaker("SPEAKER_03").times(max - 1, max).raw("damaged"),
                      onCall.id("d").speaker("SPEAKER_02").times(min, 1000).raw("damaged")});
    for (const auto mode : {online, inPerson}) {
        const auto transcript = read(mode);
        ASSERT_EQ(transcript.segments.size(), 1u);
        EXPECT_EQ(transcript.segments[0].text, "kept words");
        EXPECT_EQ(transcript.duration, 60);
    }
}

TEST_F(StoredMeeting, LiveNotes) {
    using Kind = MeetingStateItem::Kind;
    // The owners "TBD." and "?!" name nobody and must vanish from the output. The topic has a real
    // owner, but only action items show one. The sections follow a fixed order, not the order of
    // the items, and a kind without items gets no heading.
    database->replaceState({{"1", Kind::actionItem, "Send the plan.", "Greta", {}},
                            {"2", Kind::decision, "Ship on Monday.", std::nullopt, {}},
                            {"3", Kind::actionItem, "Book a room.", "TBD.", {}},
                            {"4", Kind::actionItem, "Ask legal.", "?!", {}},
                            {"5", Kind::topic, "Hiring", "Greta", {}}});
    EXPECT_EQ(reader.renderedState(english),
              "**Decisions**\n- Ship on Monday.\n\n**Action items**\n- **Greta:** Send the plan.\n- Book a room.\n"
              "- Ask legal.\n\n**Topics**\n- Hiring\n");
    EXPECT_EQ(reader.renderedState(german),
              "**Entscheidungen**\n- Ship on Monday.\n\n**Aufgaben**\n- **Greta:** Send the plan.\n- Book a room.\n"
              "- Ask legal.\n\n**Themen**\n- Hiring\n");
    // Replacing the state removes the earlier items, so only these two sections may appear.
    // Headings are translated, while the text of the items stays as written.
    database->replaceState(
        {{"1", Kind::summary, "Short.", std::nullopt, {}}, {"2", Kind::openQuestion, "Budget?", std::nullopt, {}}});
    EXPECT_EQ(reader.renderedState(german), "**Zusammenfassung**\n- Short.\n\n**Offene Fragen**\n- Budget?\n");
    EXPECT_EQ(reader.renderedState(english), "**Summary**\n- Short.\n\n**Open questions**\n- Budget?\n");
}

TEST_F(StoredMeeting, ReadErrorsReachTheCaller) {
    // Each table is dropped just before the call that reads it. The failure must surface as an
    // exception, because an empty result would look like a meeting without labels or notes.
    database->db().execute("DROP TABLE speaker_labels", {});
    EXPECT_THROW(read(online), SQLiteDatabase::DBError);
    database->db().execute("DROP TABLE meeting_state", {});
    EXPECT_THROW(reader.renderedState(english), SQLiteDatabase::DBError);
}

}  // namespace
}  // namespace LorvanCore::readingtests
