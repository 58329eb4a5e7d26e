/*
 * Checks the rules that turn a snapshot of a live meeting into texts, paragraphs and card looks,
 * and the view model that shows the result as rows. Most tests build a LiveMeetingSnapshot by
 * hand, change it step by step and hand it over whole, either to a LiveMeetingRules function or to
 * setMeeting. The view model tests then read properties, model roles and signal counts, where a
 * count proves that nothing more was redrawn than needed. Time comes from a virtual clock that
 * moves when a test advances it, so resets after 1.6 s are checked to the millisecond without
 * waiting.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <random>

#include "LorvanApp/ViewModels/Live/LiveMeetingViewModel.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanApp {
namespace {

using namespace std::chrono_literals;
using LorvanCore::AudioTrack;
using LorvanCore::LiveActivity;
using LorvanCore::LivePreview;
using LorvanCore::MeetingMode;
using LorvanCore::MeetingStateItem;
using LorvanCore::TurnRecord;
using Kind = MeetingStateItem::Kind;

// Runs the job at once on the calling thread. A timer that fires inside clock.advance has
// therefore taken full effect when advance returns, and the next line of a test can check the
// result.
const auto inlinePost = [](std::function<void()> job) { job(); };

// Builds a turn from its parts. A negative endMs stands for one second after the start, so tests
// about overlap pass an end of their own. The cleaned text has three cases that the rules tell
// apart: nullopt has not arrived yet, "" has arrived and is empty, and anything else replaces the
// raw text.
TurnRecord turn(std::string id, AudioTrack source, std::string speaker, std::int64_t startMs, std::string raw,
                std::optional<std::string> clean = std::nullopt, std::int64_t endMs = -1) {
    TurnRecord t;
    t.id = std::move(id);
    t.source = source;
    t.speakerID = std::move(speaker);
    t.startMs = startMs;
    t.endMs = endMs < 0 ? startMs + 1000 : endMs;
    t.rawText = std::move(raw);
    t.cleanText = std::move(clean);
    return t;
}

// Smallest snapshot that counts as recording: no turns, previews or names. Tests that need the
// time after the stop start from it too and then change the state.
LiveMeetingSnapshot recordingMeeting(MeetingMode mode = MeetingMode::online) {
    LiveMeetingSnapshot m;
    m.state = MeetingPhase::recording;
    m.mode = mode;
    return m;
}

// ---- Header --------------------------------------------------------------------------------------

TEST(LiveMeetingRules, StatusLineByStateAndMode) {
    // The elapsed seconds show in the two recording cases: 725 s is 12 min 5 s, so "12:05", and
    // 4503 s is 1 h 15 min 3 s, so "1:15:03" with padded minutes. Processing and error pass the
    // state's own text through. The 9 seconds in the other cases must not appear in the line.
    struct Case {
        MeetingPhase state;
        MeetingMode mode;
        double elapsed;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {MeetingPhase::recording, MeetingMode::online, 725, "", "Call \u00B7 12:05"},
        {MeetingPhase::recording, MeetingMode::inPerson, 4503, "", "In the room \u00B7 1:15:03"},
        {MeetingPhase::processing, MeetingMode::online, 9, "Getting every word down\u2026", "Getting every word down\u2026"},
        {MeetingPhase::error, MeetingMode::online, 9, "The microphone failed.", "The microphone failed."},
        {MeetingPhase::finished, MeetingMode::online, 9, "", "Transcript saved \u2014 it is now under Meeting Notes"},
        {MeetingPhase::idle, MeetingMode::online, 9, "", "No meeting is being recorded"},
        {MeetingPhase::searching, MeetingMode::inPerson, 9, "", "Starting\u2026"},
    };
    for (const auto& c : cases) {
        LiveMeetingSnapshot m;
        m.state = c.state;
        m.mode = c.mode;
        m.elapsed = c.elapsed;
        m.stateText = c.text;
        EXPECT_EQ(LiveMeetingRules::statusLine(m), c.expected) << c.expected;
    }
}

// Recording and having turns are independent: the first snapshot has a turn but does not record,
// the second records but has no turn. Each one is set on the same view model, so the second also
// shows that setMeeting replaces the earlier turns instead of adding to them.
TEST(LiveMeetingViewModel, DotMeterAndStopOnlyWhileRecordingCopyWheneverThereAreTurns) {
    int stops = 0;
    platform::VirtualClock clock;
    // The three parts are the function that receives copied text, the timers and the way back to
    // the main thread. Nothing is copied here, so the first stays empty. The clock is declared
    // before the view model and so outlives it.
    LiveMeetingViewModel vm({{}, clock.timers(), inlinePost});
    vm.setStopHandler([&] { ++stops; });
    LiveMeetingSnapshot idle;
    idle.liveTurns = {turn("t1", AudioTrack::microphone, "LOCAL_USER", 0, "Hi.")};
    vm.setMeeting(idle);
    EXPECT_FALSE(vm.recording());
    EXPECT_TRUE(vm.hasTurns());
    vm.stop();  // Ctrl+. does nothing without the stop button
    EXPECT_EQ(stops, 0);

    auto rec = recordingMeeting();
    vm.setMeeting(rec);
    EXPECT_TRUE(vm.recording());
    EXPECT_FALSE(vm.hasTurns());
    vm.stop();
    EXPECT_EQ(stops, 1);
    // The stop's help names this keyboard's shortcut.
    EXPECT_EQ(LiveMeetingViewModel::labels()["stopHelp"].toString(), "Stop recording (Ctrl+.)");
}

// ---- Copy ----------------------------------------------------------------------------------------

TEST(LiveMeetingRules, CopyTextHasOneLinePerTurnWithNamesAndCleanedTexts) {
    // Times are rounded to the nearest second, not cut off: 190'400 ms gives 3:10, while 3'599'600
    // ms gives 1:00:00 and not 59:59. A cleaned text that is empty still wins over the raw words,
    // which leaves "Speaker 1: " with nothing after it. Turn c has no cleaned text and falls back
    // to its raw one.
    auto m = recordingMeeting();
    m.displayNames = {{"LOCAL_USER", "Ada"}, {"S1", "Speaker 1"}};
    m.liveTurns = {
        turn("a", AudioTrack::microphone, "LOCAL_USER", 187'000, "um hello there", "Hello there."),
        turn("b", AudioTrack::systemAudio, "S1", 190'400, "raw words", ""),
        turn("c", AudioTrack::systemAudio, "S1", 3'599'600, "An hour in."),
    };
    m.livePreviews = {{AudioTrack::microphone, 3'600'000, "not copied…"}};
    EXPECT_EQ(LiveMeetingRules::copyText(m),
              "[3:07] Ada: Hello there.\n[3:10] Speaker 1: \n[1:00:00] Speaker 1: An hour in.");
    // Without turns the text is empty even though the preview is still there, so a preview never
    // reaches the clipboard by itself.
    m.liveTurns.clear();
    EXPECT_EQ(LiveMeetingRules::copyText(m), "");
}

TEST(LiveMeetingViewModel, EachCopyResetsOnItsOwnSoTheMarkGoesOnePointSixSecondsAfterTheFirst) {
    // The first copy arms a reset for 1600 ms, the second one for 2600 ms, and neither cancels the
    // other. The mark is still there at 1000 + 599 = 1599 ms and gone at 1600 ms. The reset at
    // 2600 ms finds it gone already.
    platform::VirtualClock clock;
    QStringList clipboard;
    LiveMeetingViewModel vm({[&](const QString& t) { clipboard.append(t); }, clock.timers(), inlinePost});
    auto m = recordingMeeting();
    m.displayNames = {{"LOCAL_USER", "Ada"}};
    m.liveTurns = {turn("a", AudioTrack::microphone, "LOCAL_USER", 3'000, "Hello.")};
    vm.setMeeting(m);
    // Created after setMeeting, so it counts the copies alone. Two changes are expected from two
    // copies and two resets: the second copy finds the mark set and the second reset finds it
    // cleared, and neither of them signals.
    QSignalSpy copied(&vm, &LiveMeetingViewModel::copiedChanged);

    vm.copyTranscript();
    EXPECT_TRUE(vm.copied());
    clock.advance(1000ms);
    vm.copyTranscript();
    clock.advance(599ms);
    EXPECT_TRUE(vm.copied());
    clock.advance(1ms);
    EXPECT_FALSE(vm.copied());  // 1.6 s after the first copy, though the second was 0.6 s ago
    clock.advance(1000ms);
    EXPECT_FALSE(vm.copied());
    EXPECT_EQ(copied.count(), 2);
    EXPECT_EQ(clipboard, (QStringList{"[0:03] Ada: Hello.", "[0:03] Ada: Hello."}));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(LiveMeetingViewModel, ManyCopiesKeepOnlyTheirArmedResetsAndAPageGoneBeforeItsResetIsLeftAlone) {
    platform::VirtualClock clock;
    // The resets come back through the main queue, as in the application.
    std::vector<std::function<void()>> mainQueue;
    // Keeps the jobs until the test runs them, unlike inlinePost. This opens the gap between a
    // timer firing and its job running, in which the page can disappear. The queue is declared
    // outside the inner scope and so survives the view model.
    auto post = [&](std::function<void()> job) { mainQueue.push_back(std::move(job)); };
    auto m = recordingMeeting();
    m.liveTurns = {turn("a", AudioTrack::microphone, "LOCAL_USER", 3'000, "Hello.")};
    {
        LiveMeetingViewModel vm({[](const QString&) {}, clock.timers(), post});
        vm.setMeeting(m);
        // Copies come 100 ms apart and each reset waits 1600 ms, so no more than 1600 / 100 = 16
        // can be pending at once, however many copies were made. Without fired timers being let
        // go, the number would climb towards 500.
        for (int i = 0; i < 500; ++i) {
            vm.copyTranscript();
            clock.advance(100ms);
            for (auto& job : mainQueue) job();
            mainQueue.clear();
        }
        // Only the copies of the last 1.6 s still wait for their reset.
        EXPECT_LE(clock.pendingTimers(), 16u);
        // Fires most of the remaining resets, but their jobs stay in mainQueue, because the loop
        // that drains it has ended. They run after the scope has destroyed the view model.
        clock.advance(1000ms);
        // A reset already on its way to the main queue when the page goes.
    }
    // The last resets were due at most 1600 ms after the last copy, and this advance takes the
    // clock past that point. No timer may be left, whether it fired or went with the page.
    clock.advance(1000ms);
    EXPECT_EQ(clock.pendingTimers(), 0u);
    for (auto& job : mainQueue) job();  // finds the page gone and does nothing
}

// ---- Overview ------------------------------------------------------------------------------------

TEST(LiveMeetingRules, OverviewExplanationPrecedence) {
    const std::string endpoint =
        "The overview needs the summary endpoint. Turn it on in Settings, or read the transcript.";
    const std::string soon =
        "The overview is written every two minutes, once there is something of the meeting to summarise.";
    // The first flag decides alone and gives the endpoint text whatever the second flag and the
    // state are. Next comes the second flag, whose text depends on whether the meeting is
    // recording. With neither flag set there is nothing to explain and the text is empty.
    EXPECT_EQ(LiveMeetingRules::overviewExplanation(true, false, MeetingPhase::recording), endpoint);
    EXPECT_EQ(LiveMeetingRules::overviewExplanation(true, true, MeetingPhase::idle), endpoint);
    EXPECT_EQ(LiveMeetingRules::overviewExplanation(false, true, MeetingPhase::recording), soon);
    for (auto state : {MeetingPhase::idle, MeetingPhase::searching, MeetingPhase::processing, MeetingPhase::finished,
                       MeetingPhase::error})
        EXPECT_EQ(LiveMeetingRules::overviewExplanation(false, true, state), "No overview yet.");
    EXPECT_EQ(LiveMeetingRules::overviewExplanation(false, false, MeetingPhase::recording), "");
}

TEST(LiveMeetingRules, OverviewListsPresentKindsInTableOrderWithOwnersOnlyForUsableAssignees) {
    // The kinds are mixed on purpose: the groups must come out in the fixed order of the table,
    // while the items inside a group keep the order they have here. The assignees cover a name
    // with spaces and a period around it, a placeholder, none at all, and one on a decision.
    std::vector<MeetingStateItem> items = {
        {"t1", Kind::topic, "Budget", {}, {}},
        {"a1", Kind::actionItem, "Send the deck", std::string("  Maya. "), {}},
        {"d1", Kind::decision, "Ship Friday", std::string("Maya"), {}},
        {"a2", Kind::actionItem, "Book a room", std::string("tbd"), {}},
        {"a3", Kind::actionItem, "Call back", std::nullopt, {}},
        {"d2", Kind::decision, "Keep the name", {}, {}},
    };
    const auto groups = LiveMeetingRules::overviewGroups(items);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].label, "Decisions");
    EXPECT_EQ(groups[1].label, "Action items");
    EXPECT_EQ(groups[2].label, "Topics");
    using Row = LiveMeetingRules::OverviewGroup::Row;
    // Decision d1 carries the assignee "Maya" but its row has no owner, since owners are shown for
    // action items.
    EXPECT_EQ(groups[0].rows, (std::vector<Row>{{"d1", std::nullopt, "Ship Friday"}, {"d2", std::nullopt, "Keep the name"}}));
    // "  Maya. " is reduced to "Maya", and "tbd" counts as no owner, the same as a missing
    // assignee.
    EXPECT_EQ(groups[1].rows, (std::vector<Row>{{"a1", std::string("Maya"), "Send the deck"},
                                                {"a2", std::nullopt, "Book a room"},
                                                {"a3", std::nullopt, "Call back"}}));
    EXPECT_TRUE(LiveMeetingRules::overviewGroups({}).empty());
}

// ---- Hero and activity line ----------------------------------------------------------------------

TEST(LiveMeetingRules, HeroAndActivityLineByCaseAndMode) {
    using G = LiveMeetingRules::Glyph;
    const std::string spoken = "Words appear as they are spoken.";
    // A look holds two presentations of one activity: first the glyph, title and text of the large
    // hero, then the glyph and text of the one-line form. The glyphs can differ, as in the quiet
    // case with a waveform above and a breathing dot in the line.
    struct Case {
        LiveActivity activity;
        MeetingMode mode;
        LiveMeetingRules::ActivityLook look;
    };
    // The quiet activity is tried in both modes because its wording names the call or the room.
    // The delay while catching up stays in seconds however long it is: 1500 reads "1500s" and is
    // not turned into minutes.
    const Case cases[] = {
        {{LiveActivity::Kind::listening, 0}, MeetingMode::online,
         {G::levelBars, "Listening\u2026", spoken, G::levelBars, "Listening\u2026"}},
        {{LiveActivity::Kind::writing, 0}, MeetingMode::inPerson,
         {G::typingDots, "Writing down the first words\u2026", spoken, G::typingDots, "Writing it down\u2026"}},
        {{LiveActivity::Kind::quiet, 0}, MeetingMode::online,
         {G::waveform, "Ready when you are",
          "Recording the call. The transcript starts as soon as someone speaks.", G::breathingDot,
          "Quiet on the call"}},
        {{LiveActivity::Kind::quiet, 0}, MeetingMode::inPerson,
         {G::waveform, "Ready when you are",
          "Recording the room. The transcript starts as soon as someone speaks.", G::breathingDot,
          "Quiet in the room"}},
        {{LiveActivity::Kind::catchingUp, 42}, MeetingMode::online,
         {G::typingDots, "Writing down the first words\u2026",
          "About 42s behind \u2014 every word is recorded and will appear.", G::typingDots,
          "Catching up \u2014 about 42s behind. Nothing is lost."}},
        {{LiveActivity::Kind::catchingUp, 1500}, MeetingMode::online,
         {G::typingDots, "Writing down the first words\u2026",
          "About 1500s behind \u2014 every word is recorded and will appear.", G::typingDots,
          "Catching up \u2014 about 1500s behind. Nothing is lost."}},
    };
    for (const auto& c : cases) EXPECT_EQ(LiveMeetingRules::activityLook(c.activity, c.mode), c.look) << c.look.lineText;
}

// With n = ring index + 1, the scale is 1 + 0.08n + 0.15n × level, and the 0.08n part falls away
// when quiet. Ring 1 at level 1 gives 1 + 0.16 + 0.30 = 1.46, or 1.30 when quiet. Levels are held
// to 0..1 first, so 3 gives the same rings as 1, and -1 the same as 0.
TEST(LiveMeetingRules, RingScalesClampTheLevel) {
    struct Case {
        double level;
        bool quiet;
        double scales[3];
    };
    const Case cases[] = {
        {0, false, {1.08, 1.16, 1.24}}, {1, false, {1.23, 1.46, 1.69}}, {3, false, {1.23, 1.46, 1.69}},
        {-1, false, {1.08, 1.16, 1.24}}, {0, true, {1, 1, 1}},          {1, true, {1.15, 1.30, 1.45}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(LiveMeetingRules::ringScale(i, c.level, c.quiet), c.scales[i], 1e-9) << c.level << " ring " << i;
}

// ---- Paragraphs ----------------------------------------------------------------------------------

TEST(LiveMeetingRules, TrailingEllipsis) {
    // One period is an ordinary sentence end and stays, while two or more, or the ellipsis
    // character, are removed with the space around them. So "Right. …" keeps its own period. A
    // text of nothing but dots and space becomes empty. Where there is no ellipsis the text comes
    // back untouched, including a newline at its end.
    const std::pair<std::string, std::string> cases[] = {
        {"Let me think\u2026", "Let me think"}, {"and then...", "and then"}, {"Right. \u2026", "Right."},
        {"Done.", "Done."},                     {"Done..", "Done"},          {" \t. \u2026 ..\u00A0", ""},
        {"\u2026", ""},                         {"  so\u2026  ", "so"},      {"line\n", "line\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(LiveMeetingRules::withoutTrailingEllipsis(in), out) << in;
}

// Reduces paragraphs to their ids, so one comparison checks the number, the order and the turn or
// preview that opened each one.
std::vector<std::string> ids(const std::vector<LiveParagraph>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.id);
    return out;
}

TEST(LiveMeetingRules, ParagraphsGroupByTrackWhileRecordingAndBySpeakerAfter) {
    // While recording, S1 and S2 share one paragraph because both are on the system track. A
    // paragraph takes the id of its first turn. One opened by a preview has no turn yet and is
    // named after its start, hence "preview-73480".
    auto m = recordingMeeting(MeetingMode::online);
    EXPECT_TRUE(LiveMeetingRules::paragraphs(m, {}).empty());
    m.liveTurns = {
        turn("m1", AudioTrack::microphone, "LOCAL_USER", 0, "hello there"),
        turn("s1", AudioTrack::systemAudio, "S1", 2'000, "Hi Ada."),
        turn("s2", AudioTrack::systemAudio, "S2", 4'000, "And me."),
    };
    m.livePreviews = {{AudioTrack::systemAudio, 6'000, "still talking…"},
                      {AudioTrack::microphone, 73'480, "Let me think\u2026"}};
    auto ps = LiveMeetingRules::paragraphs(m, {});
    EXPECT_EQ(ids(ps), (std::vector<std::string>{"m1", "s1", "preview-73480"}));
    // A paragraph that would end without punctuation gets a period when it is shown.
    EXPECT_EQ(ps[0].text, "hello there.");
    // The preview on the same track is appended to the turns. Its ellipsis is dropped before the
    // closing period is added, otherwise the text would end in both.
    EXPECT_EQ(ps[1].text, "Hi Ada. And me. still talking.");
    EXPECT_EQ(ps[2].text, "Let me think.");
    // The microphone belongs to the local user in an online meeting, so this preview has a speaker
    // before it becomes a turn.
    EXPECT_EQ(ps[2].speakerID, "LOCAL_USER");
    EXPECT_EQ(ps[2].startMs, 73'480);
    for (const auto& p : ps) EXPECT_TRUE(p.opensRun && p.settled);

    // After the stop: one run per speaker, and the previews go to the local user or the pending speaker.
    m.state = MeetingPhase::processing;
    ps = LiveMeetingRules::paragraphs(m, {});
    ASSERT_EQ(ids(ps), (std::vector<std::string>{"m1", "s1", "s2", "preview-6000", "preview-73480"}));
    EXPECT_EQ(ps[3].speakerID, "PENDING");
    m.mode = MeetingMode::inPerson;
    // In person both previews are the pending speaker's: one paragraph.
    ps = LiveMeetingRules::paragraphs(m, {});
    ASSERT_EQ(ids(ps), (std::vector<std::string>{"m1", "s1", "s2", "preview-6000"}));
    // The two previews start more than 67 s apart and still share a paragraph, because "still
    // talking" does not end a sentence. The period goes to the end of the paragraph, not between
    // its parts.
    EXPECT_EQ(ps[3].text, "still talking Let me think.");
}

TEST(LiveMeetingRules, ParagraphTextsSettlingRepeatsAndVocabulary) {
    // Turn c repeats the "Right." that ends turn b, in lower case, and has no cleaned text yet. It
    // is the one turn that keeps the paragraph unsettled after the stop.
    auto m = recordingMeeting();
    m.polishesLive = true;
    m.liveTurns = {
        turn("a", AudioTrack::systemAudio, "S1", 0, "we use cube flow", "We use cube flow."),
        turn("b", AudioTrack::systemAudio, "S1", 1'000, "Sure thing. Right.", "Sure thing. Right."),
        turn("c", AudioTrack::systemAudio, "S1", 2'000, "right. ok"),
    };
    LorvanCore::Vocabulary vocabulary;
    // The second value is the wording as heard and the third the spelling to show. The replacement
    // applies to raw and cleaned texts alike, as both expectations below contain "Kubeflow".
    vocabulary.terms = {{platform::UUID::random(), "cube flow", "Kubeflow"}};
    // Recording: raw texts, always settled; a sentence repeated across turns in another case once.
    auto ps = LiveMeetingRules::paragraphs(m, vocabulary);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].text, "we use Kubeflow Sure thing. Right. ok.");
    EXPECT_TRUE(ps[0].settled);

    // After: cleaned texts where they exist, unsettled while one turn waits, settled once it arrives.
    m.state = MeetingPhase::processing;
    ps = LiveMeetingRules::paragraphs(m, vocabulary);
    EXPECT_EQ(ps[0].text, "We use Kubeflow. Sure thing. Right. ok.");
    EXPECT_FALSE(ps[0].settled);
    // Where no cleaning is under way there is nothing to wait for, so the same paragraph with the
    // same missing text counts as settled.
    m.polishesLive = false;
    EXPECT_TRUE(LiveMeetingRules::paragraphs(m, vocabulary)[0].settled);
    m.polishesLive = true;
    // An empty cleaned text counts as arrived: it settles the paragraph, and the turn adds no
    // words. Falling back to the raw text here would bring "ok." back.
    m.liveTurns[2].cleanText = "";
    ps = LiveMeetingRules::paragraphs(m, vocabulary);
    EXPECT_TRUE(ps[0].settled);
    EXPECT_EQ(ps[0].text, "We use Kubeflow. Sure thing. Right.");

    // Previews alone are settled; a preview of dots adds nothing.
    m.liveTurns.clear();
    m.livePreviews = {{AudioTrack::systemAudio, 5'000, "Right. \u2026"}, {AudioTrack::systemAudio, 6'000, ". . \u2026"}};
    ps = LiveMeetingRules::paragraphs(m, vocabulary);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].text, "Right.");
    EXPECT_TRUE(ps[0].settled);
}

TEST(LiveMeetingRules, LongStretchBreaksAtASentenceEndWithoutOpeningARun) {
    auto m = recordingMeeting();
    // The paragraph starts at 0. Turn b follows a full sentence but comes at 19 s, before the 20 s
    // mark. Turns c and d are past the mark, but the text before each of them does not end a
    // sentence.
    m.liveTurns = {
        turn("a", AudioTrack::microphone, "LOCAL_USER", 0, "First point."),
        turn("b", AudioTrack::microphone, "LOCAL_USER", 19'000, "and more"),
        turn("c", AudioTrack::microphone, "LOCAL_USER", 25'000, "still going"),
        turn("d", AudioTrack::microphone, "LOCAL_USER", 30'000, "new."),
    };
    auto ps = LiveMeetingRules::paragraphs(m, {});
    // "and more" does not end a sentence, so the break waits; no break before a 20 s mark either.
    ASSERT_EQ(ids(ps), (std::vector<std::string>{"a"}));
    // With the period added, d at 30 s follows a finished sentence past the mark and opens a
    // paragraph. Turn c stays in the first one, since "and more" still comes before it. The new
    // paragraph belongs to the same run, so it gets no gap or header of a new speaker.
    m.liveTurns[2].rawText = "still going.";
    ps = LiveMeetingRules::paragraphs(m, {});
    ASSERT_EQ(ids(ps), (std::vector<std::string>{"a", "d"}));
    EXPECT_FALSE(ps[1].opensRun);
}

TEST(LiveMeetingRules, OverlapMarksOnlyAcrossSpeakersOrTracks) {
    auto m = recordingMeeting();
    m.state = MeetingPhase::processing;
    // Turns a and b share the time from 2 s to 3 s but have the same speaker and track, so their
    // paragraph is not marked. Turns c and d share 12 s to 13 s across speakers and tracks, and
    // the mark goes on both sides, not just on the later one.
    m.liveTurns = {
        turn("a", AudioTrack::systemAudio, "S1", 0, "One.", {}, 3'000),
        turn("b", AudioTrack::systemAudio, "S1", 2'000, "Two.", {}, 4'000),  // same speaker and track
        turn("c", AudioTrack::systemAudio, "S2", 10'000, "Three.", {}, 13'000),
        turn("d", AudioTrack::microphone, "LOCAL_USER", 12'000, "Four.", {}, 14'000),
    };
    const auto ps = LiveMeetingRules::paragraphs(m, {});
    ASSERT_EQ(ids(ps), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_FALSE(ps[0].overlapping);
    EXPECT_TRUE(ps[1].overlapping);
    EXPECT_TRUE(ps[2].overlapping);
}

// ---- Cards ---------------------------------------------------------------------------------------

TEST(LiveMeetingRules, FollowingWithinSixtyPointsAndBeforeAnythingIsMeasured) {
    // A distance of exactly 60 still follows and 60.5 does not. A zero in either place means that
    // nothing has been measured yet and counts as following, even against 900.
    EXPECT_TRUE(LiveMeetingRules::following(500, 560));
    EXPECT_FALSE(LiveMeetingRules::following(500, 560.5));
    EXPECT_TRUE(LiveMeetingRules::following(0, 900));
    EXPECT_TRUE(LiveMeetingRules::following(500, 0));
}

TEST(LiveMeetingRules, SpeakerHeaderRule) {
    // The values are given by position and the fifth is opensRun, so the order of LiveParagraph's
    // members matters here. Apart from the id, that value is all that separates inRun from named.
    LiveParagraph pending{"p", "PENDING", 0, "x", true, true, false};
    LiveParagraph named{"n", "S1", 0, "x", true, true, false};
    LiveParagraph inRun{"r", "S1", 0, "x", false, true, false};
    // No headers while recording. Afterwards a header needs a paragraph that opens a run, and a
    // pending speaker gets one online but not in person. The avatar depends on the speaker alone.
    EXPECT_FALSE(LiveMeetingRules::hasSpeakerHeader(MeetingPhase::recording, named, MeetingMode::online));
    EXPECT_TRUE(LiveMeetingRules::hasSpeakerHeader(MeetingPhase::processing, named, MeetingMode::inPerson));
    EXPECT_FALSE(LiveMeetingRules::hasSpeakerHeader(MeetingPhase::processing, inRun, MeetingMode::online));
    EXPECT_FALSE(LiveMeetingRules::hasSpeakerHeader(MeetingPhase::finished, pending, MeetingMode::inPerson));
    EXPECT_TRUE(LiveMeetingRules::hasSpeakerHeader(MeetingPhase::finished, pending, MeetingMode::online));
    EXPECT_FALSE(LiveMeetingRules::hasAvatar(pending));
    EXPECT_TRUE(LiveMeetingRules::hasAvatar(named));
}

// Corner radii and gap of one card. The defaulted comparison lets a test compare the whole list of
// cards at once.
struct CardLook {
    double top, bottom, gap;
    bool operator==(const CardLook&) const = default;
};
// Reads the values through the model's roles, the way a view does, so that a role returning the
// wrong value fails too.
std::vector<CardLook> looks(const LiveParagraphModel& model) {
    std::vector<CardLook> out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const auto at = model.index(i);
        out.push_back({model.data(at, LiveParagraphModel::TopRadiusRole).toDouble(),
                       model.data(at, LiveParagraphModel::BottomRadiusRole).toDouble(),
                       model.data(at, LiveParagraphModel::GapAboveRole).toDouble()});
    }
    return out;
}

TEST(LiveMeetingViewModel, RowsKeepTheirIdentityWhileTheTranscriptGrowsAndSettles) {
    platform::VirtualClock clock;
    LiveMeetingViewModel vm({{}, clock.timers(), inlinePost});
    auto& model = *vm.paragraphs();
    // Checks the model's contract at each change and aborts on a breach, for example when rows are
    // inserted without the matching begin and end calls.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy turnsChanged(&vm, &LiveMeetingViewModel::turnsChanged);

    auto m = recordingMeeting();
    m.liveTurns = {turn("a", AudioTrack::microphone, "LOCAL_USER", 0, "One.")};
    vm.setMeeting(m);
    EXPECT_EQ(looks(model), (std::vector<CardLook>{{18, 18, 0}}));

    // A preview opens a new track's paragraph; then it becomes a turn and the row's id changes.
    m.livePreviews = {{AudioTrack::systemAudio, 2'000, "Hel…"}};
    vm.setMeeting(m);
    // The one change counted so far came from turn a.
    EXPECT_EQ(turnsChanged.count(), 1);  // previews alone do not scroll
    m.livePreviews.clear();
    m.liveTurns.push_back(turn("b", AudioTrack::systemAudio, "S1", 2'000, "Hello."));
    vm.setMeeting(m);
    EXPECT_EQ(turnsChanged.count(), 2);
    EXPECT_EQ(model.data(model.index(1), LiveParagraphModel::IdRole).toString(), "b");
    EXPECT_EQ(inserted.count(), 3);  // the preview's row went when its turn came with another id
    EXPECT_EQ(removed.count(), 1);

    // Three paragraphs of one run: 18/5, 5/5, 5/18 with gaps 0, 4, 4 after a single card; run gap 24.
    m.liveTurns = {
        turn("a", AudioTrack::microphone, "LOCAL_USER", 0, "One."),
        turn("b", AudioTrack::microphone, "LOCAL_USER", 21'000, "Two."),
        turn("c", AudioTrack::microphone, "LOCAL_USER", 42'000, "Three."),
        turn("d", AudioTrack::systemAudio, "S1", 43'000, "Other."),
    };
    vm.setMeeting(m);
    // Corners are 18 at the outer ends of a run and 5 where two of its cards meet. The microphone
    // turns start 21 s apart after finished sentences, so they form three cards of one run. The
    // gap is 4 inside a run and 24 before the next one.
    EXPECT_EQ(looks(model), (std::vector<CardLook>{{18, 5, 0}, {5, 5, 4}, {5, 18, 4}, {18, 18, 24}}));

    // After the stop the rows stay (same ids) and gain headers; settling recolours in place.
    inserted.clear();
    removed.clear();
    m.state = MeetingPhase::processing;
    m.polishesLive = true;
    m.displayNames = {{"LOCAL_USER", "Ada"}, {"S1", "Speaker 1"}};
    vm.setMeeting(m);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(model.data(model.index(0), LiveParagraphModel::HeaderRole).toBool());
    EXPECT_FALSE(model.data(model.index(1), LiveParagraphModel::HeaderRole).toBool());
    EXPECT_EQ(model.data(model.index(3), LiveParagraphModel::SpeakerNameRole).toString(), "Speaker 1");
    EXPECT_EQ(model.data(model.index(3), LiveParagraphModel::TimeRole).toString(), "0:43");
    EXPECT_FALSE(model.data(model.index(3), LiveParagraphModel::SettledRole).toBool());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The cleaned text equals the raw one, so the words stay the same and the settled state alone
    // changes. That must still reach the view, as one dataChanged and without a row being
    // replaced.
    m.liveTurns[3].cleanText = "Other.";
    vm.setMeeting(m);
    EXPECT_TRUE(model.data(model.index(3), LiveParagraphModel::SettledRole).toBool());
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 1);

    // The first row removed: the next takes first place without a gap above.
    m.liveTurns.erase(m.liveTurns.begin());
    vm.setMeeting(m);
    EXPECT_EQ(model.data(model.index(0), LiveParagraphModel::IdRole).toString(), "b");
    EXPECT_EQ(model.data(model.index(0), LiveParagraphModel::GapAboveRole).toDouble(), 0);
}

// The rows are kept up to date from the first changed item on; after every kind of change a meeting
// goes through they must read as a derivation of the whole meeting does, as rows that keep their ids.
TEST(LiveMeetingViewModel, RowsKeptUpToDateEqualAWholeDerivationAfterEveryChange) {
    platform::VirtualClock clock;
    LiveMeetingViewModel vm({{}, clock.timers(), inlinePost});
    auto& model = *vm.paragraphs();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A reset would give correct rows but lose their identity, and the comparisons below would not
    // notice it. Hence the count of zero at the end.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    LorvanCore::Vocabulary vocabulary;
    vocabulary.terms.push_back({platform::UUID::random(), "maya", "Maya"});
    vm.setSettings(false, vocabulary);

    // Chosen to reach the text rules: sentences with and without an end, a sentence repeated in
    // another case, words from the vocabulary, trailing dots and an empty text.
    const char* const texts[] = {"we ship on monday",   "Maya agrees.",     "maya agrees.", "Is that fine?",
                                 "and then the import", "Right. \u2026",     "",             "So. . .",
                                 "Let me think\u2026",  "Numbers first!"};
    const char* const speakers[] = {"LOCAL_USER", "S1", "S2", "PENDING"};
    // The fixed seed repeats the same changes on each run of a build, so the step number in a
    // failure message leads back to the same meeting.
    std::mt19937 random(57);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto track = [&] { return pick(2) ? AudioTrack::systemAudio : AudioTrack::microphone; };
    auto m = recordingMeeting();
    std::int64_t at = 0;
    int made = 0;
    // Ids come from a counter that never goes back, so an erased turn's id is not used again. A
    // turn lasts 1 to 6 s. About one in three arrives with a cleaned text, drawn separately from
    // its raw one.
    const auto newTurn = [&](std::int64_t start) {
        auto t = turn("t" + std::to_string(made++), track(), speakers[pick(4)], start, texts[pick(10)], {},
                      start + 1'000 + pick(6) * 1'000);
        if (pick(3) == 0) t.cleanText = texts[pick(10)];
        return t;
    };
    enum Change { append, overlapEarlier, editText, clean, respeak, erase, preview, previewToTurn, phase, names, words };
    for (int step = 0; step < 400; ++step) {
        // The first twenty steps append, so that later changes have turns to work on. The 11 must
        // match the number of values in Change, or a new kind of change would never be drawn.
        const auto change = static_cast<Change>(step < 20 ? append : pick(11));
        auto& turns = m.liveTurns;
        const int n = static_cast<int>(turns.size());
        switch (change) {
            case append:
                // Starts move on by 2 to 13 s while turns last up to 6 s, so some neighbours
                // overlap and others leave a gap.
                at += 2'000 + pick(12) * 1'000;
                turns.push_back(newTurn(at));
                break;
            case overlapEarlier:  // starts inside an earlier turn, so that one overlaps from now on
                // No turn made here is shorter than 1 s, so 200 ms after its start lies inside it.
                // The new turn goes to the end of the list although its start is earlier, which
                // also covers turns that are out of time order.
                if (n > 0) turns.push_back(newTurn(turns[static_cast<size_t>(pick(n))].startMs + 200));
                break;
            case editText:
                if (n > 0) turns[static_cast<size_t>(pick(n))].rawText = texts[pick(10)];
                break;
            case clean:
                if (n > 0) turns[static_cast<size_t>(pick(n))].cleanText = texts[pick(10)];
                break;
            case respeak:
                if (n > 0) {
                    auto& t = turns[static_cast<size_t>(pick(n))];
                    t.speakerID = speakers[pick(4)];
                    t.source = track();
                }
                break;
            case erase:
                if (n > 0) turns.erase(turns.begin() + pick(n));
                break;
            case preview:
                // Opens a new preview when there is none and otherwise about one time in three. In
                // the remaining cases an existing preview grows by a word, as an open segment
                // does.
                if (m.livePreviews.empty() || pick(3) == 0)
                    m.livePreviews.push_back({track(), at + 1'000 + pick(5) * 1'000, texts[pick(10)]});
                else
                    m.livePreviews[static_cast<size_t>(pick(static_cast<int>(m.livePreviews.size())))].text += " word";
                break;
            case previewToTurn:
                if (!m.livePreviews.empty()) {
                    // A copy, because the erase on the next line would leave a reference dangling.
                    const auto p = m.livePreviews.front();
                    m.livePreviews.erase(m.livePreviews.begin());
                    // The turn takes over the preview's start, track and text but has an id of its
                    // own, as when a spoken segment is finished.
                    auto t = newTurn(p.startMs);
                    t.source = p.source;
                    t.rawText = p.text;
                    turns.push_back(std::move(t));
                }
                break;
            case phase:
                // Each of the three settings changes about one time in three. They leave the turns
                // alone but can alter grouping, settling and headers throughout the meeting. The
                // state also goes back to recording, so both directions are covered.
                if (pick(3) == 0) {
                    m.state = m.state == MeetingPhase::recording ? MeetingPhase::processing : MeetingPhase::recording;
                } else if (pick(2) == 0) {
                    m.polishesLive = !m.polishesLive;
                } else {
                    m.mode = m.mode == MeetingMode::online ? MeetingMode::inPerson : MeetingMode::online;
                }
                break;
            case names:
                m.displayNames[speakers[pick(4)]] = "Name " + std::to_string(step);
                break;
            case words:
                vocabulary.terms.push_back({platform::UUID::random(), "monday", "Monday"});
                // The list starts with "maya". After the third new term it holds four and "maya"
                // is dropped, so rows that showed "Maya" through it must go back to the plain
                // spelling.
                if (vocabulary.terms.size() > 3) vocabulary.terms.erase(vocabulary.terms.begin());
                // The view model must hold the same vocabulary as the whole derivation below, or
                // the two would differ for no reason of the model's.
                vm.setSettings(false, vocabulary);
                break;
        }
        vm.setMeeting(m);

        const auto whole = LiveMeetingRules::paragraphs(m, vocabulary);
        const auto& rows = model.rows();
        // Stops the test on a mismatch, because the loop below uses the indexes of whole to read
        // rows.
        ASSERT_EQ(rows.size(), whole.size()) << "step " << step << ", change " << change;
        for (size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(rows[i].paragraph, whole[i]) << "step " << step << ", change " << change << ", row " << i;
            // A run closes at the last row or where the next paragraph opens one. A row's value
            // can therefore change although its own paragraph did not, when something is added or
            // removed after it.
            const bool closesRun = i + 1 == whole.size() || whole[i + 1].opensRun;
            ASSERT_EQ(rows[i].closesRun, closesRun) << "step " << step << ", row " << i;
            const bool header = LiveMeetingRules::hasSpeakerHeader(m.state, whole[i], m.mode);
            ASSERT_EQ(rows[i].header, header) << "step " << step << ", row " << i;
            // The name is filled in just for rows with a header and is empty otherwise, so
            // renaming a speaker leaves the rows without a header as they are.
            ASSERT_EQ(rows[i].speakerName, header ? m.displayName(whole[i].speakerID) : "") << "step " << step;
        }
    }
    EXPECT_EQ(resets.count(), 0);
}

// A preview that grows at the end of a long meeting changes its own row and nothing else.
TEST(LiveMeetingViewModel, AGrowingPreviewChangesOnlyItsOwnRow) {
    platform::VirtualClock clock;
    LiveMeetingViewModel vm({{}, clock.timers(), inlinePost});
    auto& model = *vm.paragraphs();
    auto m = recordingMeeting();
    for (int i = 0; i < 60; ++i)
        m.liveTurns.push_back(turn("t" + std::to_string(i), (i / 3) % 2 ? AudioTrack::systemAudio : AudioTrack::microphone,
                                   "PENDING", i * 5'000, "Sentence " + std::to_string(i) + "."));
    // Tracks alternate in groups of three turns, which gives 20 rows. The last group, 57 to 59, is
    // on the system track and starts at 285'000 ms. The preview follows 15 s later on the same
    // track, under the 20 s mark, so it joins that row and opens none.
    m.livePreviews = {{AudioTrack::systemAudio, 300'000, "and then"}};
    vm.setMeeting(m);
    const int rows = model.rowCount();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    m.livePreviews[0].text += " we";
    vm.setMeeting(m);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the first and the last changed index. Both must be the last row: a wider
    // range would make a view refresh cards that have not changed.
    const auto first = changed.front()[0].value<QModelIndex>();
    const auto last = changed.front()[1].value<QModelIndex>();
    EXPECT_EQ(first.row(), rows - 1);
    EXPECT_EQ(last.row(), rows - 1);
    EXPECT_EQ(model.data(first, LiveParagraphModel::TextRole).toString(), "Sentence 57. Sentence 58. Sentence 59. and then we.");
}

// A turn still waiting for its speaker reads like any other while recording: the call's track is one
// stream of raw text in ink, so an unpunctuated turn and the next speaker's share a card and the open
// segment's preview loses its ellipsis. Only after the stop do the speakers part, each card muted until
// its cleaned text arrives, the pending speaker named without an avatar.
TEST(LiveMeetingViewModel, AProvisionalTurnReadsAsItsTrackWhileRecordingAndAsItsSpeakerAfter) {
    platform::VirtualClock clock;
    LiveMeetingViewModel vm({{}, clock.timers(), inlinePost});
    const auto& model = *vm.paragraphs();
    const auto at = [&](int row, LiveParagraphModel::Role role) { return model.data(model.index(row), role); };

    auto m = recordingMeeting(MeetingMode::online);
    m.polishesLive = true;
    m.displayNames = {{"SPEAKER_02", "Speaker 2"}, {"PENDING", "Other participant"}};
    m.liveTurns = {
        turn("four", AudioTrack::systemAudio, "SPEAKER_02", 566'000, "dann lass uns das review einplanen"),
        turn("five", AudioTrack::systemAudio, "PENDING", 584'000, "Zehn Uhr passt."),
    };
    // The provisional state must make no difference to how the turn is shown while recording.
    m.liveTurns[1].state = LorvanCore::TurnState::provisional;
    m.livePreviews = {{AudioTrack::microphone, 596'000, "aber lass uns vorher kurz \u2026"}};
    vm.setMeeting(m);
    // One card for the two turns on the system track and one for the microphone's preview. The
    // turns start 18 s apart and the first has no sentence end, so nothing splits them.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(at(0, LiveParagraphModel::TextRole).toString(), "dann lass uns das review einplanen Zehn Uhr passt.");
    EXPECT_EQ(at(1, LiveParagraphModel::TextRole).toString(), "aber lass uns vorher kurz.");
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(at(row, LiveParagraphModel::SettledRole).toBool()) << row;
        EXPECT_FALSE(at(row, LiveParagraphModel::HeaderRole).toBool()) << row;
    }

    m.state = MeetingPhase::processing;
    m.livePreviews.clear();
    vm.setMeeting(m);
    ASSERT_EQ(model.rowCount(), 2);
    // On its own card the first turn ends the paragraph and gets the period that it did not have
    // in the shared one.
    EXPECT_EQ(at(0, LiveParagraphModel::TextRole).toString(), "dann lass uns das review einplanen.");
    EXPECT_EQ(at(1, LiveParagraphModel::TextRole).toString(), "Zehn Uhr passt.");
    EXPECT_EQ(at(1, LiveParagraphModel::SpeakerNameRole).toString(), "Other participant");
    EXPECT_TRUE(at(1, LiveParagraphModel::HeaderRole).toBool());
    EXPECT_FALSE(at(1, LiveParagraphModel::AvatarRole).toBool());
    // Both turns lack a cleaned text while the meeting polishes, so both cards wait, including the
    // one whose speaker is known.
    for (int row = 0; row < 2; ++row) EXPECT_FALSE(at(row, LiveParagraphModel::SettledRole).toBool()) << row;
}

TEST(LiveMeetingViewModel, TabStartsOnTheTranscriptWhenShownAnewAndStuckWarningOnlyAfterRecording) {
    platform::VirtualClock clock;
    LiveMeetingViewModel vm({{}, clock.timers(), inlinePost});
    EXPECT_EQ(vm.tab(), "transcript");
    vm.setTab("notes");
    // An unknown tab name is ignored and the earlier choice stays.
    vm.setTab("nonsense");
    EXPECT_EQ(vm.tab(), "notes");
    auto m = recordingMeeting();
    // The flag is already set while recording, but the warning waits until the state has moved on.
    m.separationLooksStuck = true;
    vm.setMeeting(m);
    EXPECT_EQ(vm.tab(), "notes");  // the meeting moving on leaves the tab
    EXPECT_FALSE(vm.showsStuckWarning());
    m.state = MeetingPhase::processing;
    vm.setMeeting(m);
    EXPECT_TRUE(vm.showsStuckWarning());
    // Showing the page anew is what returns to the transcript. New meeting data and a change of
    // state both leave the chosen tab alone.
    vm.showAnew();
    EXPECT_EQ(vm.tab(), "transcript");
}

}  // namespace
}  // namespace LorvanApp
