// The design-preview run: its set-up and clean-up, the sample data and the catalogue of every file it
// writes, in order.
#include <QVariant>

#include <fstream>
#include <list>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "LorvanApp/Previews/DesignPreviews.h"
#include "LorvanApp/Previews/PreviewRenderer.h"
#include "LorvanApp/Previews/PreviewRun.h"
#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Dictionary/DictionaryModel.h"
#include "LorvanApp/ViewModels/Home/HomePageModel.h"
#include "LorvanApp/ViewModels/Library/LibraryRules.h"
#include "LorvanApp/ViewModels/Live/LiveMeetingViewModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanApp/ViewModels/Stats/StatsPaneModel.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Reading/MeetingTimelineReader.h"
#include "inject/HotkeyTrigger.h"
#include "platform/foundation/UUID.h"

namespace LorvanApp {

using namespace std::chrono_literals;
using LorvanCore::AttributionSource;
using LorvanCore::AudioTrack;
using LorvanCore::MeetingTranscript;
using LorvanCore::TurnRecord;
using Shape = DesignPreviews::Shape;
using Row = DesignPreviews::Row;

namespace {

// Builds one transcript turn for the sample meetings. The id is random, so two runs give the same
// turn different ids and nothing should compare or look up sample turns by a fixed id. Times are
// milliseconds from the start of the meeting, and an empty `clean` leaves the turn with its raw
// text only.
TurnRecord turn(AudioTrack source, std::string_view speaker, std::int64_t startMs, std::int64_t endMs,
                std::string raw, LorvanCore::TurnState state, std::optional<std::string> clean) {
    TurnRecord t;
    t.id = platform::UUID::random().uuidString();
    t.source = source;
    t.speakerID = std::string(speaker);
    t.startMs = startMs;
    t.endMs = endMs;
    t.rawText = std::move(raw);
    t.state = state;
    t.cleanText = std::move(clean);
    return t;
}

}  // namespace

// A call twelve minutes in: five turns, the last still waiting for its speaker, and a sentence that
// is still being spoken.
LiveMeetingSnapshot PreviewRows::meetingInProgress() {
    using LorvanCore::TurnState;
    LiveMeetingSnapshot m;
    m.state = MeetingPhase::recording;
    m.title = "Produktteam · Weekly";
    m.mode = LorvanCore::MeetingMode::online;
    // Seconds, while the turns below count in milliseconds: 754 is 12 min 34 s, and the turns run
    // from 512000 (8:32) to 592000 (9:52). Keep the turns' end below the elapsed time, or the page
    // would show speech from later than its own clock.
    m.elapsed = 754;
    m.polishesLive = true;
    m.inputLevel = 0.45F;
    m.activity = {LorvanCore::LiveActivity::Kind::listening, 0};
    // Each turn shows a different case: a polished text that drops the raw text's "ähm", a second
    // turn by the same speaker one second after the first, the local user on the microphone track,
    // a final turn with no polished text yet, and a provisional turn under the pending speaker id.
    m.liveTurns = {
        turn(AudioTrack::systemAudio, "SPEAKER_01", 512000, 530000,
             "Die neue Navigation, ähm, ist viel übersichtlicher. Das Design sollten wir auch für die Einstellungen "
             "nehmen.",
             TurnState::final,
             "Die neue Navigation ist viel übersichtlicher. Das Design sollten wir auch für die Einstellungen nehmen."),
        turn(AudioTrack::systemAudio, "SPEAKER_01", 531000, 540000, "Der Diktatverlauf braucht unbedingt eine Suche.",
             TurnState::final, "Der Diktatverlauf braucht unbedingt eine Suche."),
        turn(AudioTrack::microphone, LorvanCore::localUserSpeakerID, 545000, 560000,
             "Einverstanden. Ich passe die anderen Ansichten an und schicke euch die Screenshots bis Freitag.",
             TurnState::final,
             "Einverstanden. Ich passe die anderen Ansichten an und schicke euch die Screenshots bis Freitag."),
        turn(AudioTrack::systemAudio, "SPEAKER_02", 566000, 580000,
             "dann lass uns das review am montag um zehn einplanen", TurnState::final, std::nullopt),
        turn(AudioTrack::systemAudio, LorvanCore::pendingSpeakerID, 584000, 592000,
             "Zehn Uhr passt, ich bringe die Zahlen vom letzten Test mit.", TurnState::provisional, std::nullopt),
    };
    // Starts at 596000, after the last turn's end at 592000, so the sentence still being spoken
    // comes last in time. finishingMeeting() clears it again.
    m.livePreviews = {{AudioTrack::microphone, 596000, "Montag passt mir, aber lass uns vorher kurz …"}};
    // The names as the meeting controller gives them, so no card shows a bare speaker id.
    const std::string ids[] = {"SPEAKER_01", "SPEAKER_02", std::string(LorvanCore::localUserSpeakerID),
                               std::string(LorvanCore::pendingSpeakerID)};
    // Covers each speaker id used in the turns above, the pending one included; a turn with a new
    // id needs its id in this list too. Only SPEAKER_01 is given a name, so SPEAKER_02 gets
    // whatever label displayName makes for a speaker without one.
    for (const auto& id : ids)
        m.displayNames[id] = LorvanCore::MeetingTimelineReader::displayName(
            id, {{"SPEAKER_01", "Wenna"}}, "Torvik", LorvanCore::TranscriptionLanguage::automatic, m.mode);
    return m;
}

// A long meeting in the room: 120 turns of the same long sentence, each ending a second before the next.
LiveMeetingSnapshot PreviewRows::longMeeting() {
    // The tall case for measureLiveHeights, which checks that the page's minimum height stands up
    // to a long transcript. Turn 0 runs from 0 to 9000 ms, turn 1 from 10000 to 19000, and the
    // last, turn 119, from 1190000 to 1199000, about twenty minutes and so within the 3000 seconds
    // elapsed.
    LiveMeetingSnapshot m;
    m.state = MeetingPhase::recording;
    m.title = "Long";
    m.mode = LorvanCore::MeetingMode::inPerson;
    m.elapsed = 3000;
    m.polishesLive = true;
    m.inputLevel = 0.45F;
    m.activity = {LorvanCore::LiveActivity::Kind::listening, 0};
    std::string sentence;
    for (int i = 0; i < 6; ++i) sentence += "Ein ziemlich langer Satz im Meeting. ";
    for (std::int64_t i = 0; i < 120; ++i)
        m.liveTurns.push_back(turn(AudioTrack::microphone, LorvanCore::pendingSpeakerID, i * 10000, i * 10000 + 9000,
                                   sentence, LorvanCore::TurnState::final, std::nullopt));
    // One entry is enough, because all 120 turns carry the pending speaker id.
    m.displayNames = {{std::string(LorvanCore::pendingSpeakerID), "Speaker"}};
    return m;
}

namespace {

// The sidebar names the push-to-talk key as this keyboard labels it.
QString keyName() {
    // Goes to both the home page model and the sidebar in drawHome, so the two name the same key
    // in one picture. drawHomeEmpty takes its name from HotkeyTriggers instead.
    return PreviewRows::worded("Right Option (⌥)");
}

using PreviewRows::sidebar;

// The three sample meetings share their talk and notes.
std::vector<LorvanCore::AttributedSegment> sampleSegments() {
    // Speakers are given by name here, not by id as in the live turns, and match the participants
    // the PreviewRun constructor sets. Segments are in time order and do not overlap.
    return {
        {0, 12, "Die neue Navigation ist viel übersichtlicher. Das Design sollten wir auch für die Einstellungen nehmen.",
         "Wenna", AttributionSource::voiceSeparation},
        {14, 25, "Einverstanden. Ich passe die anderen Ansichten an und schicke euch danach die Screenshots.", "Torvik",
         AttributionSource::voiceSeparation},
        {26, 31, "Die Suche im Verlauf nehme ich gleich mit.", "Torvik", AttributionSource::voiceSeparation},
        {33, 40, "Gut. Am Freitag schauen wir uns alles gemeinsam an.", "Wenna", AttributionSource::voiceSeparation},
    };
}

// Markdown made of adjacent literals that the language joins without a separator, so each line
// needs its own \n and each section ends with a blank line. The first paragraph spans two literals
// and is still one line of text.
const char* sampleSummary =
    "## Overview\n"
    "Wir haben die neue Oberfläche besprochen. Die Gruppe übernimmt die ruhigere Navigation und die einheitlichen "
    "Karten für alle Bereiche.\n\n"
    "## Decisions\n"
    "- Ein Design für Home, Meetings und Einstellungen.\n"
    "- Heller und dunkler Modus bleiben gleichwertig.\n\n"
    "## Action items\n"
    "- Torvik erstellt die überarbeiteten Ansichten.\n"
    "- Wenna prüft die Screenshots bis Freitag.\n";

using PreviewRows::longMeeting;
using PreviewRows::meetingInProgress;

// Starts from the recording sample, so turns, names and the 754 seconds stay the same and the two
// pictures differ only in what is set here. The live preview is cleared because nobody is speaking
// any more once processing has begun. The status text is given twice, as state text and as
// progress label; change both together.
LiveMeetingSnapshot finishingMeeting() {
    auto m = meetingInProgress();
    m.state = MeetingPhase::processing;
    m.stateText = "Getting every word down…";
    m.livePreviews.clear();
    m.progress = LiveMeetingSnapshot::Progress{"Getting every word down…", 1, 3};
    return m;
}

// A recording that has been running for 42 seconds without a word: the state is recording, but the
// activity is quiet and there are no turns, previews or names.
LiveMeetingSnapshot waitingMeeting() {
    LiveMeetingSnapshot m;
    m.state = MeetingPhase::recording;
    m.title = "New note";
    m.mode = LorvanCore::MeetingMode::inPerson;
    m.elapsed = 42;
    m.polishesLive = true;
    m.inputLevel = 0.45F;
    m.activity = {LorvanCore::LiveActivity::Kind::quiet, 0};
    return m;
}

// The view models of one image, alive while it is drawn.
struct Views {
    // Must stay the first member. Members are initialised in declaration order, and the
    // initialiser of `feedback` already reads run.clock. The run is only referenced, so it has to
    // outlive the views.
    PreviewRun& run;
    AppIconLookup icons{{}};
    // Copying does nothing, so drawing never touches the user's clipboard, and jobs run at once on
    // the calling thread, so no result is still pending when the picture is taken.
    CopyFeedback feedback{[](const QString&) {}, run.clock.timers(), [](std::function<void()> job) { job(); }};
    // Lists, because their elements never move: home() keeps adding models while references and
    // the raw pointers made by with() are in use, and a growing vector would leave those dangling.
    // They are declared after `icons` and `feedback`, so the models are destroyed before the
    // helpers they were handed.
    std::list<DictationHistoryModel> histories;
    std::list<HomePageModel> homes;
    std::list<StatsPaneModel> stats;
    std::list<LiveMeetingViewModel> lives;
    std::list<DictionaryModel> dictionaries;
    std::list<DictationPillModel> pills;

