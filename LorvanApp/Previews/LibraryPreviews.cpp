/*
 * Builds sample meetings for the Meetings section and turns states of its page into a list of
 * previews. A Samples object writes eight transcripts into a scratch folder, files two of them
 * under a folder and hands out view models that share its stores, settings and router. add() takes
 * a new view model for each state, brings it there through its public calls and puts a pointer to
 * it in the preview. Assistants and weekly reviews discard the jobs they are given, so a state
 * stays as it was set.
 */
#include "LorvanApp/Previews/LibraryPreviews.h"

#include <QVariant>

#include <list>

#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanApp {

using namespace std::chrono_literals;
using LorvanCore::MeetingSyncState;

namespace {

// Friday 2024-04-05, 15:00 UTC, as the other previews.
const std::chrono::system_clock::time_point libraryNow = previewSampleNow;

// The start is given as whole days before the sample day plus an hour UTC, and the length follows
// from the number of speakers, so a row needs no dates of its own.
struct Sample {
    const char* id;
    const char* title;
    int daysAgo;
    int hour;
    // Null leaves the summary unset, while any other text, even an empty one, sets it.
    const char* notes;
    int speakers;
};

// Sync states, folders and the single previews refer to these ids, so a changed id has to change
// there too. The days matter as well: the sample day is a Friday, so rows up to three days back
// fall in its week (1 to 7 April), and the last two, on 30 and 27 March, in the week before.
const Sample samples[] = {
    {"m01", "Weekly product sync", 0, 9, "We agreed to ship the onboarding rework on Thursday and to keep the old flow behind a switch for a week.", 4},
    {"m02", "Acme renewal call", 0, 11, "Acme wants a two-year term with a price cap; legal reviews the draft by Monday.", 3},
    {"m03", "1:1 with Ben", 0, 14, nullptr, 2},
    {"m04", "Design review: settings window", 1, 10, "The storage pane moves under Meetings; the models pane keeps its own category.", 5},
    {"m05", "Hiring debrief", 1, 16, "", 3},
    {"m06", "Acme onboarding kickoff", 3, 9, "Kickoff done; the first import runs next week with their test tenant.", 4},
    {"m07", "Roadmap planning Q2", 6, 13, "Three themes for the quarter: faster meetings, better search, fewer settings.", 6},
    {"m08", "Customer interview: Lumen", 9, 15, "They file every meeting by customer and want the folders to follow Obsidian.", 2},
};

}  // namespace

// Members are initialised in the order they are declared, so settings must stay below the defaults
// it is built from.
struct LibraryPreviews::Samples {
    std::filesystem::path folder;
    platform::VirtualClock clock{libraryNow};
    platform::UserDefaults defaults;
    LorvanCore::AppSettings settings;
    LorvanCore::TranscriptStore full;
    LorvanCore::TranscriptStore empty;
    WindowRouter router;
    // Lists, because references to the elements are handed out and kept: adding to a list never
    // moves the elements already in it, as growing a vector could.
    std::list<LibraryViewModel> models;
    std::list<MeetingAssistant> assistants;
    std::list<WeeklyReviewModel> reviews;

    // An assistant that never answers: startJob drops the job, so a conversation holds only what
    // showSample puts there.
    MeetingAssistant& assistant(bool canAsk = true) {
        MeetingAssistant::Environment e;
        e.canAsk = [canAsk] { return canAsk; };
        e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        e.userName = [] { return std::string("Ana Preview"); };
        e.startJob = [](std::function<void()>) {};
        return assistants.emplace_back(e, [] { return LorvanCore::MeetingQuestions::Scope{}; });
    }
    // A library on the week in review, over a model that writes nothing.
    LibraryViewModel& review(bool canWrite = true) {
        MeetingAssistant::Environment e;
        e.canAsk = [canWrite] { return canWrite; };
        e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        e.userName = [] { return std::string("Ana Preview"); };
        e.startJob = [](std::function<void()>) {};
        e.now = [] { return libraryNow; };
        e.timeZoneID = "UTC";
        auto& model = reviews.emplace_back(e, LorvanCore::WeeklyReview::Store{folder / "Weekly reviews"}, libraryNow);
        // The local reference named model hides the method, hence this->.
        auto& library = this->model(true);
        library.setReview(model, WeeklyReviewPage::Formats::forLocale("en_US", "UTC"), {}, {});
        library.showReview();
        return library;
    }
    // Meetings without an entry give no sync state at all, which is a case of its own beside the
    // four here.
    std::map<std::string, MeetingSyncState> syncStates{{"m01", MeetingSyncState::synced()},
                                                       {"m02", MeetingSyncState::uploading()},
                                                       {"m04", MeetingSyncState::pending()},
                                                       {"m06", MeetingSyncState::failed("The bucket refused the upload (403).")}};

