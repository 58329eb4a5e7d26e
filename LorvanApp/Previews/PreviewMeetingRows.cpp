// The design-preview rows over the sample meeting library: the library with its questions and week in
// review, the newest meeting's screen in its tabs, the exports and the boards around them.
#include <QVariant>

#include <list>
#include <memory>

#include "LorvanApp/App/Desktop/DocumentSaver.h"
#include "LorvanApp/Previews/PreviewRun.h"
#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanApp/ViewModels/Meetings/ObsidianFilingPanel.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingRules.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingViewModel.h"
#include "LorvanApp/ViewModels/Review/WeeklyReviewModel.h"
#include "LorvanApp/ViewModels/Review/WeeklyReviewPage.h"
#include "LorvanCore/Export/MeetingExport.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Questions/WeeklyReview.h"
#include "platform/audio/AudioBackend.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/PlatformWording.h"

namespace LorvanApp::PreviewRows {

namespace {

// Taking the model as a plain QObject* makes the variant hold that type, whichever view model is
// passed. The map only borrows the pointer, so the model has to stay alive until the view has been
// drawn.
QVariantMap with(const char* name, QObject* model) {
    return {{name, QVariant::fromValue(model)}};
}

// Relies on the store listing its newest meeting first. The library must hold at least one
// meeting, since front() of an empty list is undefined.
const LorvanCore::StoredTranscript& newest(PreviewRun& run) {
    return run.meetings->transcripts().front();
}

// An index past the end gives the last meeting: with three meetings, index 7 becomes min(7, 2) =
// 2. The library has to hold at least one.
const LorvanCore::StoredTranscript& stored(PreviewRun& run, std::size_t index) {
    const auto& all = run.meetings->transcripts();
    return all.at(std::min(index, all.size() - 1));
}

// A sample meeting's day as the boards write it, from its own start, in the library's locale and zone.
std::string dayOf(const LorvanCore::StoredTranscript& meeting, bool year) {
    // Both formatters are built on the first call and reused after that. A start on 25 September
    // 2026 reads "Sep 25, 2026" with the year and "Sep 25" without it, whatever the machine's own
    // locale and zone.
    static const auto withYear = platform::DateFormat::withSkeleton("MMMdy", "en_US", "UTC");
    static const auto withoutYear = platform::DateFormat::withSkeleton("MMMd", "en_US", "UTC");
    return (year ? withYear : withoutYear).string(meeting.transcript.startedAt);
}

// The run's question assistants: one per meeting, with the conversation the screen shows.
MeetingAssistant::Environment assistantEnvironment(PreviewRun& run) {
    MeetingAssistant::Environment e;
    // Questions count as possible although the endpoints are default-made ones. That works because
    // startJob below drops each job it is handed.
    e.canAsk = [] { return true; };
    e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
    e.userName = [] { return std::string("Torvik"); };
    // Nothing is asked while the previews are drawn.
    e.startJob = [](std::function<void()>) {};
    // The time is read once and captured by value, so the callback keeps giving the same moment
    // and holds no reference to the run.
    const auto now = run.clock.absolute().now();
    e.now = [now] { return now; };
    e.timeZoneID = "UTC";
    return e;
}

// The conversation of the library: who the user waits for, citing the first two meetings.
MeetingAssistant::Turn libraryQuestion(PreviewRun& run) {
    std::vector<std::string> sources;
    for (const auto& meeting : run.meetings->transcripts())
        if (sources.size() < 2) sources.push_back(meeting.id);
    // Entries 0 and 1 belong to the first two meetings, the same ones stored(run, 0) and
    // stored(run, 1) name below, so each title stands beside its own day.
    const auto dates = sampleDates(run);
    // With a single sample meeting both bullets name it, because stored clamps the index, while
    // sources then holds just one id.
    return {platform::UUID::random(), "Who am I waiting to hear back from?",
            "- **Wenna** — she is reviewing the screenshots by Friday (" + stored(run, 0).title() + ", " +
                dates[0].shown + ").\n- **" + stored(run, 1).title() + "** (" + dates[1].shown +
                ") left the budget question open for the next check-in.",
            std::nullopt, sources};
}

// Owns what a library page points to while it is drawn. Members are destroyed in reverse order, so
// the libraries go first, then the reviews and assistants they were given, then the router. Keep
// that order when adding a member.
struct LibraryViews {
    PreviewRun& run;
    WindowRouter router;
    // Lists rather than vectors: an element keeps its address when another is added, and
    // assistant() and library() hand out references to the elements.
    std::list<MeetingAssistant> assistants;
    std::list<WeeklyReviewModel> reviews;
    std::list<LibraryViewModel> libraries;