    explicit Views(PreviewRun& r) : run(r) {}

    static HomePageModel::Sources sources(LorvanCore::DictationStore& history, LorvanCore::TranscriptStore& meetings,
                                          std::string user) {
        // The return types are written out on purpose. Without them the first two lambdas would
        // return copies, and the references passed on would point to temporaries. The stores are
        // captured by reference and must outlive the model; the user name is captured by value.
        return {[&history]() -> const LorvanCore::DictationStats& { return history.stats(); },
                [&meetings]() -> const std::vector<LorvanCore::StoredTranscript>& { return meetings.transcripts(); },
                [user] { return user; }};
    }

    // Builds the history model first and fills it from the store, then puts the home model on top
    // of it. Both live in this object's lists, so the returned reference is good for as long as
    // the Views is. Formats are fixed to en_US and UTC, so the texts do not follow the locale or
    // time zone of the machine that draws them.
    HomePageModel& home(LorvanCore::DictationStore& history, LorvanCore::TranscriptStore& meetings, std::string user,
                        const QString& shortcut) {
        using Style = platform::DateFormat::Style;
        auto& rows = histories.emplace_back(
            feedback, icons,
            DictationHistoryModel::Formats{platform::DateFormat(Style::none, Style::shortStyle, "en_US", "UTC"),
                                           platform::DateFormat(Style::full, Style::shortStyle, "en_US", "UTC")},
            [](const platform::UUID&) {});
        rows.setRecords(history.records());
        auto& model = homes.emplace_back(rows, sources(history, meetings, std::move(user)), run.clock.absolute(),
                                         run.calendar, HomePageModel::Formats::forLocale("en_US", "UTC"));
        model.setShortcut(shortcut);
        return model;
    }

