/*
 * Checks the recorded-meeting screen from its pure text and layout rules up to the whole view
 * model. The rule tests compare tables of inputs and expected results. The screen tests build a
 * view model over the fixture's folder, settings and virtual clock, replace its services with
 * lambdas that record calls, then act through its public methods and read the state back. The
 * conversation tests add an assistant whose jobs are parked and not run, so a question stays
 * unanswered until a test puts a finished turn in place. Tests that need the recording gone remove
 * its folder before building the screen.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LorvanApp/App/Desktop/DocumentSaver.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingViewModel.h"
#include "LorvanApp/tests/RecordedScreenFixture.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

using LorvanApp::EditableTitleState;
using LorvanApp::MeetingAssistant;
using LorvanApp::RecordedMeetingRules;
using LorvanApp::RecordedMeetingViewModel;
using LorvanApp::TranscriptLink;

namespace {

// The label is read before the rate steps on, so the fifth entry shows the wrap from 2× back to
// 1×. A rate outside the cycle, 0.8, steps to 1.25, the same as from 1.
TEST(RecordedMeetingRules, SpeedCyclesAndReads) {
    float rate = 1;
    std::vector<std::string> shown;
    for (int i = 0; i < 5; ++i) {
        shown.push_back(RecordedMeetingRules::speedText(rate));
        rate = RecordedMeetingRules::nextSpeed(rate);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1×", "1.25×", "1.5×", "2×", "1×"}));
    EXPECT_EQ(RecordedMeetingRules::nextSpeed(0.8f), 1.25f);
}

TEST(RecordedMeetingRules, TextsAndTables) {
    // Hours appear only when there are some: 75 is 1:15, while 3725 = 3600 + 2·60 + 5 gives
    // 1:02:05 with padded minutes.
    EXPECT_EQ(RecordedMeetingRules::positionText(75, 3725), "1:15 / 1:02:05");
    // The unit is chosen before rounding, so 59.6 stays in seconds and reads "60 s". From 60 on,
    // minutes are rounded: 89 / 60 = 1.48 gives 1 and 90 / 60 = 1.5 gives 2.
    for (auto [seconds, text] : std::vector<std::pair<double, std::string>>{
             {42.4, "42 s"}, {59.6, "60 s"}, {60, "1 min"}, {89, "1 min"}, {90, "2 min"}, {3600, "60 min"}})
        EXPECT_EQ(RecordedMeetingRules::minutes(seconds), text) << seconds;
    // A numbered speaker name yields its whole number, also in German; the lower-case "speaker 3"
    // counts as an ordinary name and gives its first letter. "émile" needs a capital made from a
    // character of more than one byte, and an empty name still shows something.
    for (auto [name, initial] : std::vector<std::pair<std::string, std::string>>{
             {"Speaker 3", "3"}, {"Sprecher 14", "14"}, {"speaker 3", "S"}, {"", "?"}, {"émile", "É"}})
        EXPECT_EQ(RecordedMeetingRules::initial(name), initial) << name;
    const std::vector<double> six(6, 100);
    // The widths fit a gap of 16 between entries: six need 6·100 + 5·16 = 680, four need 448 and
    // three need 332. One unit less drops to the next step. Five would fit in 679, yet the answer
    // is 4, and it does not go below 2 even at a width of 10.
    for (auto [available, shown] :
         std::vector<std::pair<double, int>>{{680, 6}, {679, 4}, {448, 4}, {447, 3}, {332, 3}, {331, 2}, {10, 2}})
        EXPECT_EQ(RecordedMeetingRules::legendEntries(six, available), shown) << available;
    // The result is a limit, not a count of the entries given: 100 + 16 + 100 = 216 fits, so the
    // full limit of 6 comes back for two shares.
    EXPECT_EQ(RecordedMeetingRules::legendEntries({100, 100}, 216), 6);  // two shares fit whole
    EXPECT_EQ(RecordedMeetingRules::avatarBorder(22), 1.5);
    EXPECT_EQ(RecordedMeetingRules::avatarBorder(32), 2);
    EXPECT_EQ(RecordedMeetingRules::lanesHeight(5), 41);
    // Seeking starts 0.15 s early so the beginning of a word is heard, and stops at zero: 0.1 −
    // 0.15 would be negative, 5.0 gives 4.85.
    EXPECT_EQ(RecordedMeetingRules::seekTime(0.1), 0);
    EXPECT_DOUBLE_EQ(RecordedMeetingRules::seekTime(5.0), 4.85);
    // Only a count of exactly one takes the singular, so zero reads "0 speakers". The flag adds
    // the hint about clicking words.
    EXPECT_EQ(RecordedMeetingRules::transcriptLine(1, 240, false), "1 speaker · 4 min");
    EXPECT_EQ(RecordedMeetingRules::transcriptLine(0, 30, true), "0 speakers · 30 s · click a word to hear it");
}

TEST(RecordedMeetingRules, ReadingTimeAndSections) {
    std::string words;
    // 220 words are one minute and any started minute counts in full. The text ends in a space, so
    // appending "more" makes a 221st word and tips it to 2 minutes; empty text still reads as 1.
    for (int i = 0; i < 220; ++i) words += "word ";
    EXPECT_EQ(RecordedMeetingRules::readingTime(words), "1 min read");
    EXPECT_EQ(RecordedMeetingRules::readingTime(words + "more"), "2 min read");
    EXPECT_EQ(RecordedMeetingRules::readingTime(""), "1 min read");
    for (auto [title, symbol] : std::vector<std::pair<std::string, std::string>>{
             {"Questions and decisions", "checkmark.seal"},
             {"Updates", "calendar"},
             {"Nächste Schritte", "checklist"},
             {"Attendees", "list.bullet"}})
        EXPECT_EQ(RecordedMeetingRules::sectionSymbol(title), symbol) << title;
    // Text before the first heading becomes a section of its own without a title, hence two
    // sections for one heading. In the section's text the tab before the nested item turns into
    // two spaces and the blank line between blocks survives.
    const auto sections = LorvanCore::MarkdownBlock::sections("Intro line.\n\n## Next steps\n- One\n\t- Two\n\nThen this.");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, std::nullopt);
    EXPECT_EQ(RecordedMeetingRules::sectionText(sections[1]), "- One\n  - Two\n\nThen this.");
}

// The second argument is a fractional word position, so 3.5 lies halfway between words 3 and 4.
// The highlight falls off linearly from 0.2 with the distance, 0.1 for each of the two. A word
// ahead waits at opacity 0.42 and brightens over the last step: 0.42 + 0.58 · 0.5 = 0.71.
TEST(RecordedMeetingRules, TheHighlightGlidesAndDimsWhatIsAhead) {
    using Look = RecordedMeetingRules::WordLook;
    EXPECT_EQ(RecordedMeetingRules::wordLook(3, std::nullopt), (Look{1, 0}));  // nothing playing: nothing dimmed
    EXPECT_EQ(RecordedMeetingRules::wordLook(3, 3.0), (Look{1, 0.2}));
    EXPECT_DOUBLE_EQ(RecordedMeetingRules::wordLook(3, 3.5).highlight, 0.1);
    EXPECT_DOUBLE_EQ(RecordedMeetingRules::wordLook(4, 3.5).highlight, 0.1);
    EXPECT_EQ(RecordedMeetingRules::wordLook(4, 3.0), (Look{0.42, 0}));  // the next word waits too
    EXPECT_DOUBLE_EQ(RecordedMeetingRules::wordLook(4, 3.5).opacity, 0.71);  // and brightens as the mark comes
    EXPECT_EQ(RecordedMeetingRules::wordLook(5, 3.0), (Look{0.42, 0}));
    EXPECT_EQ(RecordedMeetingRules::wordLook(0, 3.0), (Look{1, 0}));  // spoken words are not dimmed
}

TEST(TranscriptLink, SeekLinks) {
    for (auto [start, url] : std::vector<std::pair<double, std::string>>{
             {75.5, "miravo-seek:75.50"}, {0, "miravo-seek:0.00"}, {3725.004, "miravo-seek:3725.00"}}) {
        EXPECT_EQ(TranscriptLink::link(start), url) << start;
        // The link keeps two decimals, so reading it back may differ by up to half a hundredth:
        // 3725.004 returns as 3725.00.
        EXPECT_NEAR(*TranscriptLink::time(url), start, 0.005) << url;
    }
    // The scheme must match exactly, case included, and everything after the colon must be one
    // finite number with a dot. Leading spaces, trailing letters, a comma, inf and nan are refused
    // instead of being read in part.
    for (const std::string url : {"Miravo-seek:1.00", "miravo-seeker:1.00", "miravo-seek", "miravo-seek:",
                                  "miravo-seek:abc", "miravo-seek:1.5x", "miravo-seek: 1.5", "miravo-seek:1,50",
                                  "miravo-seek:inf", "miravo-seek:nan", "miravo://time?t=5", "https://example.org/1"})
        EXPECT_EQ(TranscriptLink::time(url), std::nullopt) << url;
}

// The locale's decimal comma never reaches a link: a German numeric locale, built into a scratch folder
// so the test does not depend on the machine's generated locales.
TEST(TranscriptLink, AGermanLocaleStillWritesADot) {
    platform::testing::ScratchFolder locales("locales");
    const auto source = locales / "comma";
    std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    // The -c option makes localedef write its output in spite of warnings, which the source with
    // its single category does cause.
    const std::string compile = "localedef -c -i '" + source.string() + "' -f ANSI_X3.4-1968 '" +
                                (locales / "de_DE").string() + "' >/dev/null 2>&1";
    std::system(compile.c_str());  // warns (and exits 1) about the categories the source leaves out
    // The value is copied because setenv may invalidate the pointer from getenv. The pointer
    // itself serves afterwards only to tell an unset variable from one that was set, even to an
    // empty value.
    const char* previousPath = std::getenv("LOCPATH");
    const std::string savedPath = previousPath ? previousPath : "";
    // A null second argument only queries the locale. The name is copied since a later setlocale
    // call may overwrite the returned buffer.
    const std::string savedLocale = std::setlocale(LC_NUMERIC, nullptr);
    setenv("LOCPATH", locales.path().c_str(), 1);
    const bool german = std::setlocale(LC_NUMERIC, "de_DE") != nullptr;
    char printed[16] = {};
    // This is the control: plain printf formatting must produce the comma, otherwise a dot in the
    // link would prove nothing.
    std::snprintf(printed, sizeof printed, "%.2f", 75.5);
    const auto link = TranscriptLink::link(75.5);
    const auto time = TranscriptLink::time("miravo-seek:75.50");
    // Locale and environment are restored before the first check, because the skip and a failed
    // ASSERT both return early and would otherwise leave the comma in force for later tests.
    std::setlocale(LC_NUMERIC, savedLocale.c_str());
    if (previousPath) setenv("LOCPATH", savedPath.c_str(), 1); else unsetenv("LOCPATH");
    if (!german) GTEST_SKIP() << "localedef could not build a German numeric locale";
    ASSERT_STREQ(printed, "75,50");  // the locale is in force
    EXPECT_EQ(link, "miravo-seek:75.50");
    EXPECT_EQ(time, 75.5);
}

TEST(EditableTitle, CommitsOnceRevertsAndKeepsAnEditInProgress) {
    EditableTitleState title("Standup");
    EXPECT_EQ(title.commit(), std::nullopt);  // nothing edited, nothing committed
    title.type("Planning");
    title.stored("Renamed elsewhere");  // never overwrites an edit in progress
    EXPECT_EQ(title.draft(), "Planning");
    EXPECT_EQ(title.commit(), "Planning");
    EXPECT_EQ(title.commit(), std::nullopt);  // Return then the focus leaving: one commit
    // Storing the committed title makes it the text that revert returns to. Reverting also ends
    // the edit, which is why the next stored title replaces the draft again.
    title.stored("Planning");
    title.type("Oops");
    EXPECT_EQ(title.revert(), "Planning");
    EXPECT_EQ(title.draft(), "Planning");
    title.stored("From outside");
    EXPECT_EQ(title.draft(), "From outside");
}

// The screen over a real transcripts folder and a meeting with its recording, in virtual time.
struct ScreenTest : ::testing::Test, fixture::RecordedScreen {
    std::vector<QString> clipboard;
    int backs = 0;
    // Left empty unless a test sets it; an export then goes nowhere.
    std::function<void(const LorvanCore::MeetingTranscript&, LorvanCore::MeetingExport::Format)> exporter;

    // A split of nullopt leaves the layout to the remembered setting, while a value overrides it.
    // The lambdas capture the fixture, so the view model must not outlive it.
    std::unique_ptr<RecordedMeetingViewModel> screen(QString tab = "summary", std::optional<bool> split = std::nullopt) {
        RecordedMeetingViewModel::Services v;
        v.putOnClipboard = [this](const QString& text) { clipboard.push_back(text); };
        v.back = [this] { ++backs; };
        v.exportMeeting = [this](const LorvanCore::MeetingTranscript& t, LorvanCore::MeetingExport::Format f) {
            if (exporter) exporter(t, f);
        };
        return make(v, tab, split);
    }
    // The words of a paragraph row as the list shows them: {text, link}.
    static QVariantList words(RecordedMeetingViewModel& s, int paragraph) {
        // Reads the row through the model's role, as a list view would. A word index past the end
        // gives an empty link in the helper below, not a crash.
        auto* model = s.paragraphs();
        return model->data(model->index(paragraph), LorvanApp::RecordedParagraphModel::WordsRole).toList();
    }
    static QString link(RecordedMeetingViewModel& s, int paragraph, int word) {
        return words(s, paragraph).value(word).toMap()["link"].toString();
    }
};

TEST_F(ScreenTest, WordsCarrySeekLinksThatPlayFromJustBefore) {
    std::vector<std::string> opened;
    RecordedMeetingViewModel::Services v;
    v.openWeb = [&](const std::string& url) { opened.push_back(url); };
    auto s = make(v, "summary", false);
    const auto row = words(*s, 2);  // "Then we ship on Thursday." from 13 s
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(row[4].toMap()["text"], "Thursday.");
    const auto first = TranscriptLink::time(row[0].toMap()["link"].toString().toStdString());
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(*first, 13);
    EXPECT_GT(*TranscriptLink::time(row[4].toMap()["link"].toString().toStdString()), *first);

    // The link carries the word's own time, 13; the 0.15 s lead is taken off only when it is
    // opened, giving 12.85.
    s->openTranscriptLink(link(*s, 2, 0));
    EXPECT_TRUE(s->playing());
    EXPECT_EQ(s->tab(), "transcript");
    EXPECT_DOUBLE_EQ(s->player().time(), 12.85);
    EXPECT_TRUE(s->holding());  // a click that seeks holds the list still
    s->openTranscriptLink(QString::fromStdString(TranscriptLink::link(0.1)));
    EXPECT_EQ(s->player().time(), 0);  // never before the start
    // Any other address goes to the web service and leaves the playhead where it was.
    s->openTranscriptLink("https://example.org/agenda");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/agenda"});
    EXPECT_EQ(s->player().time(), 0);
}

TEST_F(ScreenTest, SideBySideIsRememberedForTheNextMeeting) {
    auto first = screen();
    EXPECT_FALSE(first->split());
    EXPECT_FALSE(first->transcriptVisible());
    first->toggleSplit();
    EXPECT_TRUE(defaults.boolean(RecordedMeetingViewModel::sideBySideKey));
    // A fresh view model picks up the choice while the first one still exists, so toggling must
    // write the setting at once and not when the screen closes.
    EXPECT_TRUE(screen()->split());
    EXPECT_FALSE(screen("summary", false)->split());  // a preview's own choice wins
}

TEST_F(ScreenTest, PlayingShowsTheTranscriptAndBackPauses) {
    auto s = screen();
    ASSERT_TRUE(s->hasRecording());
    EXPECT_EQ(s->tab(), "summary");
    s->togglePlay();
    EXPECT_EQ(s->tab(), "transcript");
    EXPECT_TRUE(s->playing());
    EXPECT_TRUE(s->playerShown());
    s->back();
    EXPECT_FALSE(s->playing());
    EXPECT_EQ(backs, 1);
}

TEST_F(ScreenTest, PlayerBarActions) {
    auto s = screen("transcript");
    // Skipping back from 7 s lands on the start and not before it.
    s->player().seek(7);
    s->skipBack();
    EXPECT_EQ(s->player().time(), 0);
    s->cycleSpeed();
    EXPECT_EQ(s->speedText(), "1.25×");
    s->playParagraph(1);  // "Bo" at 6 s plays from 5.85
    EXPECT_DOUBLE_EQ(s->player().time(), 5.85);
    EXPECT_EQ(s->playingParagraph(), 1);
    // Closing does more than pausing: the bar goes away and no paragraph counts as playing, which
    // is reported as -1.
    s->closePlayer();
    EXPECT_FALSE(s->playing());
    EXPECT_FALSE(s->playerShown());
    EXPECT_EQ(s->playingParagraph(), -1);
}

TEST_F(ScreenTest, TheListFollowsPlaybackButHoldsStillAfterAClick) {
    using namespace std::chrono_literals;
    auto s = screen("transcript");
    std::vector<int> follows;
    // The signal is delivered directly within the emitting call, so the list can be checked right
    // after each action.
    QObject::connect(s.get(), &RecordedMeetingViewModel::followParagraph, [&](int p) { follows.push_back(p); });
    s->player().seek(13);
    EXPECT_TRUE(follows.empty());  // paused: the list stays
    s->togglePlay();
    EXPECT_EQ(follows, std::vector<int>{2});  // playback starts: the playing paragraph comes into view
    s->openTranscriptLink(link(*s, 0, 1));
    EXPECT_TRUE(s->holding());
    // The hold runs 0.4 s from the first click and the second does not extend it: 200 + 199 = 399
    // ms is still inside, 401 ms is past it. Were it restarted at 200 ms, it would last until 600
    // ms and the check after the last step would fail.
    clock.advance(200ms);
    s->playParagraph(1);  // a second click within the hold
    clock.advance(199ms);
    EXPECT_TRUE(s->holding());
    clock.advance(2ms);  // 0.4 s after the first click
    EXPECT_FALSE(s->holding());
    EXPECT_EQ(follows.size(), 1u);  // neither click's seek moved the list
    s->player().seek(13);
    EXPECT_EQ(follows.back(), 2);  // the next change while playing is followed again
}

TEST_F(ScreenTest, TitleCommitRules) {
    auto s = screen();
    // A title of nothing but white space is ignored and the old one stays; otherwise white space
    // at both ends, line breaks included, is trimmed.
    s->commitTitle("   ");
    EXPECT_EQ(s->title(), "Standup");
    s->commitTitle("  Budget review \n");
    EXPECT_EQ(s->title(), "Budget review");
    // Reloading the store shows that the new title was saved and is not merely held by the view
    // model.
    store.reload();
    EXPECT_EQ(store.transcripts()[0].transcript.title, "Budget review");
}

TEST_F(ScreenTest, CorrectionAndCopies) {
    auto s = screen("transcript");
    s->copyParagraph(1);
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard.back(), "Fine by me, let's go.");  // the text alone
    // A blank name changes nothing, as with the title.
    s->correctSpeaker(0, "   ", false);
    EXPECT_EQ(s->paragraphSpeaker(0), "Ana");
    s->correctSpeaker(0, "Anna", false);  // this paragraph only
    EXPECT_EQ(s->paragraphSpeaker(0), "Anna");
    EXPECT_EQ(s->paragraphSpeaker(2), "Ana");
    s->correctSpeaker(2, "Anna", true);
    EXPECT_EQ(s->paragraphSpeaker(2), "Anna");
    // Both corrected paragraphs now carry the same name, but Bo's paragraph lies between them, so
    // the rows stay three.
    EXPECT_EQ(s->paragraphs()->rowCount(), 3);
}

TEST_F(ScreenTest, TheSummaryTellsItsSituation) {
    auto s = screen();
    auto summary = s->summary();
    EXPECT_FALSE(summary["has"].toBool());
    EXPECT_EQ(summary["emptyTitle"].toString(), "A little more conversation.");  // 16 words: too short
    // With no summary backend chosen, progress reported from outside must still show as writing.
    // The notes step is the second of two, hence the counter.
    settings.setSummaryBackend(LorvanCore::SummaryBackend::none);
    s->setProcessing(LorvanCore::MeetingProgress(LorvanCore::MeetingProgress::Step::notes,
                                                 LorvanCore::MeetingProgress::rewriting()));
    summary = s->summary();
    EXPECT_TRUE(summary["writing"].toBool());  // the controller still works on it
    EXPECT_EQ(summary["progressCounter"].toString(), "step 2 of 2");
}

TEST_F(ScreenTest, WithoutARecordingNothingPlays) {
    // The folder is removed before the screen is built, so the model starts without a recording.
    // The words are still listed, but their links are empty and the line above the transcript
    // drops its hint about clicking.
    std::filesystem::remove_all(root / "Recordings");
    auto s = screen("transcript");
    EXPECT_FALSE(s->hasRecording());
    EXPECT_EQ(s->transcriptLine(), "2 speakers · 1 min");
    const auto row = words(*s, 0);
    ASSERT_FALSE(row.isEmpty());
    for (const auto& word : row) EXPECT_EQ(word.toMap()["link"].toString(), "") << word.toMap()["text"].toString().toStdString();
    EXPECT_FALSE(s->playerShown());
}

// The conversation about the meeting: its assistant answers nothing by itself (its jobs wait), so
// each state is set as it would stand.
struct AskTest : ScreenTest {
    AskTest() {
        // Only one application object may exist in a process, so an existing one is reused. It
        // keeps references to argc and argv, which is why these are static and outlast the
        // constructor.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "recorded-screen-tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }
    MeetingAssistant::Environment environment() {
        MeetingAssistant::Environment e;
        e.canAsk = [] { return true; };
        e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        e.userName = [] { return std::string("Ana"); };
        // Jobs are kept and not run, so a question asked through the assistant stays without an
        // answer.
        e.startJob = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        return e;
    }
    static MeetingAssistant::Turn turn(std::string question, std::optional<std::string> answer) {
        return {platform::UUID::random(), std::move(question), std::move(answer), std::nullopt, {}};
    }
    // The split defaults to false here, not to nullopt, so the tabs behave the same whatever
    // layout was remembered.
    std::unique_ptr<RecordedMeetingViewModel> asking(QString tab = "summary", std::optional<bool> split = false) {
        auto s = screen(tab, split);
        s->setAssistant(assistant, {});
        return s;
    }

    // Declared before the assistant so that it is constructed first and destroyed last; the
    // assistant's environment pushes into it.
    std::vector<std::function<void()>> jobs;
    MeetingAssistant assistant{environment(), [] { return LorvanCore::MeetingQuestions::Scope{}; }};
};

TEST_F(AskTest, OpeningOnAskShowsTheSummaryWithTheSheetOpen) {
    auto s = asking("ask");
    EXPECT_EQ(s->tab(), "summary");
    EXPECT_TRUE(s->chatOpen());
    EXPECT_FALSE(asking("summary")->chatOpen());
    EXPECT_FALSE(screen("ask")->askThread());  // no assistant handed over: no ask area at all
}

// A text model chosen in the settings while the meeting is open (from its "Choose summary model"): the
// notes and the question bar are offered at once, without leaving the meeting and opening it again.
TEST_F(AskTest, ATextModelChosenWhileTheMeetingIsOpenIsOfferedAtOnce) {
    bool configured = false;
    auto e = environment();
    // Captured by reference, so the assistant's answer changes when the test flips the flag, as it
    // would with a changed setting.
    e.canAsk = [&] { return configured; };
    MeetingAssistant meetingAssistant(e, [] { return LorvanCore::MeetingQuestions::Scope{}; });
    std::vector<std::function<void()>> posted;
    RecordedMeetingViewModel::Services v;
    // The test plays the main loop: posted work waits here until it is run by hand, which makes
    // the number of refreshes countable.
    v.postToMain = [&](std::function<void()> job) { posted.push_back(std::move(job)); };
    auto s = make(v, QStringLiteral("summary"), false);
    s->setAssistant(meetingAssistant, {});
    ASSERT_FALSE(s->canSummarise());
    ASSERT_FALSE(s->askThread()->assistant()->canAsk());
    int meeting = 0, asking = 0;
    QObject::connect(s.get(), &RecordedMeetingViewModel::meetingChanged, [&] { ++meeting; });
    QObject::connect(s->askThread()->assistant(), &MeetingAssistant::canAskChanged, [&] { ++asking; });

    settings.setCloudEndpoint("http://127.0.0.1:9/v1");
    settings.setCloudModel("m");
    settings.setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
    // Must be set before the posted job runs, since the refresh asks the environment again.
    configured = true;
    ASSERT_EQ(posted.size(), 1u);  // three settings changed, one refresh after them
    // The queue is emptied before its jobs run, so anything they post lands in a fresh vector and
    // does not disturb the loop.
    for (auto& job : std::exchange(posted, {})) job();
    EXPECT_TRUE(s->canSummarise());
    EXPECT_GE(meeting, 1);
    EXPECT_GE(asking, 1);
    EXPECT_TRUE(s->askThread()->assistant()->canAsk());

    // A refresh due after the screen has gone does nothing.
    settings.setCloudModel("n");
    // The queue was emptied above, so this one job belongs to the last change. It is run after the
    // view model is destroyed and must notice that by itself.
    ASSERT_EQ(posted.size(), 1u);
    s.reset();
    posted[0]();
}

TEST_F(AskTest, TheClosedBarSuggestsWhatWasNotAskedYet) {
    auto s = asking();
    const auto fixed = RecordedMeetingViewModel::fixedSuggestions();
    // Two suggestions are the least that leaves one over once the first has been asked.
    ASSERT_GE(fixed.size(), 2);
    EXPECT_EQ(s->askSuggestions(), fixed);
    EXPECT_FALSE(s->hasConversation());
    EXPECT_EQ(s->sheetPlaceholder(), "Ask anything");

    // The upper-case question must still remove its suggestion, so the comparison ignores case.
    // The turn has no answer yet but already counts as a conversation.
    assistant.ask(fixed[0].toUpper());  // asked in another case
    s->openChat();
    EXPECT_TRUE(s->chatOpen());
    EXPECT_EQ(s->sheetPlaceholder(), "Ask a follow-up");
    EXPECT_TRUE(s->hasConversation());
    const auto followUps = s->askSuggestions();
    EXPECT_LE(followUps.size(), 3);
    EXPECT_FALSE(followUps.isEmpty());
    for (const auto& question : followUps) EXPECT_NE(question.toLower(), fixed[0].toLower());
}

TEST_F(AskTest, NewChatOnlyOnAFinishedConversationAndEscapeKeepsIt) {
    auto s = asking("ask");
    EXPECT_FALSE(s->canStartNewChat());  // empty
    assistant.ask("What was decided?");
    EXPECT_FALSE(s->canStartNewChat());  // answering
    s->newChat();
    EXPECT_EQ(assistant.turns().size(), 1u);
    // Puts a finished turn in place of the pending one, the state in which a new chat is allowed.
    assistant.showSample({turn("What was decided?", "The budget.")}, false);
    s->minimiseChat();
    EXPECT_FALSE(s->chatOpen());
    // The turns belong to the assistant, which the fixture owns, so destroying the view model does
    // not lose them.
    s.reset();
    s = asking();  // leaving and opening the meeting again: the same conversation
    EXPECT_TRUE(s->hasConversation());
    s->openChat();
    ASSERT_TRUE(s->canStartNewChat());
    s->newChat();
    EXPECT_TRUE(assistant.turns().empty());
    EXPECT_TRUE(s->chatOpen());  // the sheet stays, empty
}

TEST_F(AskTest, ATimeLinkClosesTheSheetAndPlaysFromThere) {
    assistant.showSample({turn("When?", "At [0:13] they set the day.")}, false);
    auto s = asking("ask");
    EXPECT_EQ(s->askThread()->openLink(QString::fromStdString(LorvanCore::MeetingNoteLinks::timeURL(13))), "seek");
    EXPECT_FALSE(s->chatOpen());
    EXPECT_EQ(s->tab(), "transcript");
    EXPECT_TRUE(s->playing());
    // A time link starts exactly at its time, without the 0.15 s lead that a click on a word gets.
    EXPECT_EQ(s->player().time(), 13);

    auto side = asking("ask", true);
    side->jump(6);
    EXPECT_EQ(side->tab(), "summary");  // side by side: the tab stays
    EXPECT_TRUE(side->playing());

    auto notes = asking();
    notes->openLink("javascript:alert(1)");  // stays text
    EXPECT_FALSE(notes->playing());
    notes->openLink(QString::fromStdString(LorvanCore::MeetingNoteLinks::timeURL(6)));  // a time in the notes
    EXPECT_TRUE(notes->playing());
    EXPECT_EQ(notes->tab(), "transcript");

    std::filesystem::remove_all(root / "Recordings");
    auto silent = asking("ask");
    // At 6 s Bo's paragraph begins, so paragraph 1 is marked even though nothing sounds.
    silent->jump(6);
    EXPECT_FALSE(silent->playing());  // no recording: only the playhead moves
    EXPECT_EQ(silent->player().time(), 6);
    EXPECT_EQ(silent->playingParagraph(), 1);
}

TEST(RecordedMeetingRules, TheSheetTakesMostOfTheBody) {
    // 62 % of 1000 is 620; the same share of 400 would be 248, so a low body gets more than that,
    // 300.
    EXPECT_EQ(RecordedMeetingRules::sheetHeight(400), 300);
    EXPECT_DOUBLE_EQ(RecordedMeetingRules::sheetHeight(1000), 620);
}

// The header's export writes the meeting as it stands now, through the library's saver.
TEST_F(ScreenTest, TheHeaderExportsTheMeetingAsItStands) {
    struct Dialogs : LorvanApp::SaveDialogs {
        std::filesystem::path to;
        std::vector<Request> requests;
        // Answers at once within the call, with the chosen path and the transcript switched off.
        // The export is therefore complete when exportAs returns, and the lambda below may hold
        // the meeting by reference.
        void save(const Request& request, Answered answered) override {
            requests.push_back(request);
            answered(Answer{to, false});
        }
        void alert(const std::string&, const std::string&) override { ADD_FAILURE() << "the export failed"; }
    } dialogs;
    dialogs.to = root / "out" / "notes.md";
    std::filesystem::create_directories(root / "out");
    exporter = [&](const LorvanCore::MeetingTranscript& t, LorvanCore::MeetingExport::Format f) {
        LorvanApp::DocumentSaver::save(
            t.title, f, true, [&t](bool include) { return LorvanCore::MeetingExport::document(t, include); }, dialogs,
            defaults);
    };
    auto s = screen();
    QStringList ids;
    for (const auto& entry : RecordedMeetingViewModel::exportMenu()) ids << entry.toMap()["id"].toString();
    EXPECT_EQ(ids, (QStringList{"export:pdf", "export:markdown"}));

    // Renaming after the screen was built shows that the export reads the current meeting: both
    // the file name and the text carry the new title.
    s->commitTitle("Budget review");
    s->exportAs("export:markdown");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].fileName, "Budget review.md");
    EXPECT_TRUE(dialogs.requests[0].offersTranscript);
    std::ifstream in(dialogs.to);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Budget review"), std::string::npos);
    EXPECT_EQ(text.str().find("We agreed on the budget"), std::string::npos);  // the transcript left out

    // An unknown format and an id without the "export:" prefix are both ignored before a save
    // dialog is requested, so the count stays at one.
    s->exportAs("export:nonsense");
    s->exportAs("markdown");
    EXPECT_EQ(dialogs.requests.size(), 1u);
}

}  // namespace