    explicit LibraryViews(PreviewRun& r) : run(r) {}

    // An empty list of turns gives an assistant without a conversation, which is what drawMeetings
    // wants.
    MeetingAssistant& assistant(std::vector<MeetingAssistant::Turn> turns) {
        auto& made = assistants.emplace_back(assistantEnvironment(run), [] { return LorvanCore::MeetingQuestions::Scope{}; });
        made.showSample(std::move(turns), false);
        return made;
    }

    // The questions must live as long as the library does. Taking them from assistant() of this
    // same object ensures that.
    LibraryViewModel& library(MeetingAssistant& questions) {
        LibraryViewModel::Services services;
        services.timers = &run.clock.timers();
        // A posted job runs inside the call that posts it, not through an event loop, so its
        // effect is in place before the page is drawn.
        services.postToMain = [](std::function<void()> job) { job(); };
        services.canAsk = [] { return true; };
        auto& made = libraries.emplace_back(*run.meetings, *run.librarySettings, router, run.clock.absolute(),
                                            run.calendar, LibraryViewModel::Formats::forLocale("en_US", "UTC"),
                                            std::move(services), true);
        made.setAssistant(questions, {}, {});
        // Each library gets a review of its own, stored under the run's work folder and dated from
        // the run's clock, so the week it shows follows the sample moment and not the day of
        // drawing.
        auto& review = reviews.emplace_back(assistantEnvironment(run),
                                            LorvanCore::WeeklyReview::Store{run.work / "reviews"},
                                            run.clock.absolute().now());
        made.setReview(review, WeeklyReviewPage::Formats::forLocale("en_US", "UTC"), {}, {});
        return made;
    }
};

// The one index picks both the file name and the height, so an image is drawn at the height its
// row gives for that name.
void drawLibraryPage(PreviewRun& run, const Row& row, LibraryViewModel& library, std::size_t index = 0) {
    DesignPreviews::page({"LibraryPage", with("model", &library)}, sidebar("notes"),
                         QString::fromStdString(row.names[index]), run.folder, row.height(index));
}

// The newest meeting's screen: its model, a silent player and the conversation of that meeting.
struct MeetingScreen {
    std::unique_ptr<RecordedMeetingViewModel> screen;