    explicit Samples(const std::filesystem::path& scratch)
        : folder(scratch),
          defaults("app.miravo.library.previews", scratch / "defaults"),
          settings(defaults, false),
          full(scratch / "Transcripts"),
          empty(scratch / "Empty") {
        // The stores were constructed before the files existed, so both are reloaded below once
        // everything is written.
        std::filesystem::create_directories(scratch / "Transcripts");
        std::filesystem::create_directories(scratch / "Empty");
        for (const auto& s : samples) {
            LorvanCore::MeetingTranscript t;
            t.id = s.id;
            t.title = s.title;
            // The sample time is 15:00, so taking off 15 hours gives midnight. For m04, one day
            // back at 10, the result is 4 April 10:00. If the sample time changes, the 15 has to
            // change with it.
            t.startedAt = libraryNow - std::chrono::hours(24 * s.daysAgo) - 15h + std::chrono::hours(s.hour);
            // In seconds: 4 speakers give 60 × (12 + 28) = 2400, or 40 minutes. m03 starts at
            // 14:00 with 2 speakers and so ends at 14:26, before the sample time.
            t.duration = 60.0 * (12 + 7 * s.speakers);
            if (s.notes) t.summary = s.notes;
            for (int i = 0; i < s.speakers; ++i)
                t.segments.push_back({i * 10.0, i * 10.0 + 9, "…", "Speaker " + std::to_string(i + 1)});
            LorvanCore::TranscriptExporter::write(t, full.directory());
        }
        full.reload();
        empty.reload();
        // This is a copy, so the new folders and moves count only once setMeetingFolders stores
        // them.
        auto folders = settings.meetingFolders();
        const auto acme = folders.create("Acme");
        folders.create("Lumen");
        folders.create("Hiring");
        // Only Acme receives meetings. The empty-folder preview relies on the other two staying
        // empty.
        folders.move("m02", acme->id);
        folders.move("m06", acme->id);
        settings.setMeetingFolders(folders);
    }

    // All libraries share one settings object and one router, so a change made through either is
    // not confined to one preview. Without storage the syncState service is left unset.
    LibraryViewModel& model(bool stored, bool storage = false) {
        LibraryViewModel::Services s;
        s.canAsk = [] { return true; };
        if (storage)
            s.syncState = [this](const LorvanCore::StoredTranscript& m) -> std::optional<MeetingSyncState> {
                auto it = syncStates.find(m.id);
                return it == syncStates.end() ? std::nullopt : std::optional(it->second);
            };
        // Sets the two delete previews apart: one deletes m02, which is not uploaded, the other
        // m01, which is.
        s.uploaded = [](const LorvanCore::StoredTranscript& m) { return m.id == "m01"; };
        auto& library = models.emplace_back(stored ? full : empty, settings, router, clock.absolute(),
                                            platform::Calendar("UTC"),
                                            LibraryViewModel::Formats::forLocale("en_US", "UTC"), std::move(s), true);
        library.setAssistant(assistant(), {}, {});
        return library;
    }
};

LibraryPreviews::LibraryPreviews(const std::filesystem::path& scratch)
    : samples_(std::make_unique<Samples>(scratch)) {}

// Defaulted here, where Samples is complete, because the unique_ptr cannot delete a type that the
// header only declares.
LibraryPreviews::~LibraryPreviews() = default;