    StatsPaneModel& statsPane(LorvanCore::DictationStore& history, LorvanCore::TranscriptStore& meetings,
                              std::string user) {
        // The same three lookups as the home page, repacked into the statistics pane's own struct,
        // so both pages read the same stores in the same way.
        const auto s = sources(history, meetings, std::move(user));
        return stats.emplace_back(StatsPaneModel::Sources{s.stats, s.transcripts, s.userName}, run.clock.absolute(),
                                  run.calendar, StatsFormat::forLocale("en_US", "UTC"));
    }

    LiveMeetingViewModel& live(const LiveMeetingSnapshot& meeting) {
        auto& model = lives.emplace_back(
            LiveMeetingViewModel::Services{[](const QString&) {}, run.clock.timers(), [](std::function<void()> job) {
                                               job();
                                           }});
        // The vocabulary comes from the preview settings, not from the library settings whose
        // vocabulary drawDictionary changes, so that row has no effect on the live pages.
        model.setSettings(false, run.previewSettings->vocabulary());
        model.setMeeting(meeting);
        return model;
    }
};

// Wraps the model as the "model" property of a page. The map holds a bare pointer, so the model
// must live until the drawing call has returned. A temporary model does not bind to this reference
// and fails to compile, which rules out the simplest mistake.
template <typename Model>
QVariantMap with(Model& model) {
    return {{"model", QVariant::fromValue(&model)}};
}

}  // namespace

// Works out the smallest window height for the live page in each sample state and hands it to
// `measured` with a readable subject, such as "The live meeting (recording)". What counts as too
// tall is left to the callback; if it throws, the remaining states are not measured.
void PreviewRows::measureLiveHeights(PreviewRun& run, const HeightMeasured& measured) {
    const std::pair<const char*, LiveMeetingSnapshot> states[] = {{"recording", meetingInProgress()},
                                                                  {"long recording", longMeeting()}};
    for (const auto& [name, meeting] : states) {
        Views v(run);
        measured(std::string("The live meeting (") + name + ")",
                 DesignPreviews::minimumWindowHeight({"LiveMeetingPage", with(v.live(meeting))}));
    }
}

namespace {

// The rows, each drawing what the catalogue says it writes.

void drawPillBoard(PreviewRun& run, const Row& row) {
    // Draws six pills on one board. The variants hold pointers into v.pills, so `v` must stay in
    // scope until the snapshot has been taken.
    Views v(run);
    using Status = DictationPillModel::Status;
    // The key as the running pill names it.
    const QString key = DictationPillModel::keySymbol(QStringLiteral("rightOption"));
    // Adds a model, gives it the key and then lets the caller's function set the state, so a pill
    // may override the key. The entries of a braced list are evaluated from left to right, which
    // keeps the models in the same order as the pills on the board.
    const auto pill = [&](auto configure) {
        auto& model = v.pills.emplace_back();
        model.setKey(key);
        configure(model);
        return QVariant::fromValue(&model);
    };
    const QVariantList pills{
        pill([](DictationPillModel& m) {
            m.setStatus(Status::Recording);
            m.setElapsed(12);
            m.setLevel(0.72);
        }),
        pill([](DictationPillModel& m) { m.setStatus(Status::Transcribing); }),
        pill([](DictationPillModel& m) {
            m.setStatus(Status::Polishing);
            m.setLanguage("de");
        }),
        pill([](DictationPillModel& m) {
            m.setStatus(Status::Recording);
            m.setElapsed(74);
            m.setLevel(0.5);
            m.setHandsFree(true);
        }),
        pill([](DictationPillModel& m) {
            m.setStatus(Status::Notice, PreviewRows::worded("Copied — press ⌘V to paste"));
        }),
        pill([](DictationPillModel& m) {
            // The percentage in the words and the download fraction are set separately: 42% and
            // 0.42 must be changed together, or the pill's text and its progress disagree.
            m.setStatus(Status::Notice, "Downloading the speech model… 42%");
            m.setDownload(0.42);
        }),
    };
    DesignPreviews::snapshot({"PillBoard", {{"pills", pills}}, "Miravo.Previews"}, row.size, false,
                             run.image(row.names[0]));
}

// Hands over only the row's height, 850; the width in the catalogue entry is not passed on here.
// The files are named after the row's first name.
void drawHome(PreviewRun& run, const Row& row) {
    Views v(run);
    auto& home = v.home(*run.history, *run.meetings, "Torvik", keyName());
    DesignPreviews::page({"HomePage", with(home)}, {"dictation", true, "Design preview · example data", keyName()},
                         QString::fromStdString(row.names[0]), run.folder, row.size.height());
}

void drawHomeEmpty(PreviewRun& run, const Row& row) {
    Views v(run);
    const QString key = QString::fromStdString(
        LorvanInject::HotkeyTriggers::displayName(LorvanInject::HotkeyTrigger::rightOption));
    auto& home = v.home(*run.emptyHistory, *run.emptyMeetings, "", key);
    DesignPreviews::pageImage({"HomePage", with(home)}, {"dictation", false, "Design preview · empty history", key},
                              row.size, false, run.image(row.names[0]));
}

// One picture per name in the row, each with new views, so the hovered day or the expanded state
// of one picture cannot carry over into the next. The height is asked for by index, because this
// row lists its own heights: 1500 for "statistics" and 1300 for "statistics-expanded", for
// example.
void drawStatistics(PreviewRun& run, const Row& row) {
    for (std::size_t i = 0; i < row.names.size(); ++i) {
        Views v(run);
        // These names must match the catalogue letter for letter. If one is renamed only there, no
        // error follows: the picture is drawn as the plain, filled statistics page under the new
        // name.
        const bool empty = row.names[i] == "statistics-empty";
        auto& pane = empty ? v.statsPane(*run.emptyHistory, *run.noMeetings, "")
                           : v.statsPane(*run.history, *run.meetings, "Torvik");
        pane.setWindow("allTime");
        if (row.names[i] == "statistics-hover") pane.setPreviewHoveredDay(6);
        if (row.names[i] == "statistics-expanded") pane.setPreviewExpanded(true);
        DesignPreviews::page({"StatsPane", with(pane)}, sidebar("stats"), QString::fromStdString(row.names[i]),
                             run.folder, row.height(i));
    }
}

void drawDictionary(PreviewRun& run, const Row& row) {
    auto& settings = *run.librarySettings;
    LorvanCore::Vocabulary vocabulary;
    vocabulary.terms = {{platform::UUID::random(), "tor lund", "TORLUND"},
                        {platform::UUID::random(), "q vantis", "Qvantis"},
                        {platform::UUID::random(), "falk moor spedition", "Falkmoor Spedition"}};
    // Writes into the run's shared library settings, which later rows see as well. That is why the
    // vocabulary is emptied again below; the second picture and the rows after this one then start
    // without terms.
    settings.setVocabulary(vocabulary);
    {
        // The inner block ends this model's life before the vocabulary is cleared, so it never
        // sees the change. `none` is made afterwards and starts from the empty list.
        DictionaryModel terms(settings);
        terms.setRecording(true);
        DesignPreviews::page({"DictionaryPage", with(terms)}, sidebar("dictionary"),
                             QString::fromStdString(row.names[0]), run.folder, row.size.height());
    }
    settings.setVocabulary({});
    DictionaryModel none(settings);
    DesignPreviews::page({"DictionaryPage", with(none)}, sidebar("dictionary"), QString::fromStdString(row.names[1]),
                         run.folder, row.size.height());
}

// Shared by the four live meeting rows, which differ only in the snapshot they pass in.
void drawLive(PreviewRun& run, const Row& row, const LiveMeetingSnapshot& meeting) {
    Views v(run);
    DesignPreviews::page({"LiveMeetingPage", with(v.live(meeting))}, sidebar("live"),
                         QString::fromStdString(row.names[0]), run.folder, row.size.height());
}

// A default-constructed snapshot, with no title, turns or names set, stands for the page without a
// meeting.
void drawLiveIdle(PreviewRun& run, const Row& row) {
    drawLive(run, row, LiveMeetingSnapshot{});
}
void drawLiveRecording(PreviewRun& run, const Row& row) {
    drawLive(run, row, meetingInProgress());
}
void drawLiveFinishing(PreviewRun& run, const Row& row) {
    drawLive(run, row, finishingMeeting());
}
void drawLiveWaiting(PreviewRun& run, const Row& row) {
    drawLive(run, row, waitingMeeting());
}

// A check row: it has no names and writes no picture, so it must not read names[0]. Its result is
// either silence or a PreviewFailure, which passes through measureLiveHeights and drawCatalogue
// and ends the run before the rows that follow are drawn.
void checkLiveHeight(PreviewRun& run, const Row&) {
    PreviewRows::measureLiveHeights(run, [](const std::string& subject, double height) {
        if (auto problem = DesignPreviews::heightProblem(height, subject)) throw PreviewFailure(problem);
    });
}

// Takes symbol, help text and warning flag from LibraryRules for each sync state, so the board
// follows the rules instead of repeating them. The map keys are the names the board's QML reads.
void drawSyncBadges(PreviewRun& run, const Row& row) {
    using LorvanCore::MeetingSyncState;
    QVariantList badges;
    for (const auto& state : {MeetingSyncState::synced(), MeetingSyncState::pending(), MeetingSyncState::uploading(),
                              MeetingSyncState::failed("offline")}) {
        const auto badge = LibraryRules::syncBadge(state);
        // The message is a fixed text that repeats the reason given to failed() above. It is
        // chosen by the warning flag, so any other state that warned would also show "offline".
        badges.append(QVariantMap{{"symbol", QString::fromStdString(badge.symbol)},
                                  {"help", QString::fromStdString(badge.help)},
                                  {"warning", badge.warning},
                                  {"message", badge.warning ? QStringLiteral("offline") : QString()}});
    }
    DesignPreviews::snapshot({"SyncBadgesBoard", {{"badges", badges}}, "Miravo.Previews"}, row.size, false,
                             run.image(row.names[0]));
}

// Draws the board twice, light first, and adds "-dark" to the second name: "interaction-states"
// and "interaction-states-dark". The board takes no properties, so no views are needed.
void drawInteractionStates(PreviewRun& run, const Row& row) {
    for (bool dark : {false, true})
        DesignPreviews::snapshot({"InteractionBoard", {}, "Miravo.Previews"}, row.size, dark,
                                 run.image(row.names[0] + (dark ? "-dark" : "")));
}

// Holds the observer in a function-local static, which is made on first use and starts out empty.
// Callers therefore have to test it before calling it, as drawCatalogue does.
std::function<void(const Row&)>& rowObserver() {
    static std::function<void(const Row&)> observer;
    return observer;
}

// Writes a sample meeting as the meeting library's JSON file.
void writeMeeting(const MeetingTranscript& meeting, const std::filesystem::path& file) {
    nlohmann::json json = meeting;
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << json.dump();
    // Closing comes before the check, because buffered bytes may only reach the disk now and a
    // full disk would show up here. A file that could not be opened is caught by the same check,
    // since the stream stays in its failed state.
    stream.close();
    if (!stream) throw std::system_error(errno, std::generic_category(), "Cannot write " + file.string());
}

}  // namespace

// Replaces any earlier observer; an empty function turns observing off. The observer is called
// before its row is drawn, so the last row it was told about is the one that failed if the run
// stops.
void DesignPreviews::setRowObserver(std::function<void(const Row&)> observer) {
    rowObserver() = std::move(observer);
}

// Each row gives its number, shape, file names, size and drawing function, and optionally a height
// per name. The table does not draw by itself: several functions use only names[0], so an extra
// name in such a row produces nothing until its function handles it. Rows are drawn in this order.
// The list is built once, and the reference stays valid until the program ends.
const std::vector<Row>& DesignPreviews::catalogue() {
    static const std::vector<Row> rows{
        {1, Shape::light, {"dictation-pill"}, {900, 760}, drawPillBoard},
        {2, Shape::page, {"home"}, {1180, 850}, drawHome},
        {3, Shape::light, {"home-empty"}, {1000, 720}, drawHomeEmpty},
        {4, Shape::page, {"statistics", "statistics-hover", "statistics-expanded", "statistics-empty"}, {1180, 850},
         drawStatistics, {1500, 850, 1300, 850}},
        {5, Shape::page, {"meetings"}, {1180, 850}, PreviewRows::drawMeetings},
        {6, Shape::page, {"dictionary", "dictionary-empty"}, {1180, 850}, drawDictionary},
        {7, Shape::page, {"meeting-summary"}, {1180, 850}, PreviewRows::drawMeetingSummary},
        {8, Shape::page, {"meeting-obsidian-ask"}, {1180, 850}, PreviewRows::drawMeetingObsidianAsk},
        {9, Shape::page, {"meeting-obsidian-filed"}, {1180, 850}, PreviewRows::drawMeetingObsidianFiled},
        {10, Shape::light, {"obsidian-panel"}, {420, 330}, PreviewRows::drawObsidianPanel},
        {11, Shape::page, {"summary-ready", "summary-writing", "summary-error", "summary-unconfigured", "summary-short"},
         {1180, 850}, PreviewRows::drawSummaryStates},
        {12, Shape::page, {"meeting-transcript"}, {1180, 850}, PreviewRows::drawMeetingTranscript},
        {13, Shape::page, {"meeting-side-by-side"}, {1180, 850}, PreviewRows::drawMeetingSideBySide},
        {14, Shape::page, {"meeting-ask"}, {1180, 850}, PreviewRows::drawMeetingAsk},
        {15, Shape::check, {}, {1100, 720}, PreviewRows::checkMeetingHeight},
        {16, Shape::page, {"meetings-ask"}, {1180, 850}, PreviewRows::drawMeetingsAsk},
        {17, Shape::page, {"weekly-review-offer"}, {1180, 850}, PreviewRows::drawWeeklyReviewOffer},
        {18, Shape::page, {"weekly-review"}, {1180, 1100}, PreviewRows::drawWeeklyReview},
        {19, Shape::exportSamples, {"export-sample.pdf", "export-sample.md"}, {}, PreviewRows::writeExportSamples},
        {20, Shape::light, {"note-card-states"}, {620, 320}, PreviewRows::drawNoteCards},
        {21, Shape::light, {"setup-0", "setup-1", "setup-2", "setup-3"}, {640, 560}, PreviewRows::drawSetup},
        {22, Shape::lightAndDark,
         {"settings-models-speechToText", "settings-models-textGeneration", "settings-models-audioAnalysis"},
         {1080, 900}, PreviewRows::drawSettingsModels},
        {23, Shape::page, {"live-meeting-idle"}, {1180, 850}, drawLiveIdle},
        {24, Shape::lightAndDark, {"menubar-meeting"}, {320, 230}, PreviewRows::drawMenubarMeeting},
        {25, Shape::page, {"live-meeting"}, {1180, 850}, drawLiveRecording},
        {26, Shape::check, {}, {1100, 720}, checkLiveHeight},
        {27, Shape::page, {"live-meeting-finishing"}, {1180, 850}, drawLiveFinishing},
        {28, Shape::page, {"live-meeting-waiting"}, {1180, 850}, drawLiveWaiting},
        {29, Shape::page, {"models-speechToText", "models-textGeneration", "models-audioAnalysis"}, {1180, 850},
         PreviewRows::drawModelsPages},
        {30, Shape::lightAndDark, {"model-details"}, {1080, 1200}, PreviewRows::drawModelDetails},
        {31, Shape::lightAndDark,
         {"settings-general", "settings-dictation", "settings-meetings", "settings-models", "settings-permissions",
          "settings-storage", "settings-help"},
         {1000, 800}, PreviewRows::drawSettingsCategories},
        {32, Shape::light, {"settings-meetings-parakeet"}, {1000, 1500}, PreviewRows::drawSettingsParakeet},
        {33, Shape::lightAndDark, {"settings-storage-bucket"}, {1000, 1250}, PreviewRows::drawSettingsStorageBucket},
        {34, Shape::light, {"sync-badges"}, {520, 60}, drawSyncBadges},
        {35, Shape::lightAndDark, {"interaction-states"}, {850, 460}, drawInteractionStates},
        {36, Shape::lightAndDark, {"obsidian-filing"}, {900, 760}, PreviewRows::drawObsidianFiling},
    };
    return rows;
}

// Fills the work folder and opens everything the rows draw from. The clock starts from
// previewSampleNow and not from the system time, so dates and ages do not change with the day of
// the run. The order matters: folders before the stores in them, defaults before the settings that
// use them, meeting files before the store that reads them.
PreviewRun::PreviewRun(std::filesystem::path out, std::filesystem::path workFolder)
    : folder(std::move(out)), work(std::move(workFolder)), clock(previewSampleNow) {
    std::filesystem::create_directories(work);
    // The sample history keeps every record; the empty one expires as the user's would.
    history = std::make_unique<LorvanCore::DictationStore>(work, 500, 0, clock.absolute(), calendar);
    const std::pair<const char*, const char*> dictations[] = {
        {"Notion",
         "Idee für das nächste Update: Meeting-Notizen nach Projekt sortieren. Wichtige Entscheidungen sollten "
         "hervorgehoben werden."},
        {"Slack",
         "Lass uns morgen die offenen Punkte gemeinsam durchgehen. Bis dahin mache ich die überarbeiteten Entwürfe "
         "fertig."},
        {"Mail",
         "Hallo zusammen, anbei die Zusammenfassung unseres Gesprächs. Die neue Startseite ist bereit für euer "
         "Feedback. Schaut euch bitte besonders die Navigation und den Diktatverlauf an."},
    };
    // Gives the three dictations ages of 45, 30 and 15 minutes, so the last in the list is the
    // newest. A fourth would be dated exactly now and a fifth 15 minutes into the future, so raise
    // the start value when adding more.
    int minutesAgo = 45;
    for (const auto& [app, text] : dictations) {
        LorvanCore::DictationRecord record;
        record.id = platform::UUID::random();
        record.date = clock.absolute().now() - std::chrono::minutes(minutesAgo);
        record.text = text;
        record.targetApp = app;
        record.latencyMs = 2000;
        record.timings = "Preview fixture";
        record.language = "de";
        history->add(record);
        minutesAgo -= 15;
    }
    // A folder of its own, because the sample history keeps its data in `work` itself and the
    // empty store would otherwise open the same place.
    std::filesystem::create_directories(work / "empty");
    emptyHistory = std::make_unique<LorvanCore::DictationStore>(work / "empty", 500, 5, clock.absolute(), calendar);

    previewDefaults = openSuite("lorvan.preview.");
    previewDefaults->set(LorvanCore::AppSettings::Keys::hotkey, "rightOption");
    previewDefaults->set(LorvanCore::AppSettings::Keys::dictationModel, "ggml-small.bin");
    previewDefaults->set(LorvanCore::AppSettings::Keys::meetingModel, "ggml-small.bin");
    previewDefaults->set(LorvanCore::AppSettings::Keys::language, "auto");
    // The same five hours as the retention given to the empty history store above; keep the two
    // equal so that settings and store agree.
    previewDefaults->set(LorvanCore::AppSettings::Keys::dictationRetentionHours, 5);
    previewDefaults->set(LorvanCore::AppSettings::Keys::autoDetect, true);
    previewDefaults->set(LorvanCore::AppSettings::Keys::showWindowWhenRecording, true);
    previewSettings = std::make_unique<LorvanCore::AppSettings>(*previewDefaults, false);
    previewSettings->setPlaySounds(false);
    previewSettings->setSummaryBackendRaw("endpoint");
    previewSettings->setPolishBackendRaw("endpoint");
    previewSettings->setVerbatimDictation(false);
    previewSettings->setLocalUserName("Torvik");
    previewSettingsModel = std::make_unique<SettingsViewModel>(*previewSettings);

    const auto meetingFolder = work / "meetings";
    std::filesystem::create_directories(meetingFolder);
    const std::tuple<const char*, std::chrono::hours, std::string> samples[] = {
        {"Produktteam · Design Review", 0h, "Google Meet"},
        {"Sprint-Planung", 24h, "Microsoft Teams"},
        {"Website · Feedbackrunde", 48h, std::string(MeetingTranscript::inPerson)},
    };
    int index = 0;
    for (const auto& [title, age, app] : samples) {
        MeetingTranscript meeting;
        meeting.title = title;
        // Meetings start 0, 24 and 48 hours before the sample time. The cast drops fractions of a
        // second, which the clock may carry.
        meeting.startedAt = std::chrono::time_point_cast<std::chrono::seconds>(clock.absolute().now() - age);
        meeting.duration = 1450;
        meeting.participants = {"Torvik", "Wenna"};
        meeting.segments = sampleSegments();
        meeting.summary = sampleSummary;
        meeting.app = app;
        writeMeeting(meeting, meetingFolder / ("meeting-" + std::to_string(index++) + ".json"));
    }
    // Opened and reloaded only after the files meeting-0.json to meeting-2.json are complete, so
    // transcripts() has the samples when one of them is moved into a folder below.
    meetings = std::make_unique<LorvanCore::TranscriptStore>(meetingFolder);
    meetings->reload();
    std::filesystem::create_directories(work / "empty-meetings");
    std::filesystem::create_directories(work / "no-meetings");
    emptyMeetings = std::make_unique<LorvanCore::TranscriptStore>(work / "empty-meetings");
    noMeetings = std::make_unique<LorvanCore::TranscriptStore>(work / "no-meetings");

    // A second suite with its own settings, so rows that change the library's settings leave those
    // behind the settings pages alone.
    libraryDefaults = openSuite("lorvan.preview.ask.");
    librarySettings = std::make_unique<LorvanCore::AppSettings>(*libraryDefaults, false);
    librarySettings->setSummaryBackendRaw("endpoint");
    librarySettings->setLocalModelID("preview");
    librarySettings->setLocalUserName("Torvik");
    // This is a copy: creating folders and moving a meeting change only the local value until
    // setMeetingFolders writes it back at the end.
    auto folders = librarySettings->meetingFolders();
    const auto falkmoor = folders.create("Falkmoor");
    folders.create("Intern");
    // Both tests are needed: create() may give no folder, and front() on an empty list is
    // undefined. One meeting is filed under "Falkmoor"; the others stay unfiled and "Intern" stays
    // empty.
    if (falkmoor && !meetings->transcripts().empty()) folders.move(meetings->transcripts().front().id, falkmoor->id);
    librarySettings->setMeetingFolders(folders);
}

// The random suffix keeps two runs from sharing a suite, and the document lies inside the work
// folder. Every known key is written first, so callers must set their own values after this call,
// as the constructor does.
std::unique_ptr<platform::UserDefaults> PreviewRun::openSuite(const std::string& prefix) {
    auto suite = std::make_unique<platform::UserDefaults>(prefix + platform::UUID::random().uuidString(),
                                                          work / "defaults");
    for (const auto& key : LorvanCore::AppSettings::Keys::all()) suite->set(key, "");
    return suite;
}

PreviewRun::~PreviewRun() {
    // The library suite goes first, then the preview suite, then everything else in the work folder.
    std::error_code ignored;
    for (auto* suite : {&libraryDefaults, &previewDefaults}) {
        if (!*suite) continue;
        // Read while the suite is still open; after the reset below there is no object left to ask
        // for its path.
        const auto document = (*suite)->documentPath();
        if (suite == &libraryDefaults) librarySettings.reset();
        else {
            // Undoes the set-up from the top: the view model refers to the settings and the
            // settings to the defaults, so each goes before what it was built on.
            previewSettingsModel.reset();
            previewSettings.reset();
        }
        suite->reset();
        // Uses the overload with an error code, here and below, because an exception leaving a
        // destructor would end the program. A file that is already gone is no problem.
        std::filesystem::remove(document, ignored);
        std::filesystem::remove(document.string() + ".lock", ignored);
    }
    // The stores are closed before the folder that holds their files is deleted.
    history.reset();
    emptyHistory.reset();
    std::filesystem::remove_all(work, ignored);
}

void PreviewRun::drawCatalogue(const std::filesystem::path& folder) {
    // Also when the set-up fails half-way: what it made is in the work folder.
    struct Removal {
        std::filesystem::path work;
        ~Removal() {
            std::error_code ignored;
            std::filesystem::remove_all(work, ignored);
        }
    } removal{std::filesystem::temp_directory_path() / platform::UUID::random().uuidString()};
    // Declared after `removal` and so destroyed before it: the run closes its stores and settings
    // first, and the folder is then removed once more, which does nothing if it is already gone.
    // If the constructor throws, the run's destructor does not run and `removal` alone cleans up.
    PreviewRun run(folder, removal.work);
    // An exception from a row ends the loop. Pictures already written to `folder` stay, since only
    // the temporary work folder is removed.
    for (const auto& row : DesignPreviews::catalogue()) {
        if (rowObserver()) rowObserver()(row);
        row.draw(run, row);
    }
}

}  // namespace LorvanApp