    // The constructor leaves the page ready to draw: the meeting and the player are moved into the
    // screen, then the assistant receives its turns before the screen is told of it.
    MeetingScreen(PreviewRun& run, const QString& tab, std::optional<bool> sideBySide,
                  std::vector<MeetingAssistant::Turn> turns = {}) {
        const auto& stored = newest(run);
        RecordedMeeting::Services m;
        m.store = run.meetings.get();
        m.settings = run.librarySettings.get();
        // Posted jobs run on the spot, while background work handed to spawn is dropped. The page
        // therefore shows the stored transcript as it stands, with no result arriving during the
        // drawing.
        m.post = [](std::function<void()> job) { job(); };
        m.spawn = [](std::function<void()>) {};
        MeetingPlayer::Services p;
        p.audio = &platform::AudioBackend::system();
        p.timers = &run.clock.timers();
        // What the player posts is dropped, so nothing it reports this way can change the page
        // between two runs.
        p.post = [](std::function<void()>) {};
        p.recordings = run.work / "recordings";
        p.playback = run.work / "playback";
        screen = std::make_unique<RecordedMeetingViewModel>(std::make_unique<RecordedMeeting>(stored, m),
                                                            std::make_unique<MeetingPlayer>(stored.transcript, p),
                                                            RecordedMeetingViewModel::Services{}, tab, sideBySide);
        assistant = std::make_unique<MeetingAssistant>(assistantEnvironment(run),
                                                       [] { return LorvanCore::MeetingQuestions::Scope{}; });
        assistant->showSample(std::move(turns), false);
        screen->setAssistant(*assistant, {});
    }
    std::unique_ptr<MeetingAssistant> assistant;
};

// The side-by-side choice of the previews' own settings: off unless a row asks for it.
std::optional<bool> sideBySide(bool on = false) {
    // The optional holds a value in both cases: false is a stated choice, not a missing one.
    return on;
}

void drawMeetingPage(PreviewRun& run, const Row& row, const QString& tab, bool split,
                     std::vector<MeetingAssistant::Turn> turns = {}) {
    // The property map holds a bare pointer to the screen, so this local has to outlive the call
    // to page. Only the row's first name and height are used, which makes one image per row.
    MeetingScreen meeting(run, tab, sideBySide(split), std::move(turns));
    DesignPreviews::page({"RecordedMeetingPage", with("screen", meeting.screen.get())}, sidebar("notes"),
                         QString::fromStdString(row.names[0]), run.folder, row.height(0));
}

// The filing strip over the meeting's screen, as the screen shows it once a filing is under way.
void drawMeetingWithStrip(PreviewRun& run, const Row& row, const ObsidianFilingStrip::State& state) {
    // The strip's state is turned into plain properties by ObsidianFilingStrip::view, so the row
    // can show any stage of a filing without a filing taking place.
    MeetingScreen meeting(run, QStringLiteral("summary"), sideBySide());
    DesignPreviews::page({"MeetingWithFilingStrip",
                          {{"screen", QVariant::fromValue(meeting.screen.get())},
                           {"filing", ObsidianFilingStrip::view(state)}},
                          "Miravo.Previews"},
                         sidebar("notes"), QString::fromStdString(row.names[0]), run.folder, row.height(0));
}

// One turn, with no source meetings: its answer cites moments such as [0:14] instead.
// drawMeetingAsk and measureMeetingHeights share it, so the height measured for the tab is that of
// the conversation drawn.
std::vector<MeetingAssistant::Turn> meetingQuestion() {
    return {{platform::UUID::random(), "Wer schickt die Screenshots, und bis wann?",
             "**Torvik** schickt die Screenshots, sobald er die anderen Ansichten angepasst hat [0:14]. Am "
             "**Freitag** schaut ihr euch alles gemeinsam an [0:33].",
             std::nullopt,
             {}}};
}


}  // namespace

// Clamps the index as stored does, so in a library of two meetings index 2 still links to the
// second one. At least one meeting is needed.
std::string meetingLink(PreviewRun& run, std::size_t index) {
    const auto& all = run.meetings->transcripts();
    const auto& meeting = all[std::min(index, all.size() - 1)];
    return "[" + meeting.transcript.title + "](" + LorvanCore::MeetingNoteLinks::url(meeting.id) + ")";
}

// The text is converted from UTF-8 by its length, so signs such as ⌥ survive and no closing null
// is needed.
QString worded(std::string_view text) {
    const auto shown = platform::PlatformWording::text(text);
    return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}

PageSidebar sidebar(const char* section) {
    return {section, false, QStringLiteral("Design preview · example data"),
            worded("Right Option (⌥)")};
}

void drawMeetings(PreviewRun& run, const Row& row) {
    LibraryViews v(run);
    auto& library = v.library(v.assistant({}));
    // No pointer moves over a preview, so the hovered look of the newest meeting's row is asked of
    // the view model directly.
    library.hoverEntered(QString::fromStdString(newest(run).id));
    drawLibraryPage(run, row, library);
}

void drawMeetingSummary(PreviewRun& run, const Row& row) {
    drawMeetingPage(run, row, QStringLiteral("summary"), false);
}

void drawMeetingObsidianAsk(PreviewRun& run, const Row& row) {
    // The sample vault: one folder per customer firm inside the folder of its initial.
    const auto vault = run.work / "Customers";
    // The first byte of the name is the initial, so "Tannwald Beratung" becomes
    // Customers/T/Tannwald Beratung. This holds for names that begin with an ASCII letter. Folders
    // that exist already are left as they are.
    for (const char* firm : {"Tannwald Beratung", "Falkmoor Spedition", "Kestelfunk", "Ostweiler"})
        std::filesystem::create_directories(vault / std::string(1, firm[0]) / firm);
    // Set before the meeting's screen is built, as the screen is given these same settings. The
    // value outlasts this row, because the settings belong to the run; drawObsidianPanel
    // overwrites it.
    run.librarySettings->setObsidianFolder(vault.string());
    drawMeetingWithStrip(run, row, ObsidianFilingStrip::Choose{{"Tannwald Beratung", "Falkmoor Spedition"}});
}

void drawMeetingObsidianFiled(PreviewRun& run, const Row& row) {
    // The path is sample text for the strip: this row files no note and creates no folder.
    drawMeetingWithStrip(run, row,
                         ObsidianFilingStrip::Filed{"Falkmoor Spedition",
                                                    "Customers › F › Falkmoor Spedition › 10.10 Produktteam · "
                                                    "Design Review.md"});
}

void drawObsidianPanel(PreviewRun& run, const Row& row) {
    // A copy of the meeting, copied once more into the panel's callback, so the transcript handed
    // to the panel does not depend on the store's list.
    const auto stored = newest(run);
    ObsidianFilingPanel panel([stored] { return stored.transcript; }, stored.id, *run.librarySettings,
                              ObsidianFilingPanel::Services{});
    // The panel is opened first and then given its customer, the order in which a user would get
    // there. This row sets no vault itself and works with the folder the run's settings hold at
    // that point.
    panel.open();
    panel.setCustomer(QStringLiteral("Falkmoor Spedition"));
    DesignPreviews::snapshot({"ObsidianPanelBoard", with("panel", &panel), "Miravo.Previews"}, row.size, false,
                             run.image(row.names[0]));
    // The settings are shared by the whole run, so the vault folder is taken out again here;
    // otherwise the meeting screens of later rows would still be given it.
    run.librarySettings->setObsidianFolder("");
}

// Callers pick entries by position: libraryQuestion reads 0 and 1, drawSummaryStates reads 2 and
// drawNoteCards reads 3. Add new dates at the end, since a changed order would put the wrong text
// on a board without any error.
std::vector<SampleDate> sampleDates(PreviewRun& run) {
    const auto& first = stored(run, 0);
    const auto& second = stored(run, 1);
    return {{"the library's answer", first.id, dayOf(first, false)},
            {"the library's answer", second.id, dayOf(second, false)},
            {"the summary states", first.id,
             dayOf(first, true) + " \u00B7 " + RecordedMeetingRules::minutes(first.transcript.duration) + " \u00B7 " +
                 RecordedMeetingRules::speakersText(int(first.speakers().size()))},
            {"the note cards", first.id, first.title() + " \u00B7 " + dayOf(first, false)}};
}

void drawSummaryStates(PreviewRun& run, const Row& row) {
    using LorvanCore::MeetingProgress;
    const auto dates = sampleDates(run);
    // Each name of the row is one state and one image, drawn at the height with the same index.
    for (std::size_t i = 0; i < row.names.size(); ++i) {
        // Cuts the prefix off, so "summary-error" gives "error". Every name in the row must be at
        // least as long as the prefix, or substr throws. A state not compared below draws the
        // plain board, with writing possible and no message.
        const std::string state = row.names[i].substr(std::string("summary-").size());
        RecordedMeetingViewModel::SummaryState summary;
        summary.writing = state == "writing";
        // The progress is filled in for every state, but only "writing" marks the summary as being
        // written.
        summary.progress = MeetingProgress(MeetingProgress::Step::speakers, MeetingProgress::finishing(true));
        summary.canWrite = state != "unconfigured";
        if (state == "short")
            summary.tooShort = "This conversation is too short for a useful summary. The complete transcript is "
                               "available in the Transcript tab.";
        if (state == "error")
            summary.error = "The summary service could not be reached. Check your connection and try again.";
        DesignPreviews::page({"SummaryStatesBoard",
                              {{"summary", RecordedMeetingViewModel::summaryView(summary)},
                               {"title", QString::fromStdString(newest(run).title())},
                               {"details", QString::fromStdString(dates[2].shown)}},
                              "Miravo.Previews"},
                             sidebar("notes"), QString::fromStdString(row.names[i]), run.folder, row.height(i));
    }
}

void drawMeetingTranscript(PreviewRun& run, const Row& row) {
    drawMeetingPage(run, row, QStringLiteral("transcript"), false);
}

void drawMeetingSideBySide(PreviewRun& run, const Row& row) {
    // Same tab as drawMeetingSummary; the split flag alone makes the difference.
    drawMeetingPage(run, row, QStringLiteral("summary"), true);
}

void drawMeetingAsk(PreviewRun& run, const Row& row) {
    drawMeetingPage(run, row, QStringLiteral("ask"), false, meetingQuestion());
}

void measureMeetingHeights(PreviewRun& run, const HeightMeasured& measured) {
    // The order of the tabs is the order in which the results are reported. Each tab gets a fresh
    // screen, so nothing set for one tab affects the height of the next.
    for (const char* tab : {"summary", "transcript", "ask"}) {
        MeetingScreen meeting(run, QString::fromLatin1(tab), sideBySide(),
                              std::string_view(tab) == "ask" ? meetingQuestion() : std::vector<MeetingAssistant::Turn>{});
        // The subject names the tab in the message, for example "A meeting's ask tab".
        measured(std::string("A meeting's ") + tab + " tab",
                 DesignPreviews::minimumWindowHeight({"RecordedMeetingPage", with("screen", meeting.screen.get())}));
    }
}

void checkMeetingHeight(PreviewRun& run, const Row&) {
    // The first height with a problem throws out of the measuring loop, so the tabs after it are
    // not measured and the message names one tab only.
    measureMeetingHeights(run, [](const std::string& subject, double height) {
        if (auto problem = DesignPreviews::heightProblem(height, subject)) throw PreviewFailure(problem);
    });
}

void drawMeetingsAsk(PreviewRun& run, const Row& row) {
    LibraryViews v(run);
    auto& library = v.library(v.assistant({libraryQuestion(run)}));
    // The conversation is already in the assistant at this point; this call only brings it into
    // view.
    library.showChat();
    drawLibraryPage(run, row, library);
}

void drawWeeklyReviewOffer(PreviewRun& run, const Row& row) {
    LibraryViews v(run);
    auto& library = v.library(v.assistant({libraryQuestion(run)}));
    // No saved review is set in this row, which is its one difference from drawWeeklyReview.
    library.showReview();
    drawLibraryPage(run, row, library);
}

void drawWeeklyReview(PreviewRun& run, const Row& row) {
    LibraryViews v(run);
    auto& library = v.library(v.assistant({libraryQuestion(run)}));
    library.showReview();
    auto* page = library.review();
    // The ids and the fingerprint below are both taken from the entries the page holds now, so the
    // saved review describes exactly the meetings shown beside it.
    std::vector<std::string> ids;
    for (const auto& entry : page->entries()) ids.push_back(entry.id);
    // Links are made from the stored meetings, so titles and ids in the text follow the sample
    // library. The wording around them is fixed, though: changing the order of the samples means
    // checking which meeting each sentence cites.
    const auto link = [&](std::size_t i) { return meetingLink(run, i); };
    // The week's key comes from the run's clock and calendar, the same clock the review model was
    // made with, so the saved text is filed under the week of the sample moment.
    page->model().setSaved(LorvanCore::WeeklyReview::Saved{
        LorvanCore::WeeklyReview::key(LorvanCore::WeeklyReview::week(run.clock.absolute().now(), run.calendar),
                                      run.calendar),
        run.clock.absolute().now(), LorvanCore::WeeklyReview::fingerprint(page->entries()), ids,
        "## Die Woche\nDie neue Oberfläche ist beschlossen und wird jetzt in alle Bereiche übertragen. Die "
        "Sprint-Planung hat den Umfang festgelegt; offen ist noch das Budget für die Website.\n\n"
        "## Entscheidungen\n- Ein Design für Home, Meetings und Einstellungen (" + link(0) + ")\n"
        "- Heller und dunkler Modus bleiben gleichwertig (" + link(0) + ")\n\n"
        "## Wer macht was\n- Torvik passt die anderen Ansichten an und schickt die Screenshots (" + link(0) + ")\n"
        "- Wenna prüft die Screenshots bis Freitag (" + link(1) + ")\n\n"
        "## Noch offen\n- Das Budget für die Website-Feedbackrunde (" + link(2) + ")\n\n"
        "## Meetings\n- " + link(2) + " – Feedback zur neuen Startseite\n- " + link(1) +
            " – Umfang des nächsten Sprints\n- " + link(0) + " – die neue Oberfläche\n"});
    drawLibraryPage(run, row, library);
}

void writeExportSamples(PreviewRun& run, const Row& row) {
    // With no meetings there is nothing to export, and newest would have no element to return.
    if (run.meetings->transcripts().empty()) return;
    // The document is built once and written in each format, so all the samples carry the same
    // content.
    const auto document = LorvanCore::MeetingExport::document(newest(run).transcript, true);
    for (const auto format : LorvanCore::MeetingExport::allFormats) {
        const auto file = run.folder / LorvanCore::MeetingExport::fileName("export-sample", format);
        DocumentSaver::write(document, format, file);
        // Recorded after the write, so a file whose writing throws is not listed as written.
        DesignPreviews::recordWrite(file);
    }
    (void)row;
}

void drawNoteCards(PreviewRun& run, const Row& row) {
    // Entry 3 is the note cards' own line: the newest meeting's title and its day without the
    // year.
    DesignPreviews::snapshot({"NoteCardBoard", {{"text", QString::fromStdString(sampleDates(run)[3].shown)}},
                              "Miravo.Previews"},
                             row.size, false, run.image(row.names[0]));
}

void drawObsidianFiling(PreviewRun& run, const Row& row) {
    // These blocks are fixed text, independent of the run's sample meetings. Each pairs a title
    // with the strip state it leads to: filed, asked or edited.
    const QVariantList blocks{
        QVariantMap{{"label", "The title names one customer: filed on its own"},
                    {"title", "Ostweiler Infrastruktur und Argo System"},
                    {"details", "6 Oct 2026, 15:05 · 19:09 · 4 speakers"},
                    {"filing", ObsidianFilingStrip::view(ObsidianFilingStrip::Filed{
                                   "Ostweiler",
                                   "Customers › O › Ostweiler › 06.10 Ostweiler Infrastruktur und Argo System.md"})}},
        QVariantMap{{"label", "The title names nobody: asked once"},
                    {"title", "Cloud Computing und Sicherheit"},
                    {"details", "9 Oct 2026, 11:42 · 17:36 · 3 speakers"},
                    {"filing", ObsidianFilingStrip::view(
                                   ObsidianFilingStrip::Choose{{"Tannwald Beratung", "Falkmoor Spedition"}})}},
        QVariantMap{{"label", "The note was changed in Obsidian afterwards"},
                    {"title", "Kestelfunk Migration Kickoff"},
                    {"details", "15 Oct 2026, 10:00 · 42:10 · 5 speakers"},
                    {"filing", ObsidianFilingStrip::view(ObsidianFilingStrip::Edited{
                                   "Kestelfunk", "Customers › K › Kestelfunk › 15.10 Kestelfunk Migration Kickoff.md"})}},
    };
    // One row name gives two files here: for a name "board", lorvan-board.png in the light theme
    // and lorvan-board-dark.png in the dark one.
    for (bool dark : {false, true})
        DesignPreviews::snapshot({"ObsidianFilingBoard", {{"blocks", blocks}}, "Miravo.Previews"}, row.size, dark,
                                 run.image(row.names[0] + (dark ? "-dark" : "")));
}

}  // namespace LorvanApp::PreviewRows