// The previews hold bare pointers, so a model shows whatever state it has when it is drawn, not
// when it was added. Reusing one model for two states would therefore spoil the first, and this
// object must outlive the previews.
void LibraryPreviews::add(std::vector<Preview>& previews) {
    auto& s = *samples_;
    const auto page = [&](const char* name, LibraryViewModel& model, int width = 1000, int height = 760) {
        previews.push_back({name, "LibraryPage",
                            {{"model", QVariant::fromValue(&model)}, {"implicitWidth", width}, {"implicitHeight", height}}});
    };
    const auto call = [](LorvanMeet::MeetingPlatform platform, bool audible) {
        return LorvanMeet::MeetingWindow{7, "Weekly product sync", "Chromium", {}, platform, 4242, audible};
    };

    // The list with badges, a meeting being processed and a detected call.
    auto& list = s.model(true, true);
    MeetingSnapshot idle;
    // m03 is the row without notes, which fits a summary still being written.
    idle.pendingSummaryID = "m03";
    idle.progressStep = LorvanCore::MeetingProgress::Step::notes;
    idle.availableMeetings = {call(LorvanMeet::MeetingPlatform::googleMeet, true)};
    list.setMeeting(idle);
    page("Library-list", list);

    page("Library-empty", s.model(false));
    auto& noMatch = s.model(true);
    noMatch.setQuery("quarterly budget");
    page("Library-search-no-match", noMatch);

    auto& folder = s.model(true);
    folder.selectFolder(folder.folders()[0].toMap()["id"].toString());
    page("Library-folder-selected", folder);
    auto& emptyFolder = s.model(true);
    emptyFolder.selectFolder(emptyFolder.folders()[1].toMap()["id"].toString());
    page("Library-folder-empty", emptyFolder, 720);

    auto& hovered = s.model(true);
    hovered.hoverEntered("m02");
    page("Library-hovered", hovered);
    auto& renaming = s.model(true);
    renaming.beginRename("m04");
    // No commit follows, so the row stays in its editing state.
    renaming.setDraftTitle("Design review: settings and storage");
    page("Library-renaming", renaming);

    auto& deleting = s.model(true);
    deleting.runAction("m02", "delete");
    page("Library-delete", deleting);
    auto& deletingBucket = s.model(true);
    deletingBucket.runAction("m01", "delete");
    page("Library-delete-bucket", deletingBucket);

    auto& editor = s.model(true);
    editor.beginRenameFolder(editor.folders()[0].toMap()["id"].toString());
    // Differs from the existing folder Lumen only in case, so the editor is left facing a clash of
    // names.
    editor.commitFolderName("lumen");
    page("Library-folder-editor", editor);

    // The bars: recording, processing with a failed summary, a silent call on another service.
    auto& recording = s.model(true);
    MeetingSnapshot live;
    live.state = MeetingPhase::recording;
    // 3725 seconds is 1 h 2 min 5 s, so the bar has to show hours.
    live.elapsed = 3725;
    recording.setMeeting(live);
    page("Library-recording", recording, 560);
    auto& processing = s.model(true);
    MeetingSnapshot working;
    working.state = MeetingPhase::processing;
    working.stateText = "Working out who said what\u2026";
    working.summaryError = "The notes could not be written: the text model did not answer within two minutes.";
    processing.setMeeting(working);
    page("Library-processing", processing);
    auto& silent = s.model(true);
    MeetingSnapshot finished;
    finished.state = MeetingPhase::finished;
    finished.availableMeetings = {call(LorvanMeet::MeetingPlatform::other, false)};
    silent.setMeeting(finished);
    page("Library-call-silent", silent, 720);

    // The conversation across the library: empty, and with an answer citing stored meetings.
    auto& chatEmpty = s.model(true);
    chatEmpty.showChat();
    page("Library-chat-empty", chatEmpty);
    auto& chat = s.model(true);
    auto& answered = s.assistant();
    // Replaces the assistant that model() attached with one still at hand here, since the sample
    // answer is given to the assistant and not to the library.
    chat.setAssistant(answered, {}, {});
    answered.showSample({{platform::UUID::random(), "What did we decide about the beta?",
                          "The beta goes to forty more teams on Monday, as agreed in [the sync](" +
                              LorvanCore::MeetingNoteLinks::url("m01") + "). The import fix stays with Ben.",
                          std::nullopt, {"m01", "m02", "m04"}}},
                        false);
    chat.showChat();
    page("Library-chat", chat);
    auto& noModel = s.model(true);
    // Only the assistant refuses here; the library's own canAsk service still returns true.
    noModel.setAssistant(s.assistant(false), {}, {});
    page("Library-no-text-model", noModel, 719);

    // The week in review in each of its states.
    const auto written = [](LibraryViewModel& library, std::string fingerprint) {
        auto& review = library.review()->model();
        std::vector<std::string> ids;
        for (const auto& entry : library.review()->entries()) ids.push_back(entry.id);
        // With no fingerprint passed in, it is computed from the entries the week has now, so the
        // saved review matches them. The outdated preview passes a fixed text instead, which does
        // not come from the entries.
        review.setSaved(LorvanCore::WeeklyReview::Saved{
            "2024-W14", libraryNow - 2h, fingerprint.empty() ? LorvanCore::WeeklyReview::fingerprint(library.review()->entries()) : fingerprint, ids,
            "The beta goes to forty more teams on Monday, as the [product sync](" + LorvanCore::MeetingNoteLinks::url("m01") +
                ") agreed.\n\n## Decisions\n- **Acme** gets a two-year term with a price cap.\n- The storage pane moves under "
                "Meetings.\n\n## Open\n- Who owns the import fix for Acme's test tenant?\n\t- Ben looks at it first.\n"});
    };
    page("Review-ready", s.review());
    auto& writing = s.review();
    // Has to name the week the library is on: 5 April 2024 lies in ISO week 14.
    writing.review()->model().setWriting("2024-W14");
    page("Review-writing", writing);
    auto& review = s.review();
    written(review, "");
    page("Review-written", review);
    auto& outdated = s.review();
    written(outdated, "0");
    page("Review-outdated", outdated);
    auto& failed = s.review();
    failed.review()->model().setError("The text model did not answer: Could not connect to the server.");
    page("Review-failed", failed);
    page("Review-no-text-model", s.review(false));
    auto& quiet = s.review();
    // Three weeks back from 5 April is the week of 11 March, before the earliest sample on 27
    // March. A single step would still find m07 and m08.
    for (int i = 0; i < 3; ++i) quiet.review()->previousWeek();
    page("Review-no-meetings", quiet);
}

}  // namespace LorvanApp
