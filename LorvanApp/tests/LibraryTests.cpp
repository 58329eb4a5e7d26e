/*
 * Tests the view model behind a meeting list, from search, day sections and folders to renaming,
 * deletion, hover preview, chat scope and the weekly review. The fixture writes transcript files
 * into a scratch folder, and library() reloads the store and builds the model on first use, with
 * services that record each request in the fixture's counters and vectors. Time comes from a
 * virtual clock and posted work waits in a queue, so deferred effects show only after advance() or
 * drain(). Meetings must be added before the first library() call, or be followed by a store
 * reload.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "LorvanApp/ViewModels/Library/LibraryRules.h"
#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"
#include "LorvanApp/ViewModels/Library/WindowRouter.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using namespace std::chrono_literals;
using Date = std::chrono::system_clock::time_point;
using LorvanCore::MeetingSyncState;

// Friday 2024-04-05 in Berlin (UTC+2 in April).
const Date libraryFriday{std::chrono::sys_days{std::chrono::year{2024} / 4 / 5}};
// Turns Berlin wall time into UTC by taking two hours off: inBerlin(0, 18) is 16:00 UTC on 5
// April, and inBerlin(0, 0, 1) is 22:01 UTC on 4 April, still Friday in Berlin. The offset is
// fixed, so it holds only in summer time, which began on 31 March 2024; earlier dates would come
// out an hour off.
Date inBerlin(int dayOffset, int hour, int minute = 0) {
    return libraryFriday + std::chrono::days(dayOffset) + std::chrono::hours(hour - 2) + std::chrono::minutes(minute);
}

// Member order matters here. The defaults and the store need the scratch path, the settings need
// the defaults, and the model is handed the store, settings, router and clock. Members are
// destroyed in reverse order, so the model goes before the objects it was given.
class LibraryTest : public ::testing::Test {
protected:
    platform::testing::ScratchFolder scratch{"library"};
    platform::UserDefaults defaults{"app.miravo.library", scratch.path() / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanCore::TranscriptStore store{scratch.path() / "Transcripts"};
    // Starts at 18:00 on Friday in Berlin, six hours before midnight, so advancing by eight hours
    // crosses into Saturday.
    platform::VirtualClock clock{inBerlin(0, 18)};
    WindowRouter router;
    std::unique_ptr<LibraryViewModel> model;

    // The service callbacks capture the fixture and read these values when they are called, so a
    // test can change canAsk, storageOn or uploadedIDs after the model has been built.
    bool canAsk = false;
    int refreshes = 0, notices = 0, recordings = 0;
    std::vector<std::string> calls, revealed, exported;
    std::vector<QString> clipboard;
    // An entry without a value stands for all meetings; otherwise it is the name of the folder
    // that was reported.
    std::vector<std::optional<std::string>> scopes;
    std::set<std::string> uploadedIDs;
    std::optional<std::string> remoteError;
    std::map<std::string, MeetingSyncState> syncStates;
    bool storageOn = false;
    std::vector<std::function<void()>> posted;

    // Runs posted jobs until none are left. The queue is moved out before the loop because a job
    // may post another one, and growing the vector while iterating over it would invalidate the
    // iteration. Such new jobs run in the next round.
    void drain() {
        while (!posted.empty()) {
            auto jobs = std::move(posted);
            // A moved-from vector is valid but its contents are unspecified, so it is cleared
            // before jobs can post into it again.
            posted.clear();
            for (auto& job : jobs) job();
        }
    }
    // Moves the clock first and drains afterwards, so work that a timer posts partway through the
    // span runs only once the whole span has passed.
    void advance(std::chrono::nanoseconds by) {
        clock.advance(by);
        drain();
    }

    // The store member already exists when this body runs; the folder is created here so that
    // add() has somewhere to write.
    LibraryTest() { std::filesystem::create_directories(scratch.path() / "Transcripts"); }

    // Writes a meeting to disk without telling the store, which finds it at the next reload. A
    // missing summary and an empty one are different inputs, so the summary is optional rather
    // than a string that defaults to empty. The default spoken text lets a search for "hello"
    // match every meeting that was added without text of its own.
    std::string add(const std::string& id, const std::string& title, Date start,
                    std::optional<std::string> summary = std::nullopt, const std::string& said = "hello there") {
        LorvanCore::MeetingTranscript t;
        t.id = id;
        t.title = title;
        t.startedAt = start;
        t.duration = 600;
        t.summary = std::move(summary);
        t.segments = {{0, 5, said, "Speaker 1"}, {5, 9, "and more", "Speaker 2"}};
        LorvanCore::TranscriptExporter::write(t, store.directory());
        return id;
    }

    // Returns the one model of the test, building it on the first call. The reload happens only
    // then, so files added later stay unseen until a test reloads the store itself. After
    // model.reset() the next call reloads and builds again.
    LibraryViewModel& library() {
        if (model) return *model;
        store.reload();
        LibraryViewModel::Services s;
        s.timers = &clock.timers();
        // As on the main thread: posted work runs after the change that posted it.
        s.postToMain = [this](std::function<void()> job) { posted.push_back(std::move(job)); };
        s.canAsk = [this] { return canAsk; };
        s.setLibraryFolder = [this](const std::optional<LorvanCore::MeetingFolders::Folder>& f) {
            scopes.push_back(f ? std::optional(f->name) : std::nullopt);
        };
        s.refreshMeetings = [this] { ++refreshes; };
        s.recordMeeting = [this] { ++recordings; };
        s.recordCall = [this](const LorvanMeet::MeetingWindow& w) { calls.push_back(w.title); };
        s.transcriptsChanged = [this] { ++notices; };
        s.putOnClipboard = [this](const QString& text) { clipboard.push_back(text); };
        s.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p.filename().string()); };
        s.exportMeeting = [this](const LorvanCore::StoredTranscript& m, LorvanCore::MeetingExport::Format f) {
            exported.push_back(m.id + ":" + std::string(LorvanCore::MeetingExport::rawValue(f)));
        };
        // Two cases give no state: storage is off, or the meeting has no entry in syncStates.
        // Tests use the difference to show that a known state alone does not produce a badge.
        s.syncState = [this](const LorvanCore::StoredTranscript& m) -> std::optional<MeetingSyncState> {
            if (!storageOn) return std::nullopt;
            auto it = syncStates.find(m.id);
            return it == syncStates.end() ? std::nullopt : std::optional(it->second);
        };
        s.uploaded = [this](const LorvanCore::StoredTranscript& m) { return uploadedIDs.count(m.id) > 0; };
        // Answers before it returns, so a test can read the remote error right after confirming a
        // deletion, without draining.
        s.deleteRemote = [this](const LorvanCore::MeetingTranscript&,
                                std::function<void(std::optional<std::string>)> done) { done(remoteError); };
        // Calendar and formats are pinned to Berlin and US English, so day sections and texts do
        // not depend on the machine that runs the tests.
        model = std::make_unique<LibraryViewModel>(store, settings, router, clock.absolute(),
                                                   platform::Calendar("Europe/Berlin"),
                                                   LibraryViewModel::Formats::forLocale("en_US", "Europe/Berlin"),
                                                   std::move(s));
        return *model;
    }

    // Lists ids in display order. The model returns indices into the store's transcripts, so
    // pending work is drained first and the indices are then resolved against the store as it
    // stands.
    std::vector<std::string> listedIDs() {
        drain();
        std::vector<std::string> ids;
        for (auto i : library().listed()) ids.push_back(store.transcripts()[i].id);
        return ids;
    }
    // Reads one value of a row found by meeting id, after pending work has run, so that the row
    // reflects the latest change.
    QVariant role(const std::string& id, int r) {
        drain();
        auto& rows = *library().rows();
        return rows.data(rows.index(rows.rowOf(QString::fromStdString(id))), r);
    }
    // Compares names exactly, unlike the folded matching the model is tested for, and gives an
    // empty string when no folder has the name.
    std::string folderID(const std::string& name) {
        for (const auto& f : settings.meetingFolders().folders)
            if (f.name == name) return f.id.uuidString();
        return {};
    }
    // Creates a folder through the settings rather than the editor, so it does not become the
    // selected one. The change is made on a copy and takes effect only when that copy is set back.
    // The result of create() is dereferenced, so the name must be one it accepts.
    QString makeFolder(const std::string& name) {
        auto folders = settings.meetingFolders();
        auto f = folders.create(name);
        settings.setMeetingFolders(folders);
        return QString::fromStdString(f->id.uuidString());
    }
};

TEST_F(LibraryTest, SearchResultsAsATable) {
    add("a", "Budget review", inBerlin(0, 9), "We agreed on the budget", "the rollout plan for march");
    add("b", "Hiring sync", inBerlin(-1, 10), std::nullopt, "plan the interviews with Åsa");
    add("c", "Roadmap", inBerlin(-2, 11), std::nullopt, "march is too early for the ROLLOUT");
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // Expected ids are in display order, newest first. The words of a query are matched
    // separately: "rollout march" finds "a", where they stand in that order, and "c", where they
    // are reversed.
    const Case cases[] = {
        {"", {"a", "b", "c"}},
        {"    ", {"a", "b", "c"}},
        {"rollout march", {"a", "c"}},   // both words, either order, apart
        {"MARCH ROLLOUT", {"a", "c"}},   // case never matters
        {"  plan  ", {"a", "b"}},
        {"plan interviews", {"b"}},
        {"åsa", {"b"}},
        {"budget", {"a"}},                // title and notes are searched too
        {"nothing like this", {}},
    };
    // One model takes all the queries in turn, so a result left over from the previous query would
    // show up as a failure too.
    for (const auto& c : cases) {
        library().setQuery(c.query);
        EXPECT_EQ(listedIDs(), c.ids) << c.query;
    }
}

// "late" and "early" start two minutes apart on either side of midnight in Berlin. In UTC both
// fall on 4 April, at 21:59 and 22:01, so grouping by UTC days would put them in one section and
// fail.
TEST_F(LibraryTest, DaysByTheZoneNewestFirstWithEqualStartsInStoreOrder) {
    add("late", "Late", inBerlin(-1, 23, 59));
    add("early", "Early", inBerlin(0, 0, 1));
    add("x", "Same start X", inBerlin(-3, 10));
    add("y", "Same start Y", inBerlin(-3, 10));
    add("z", "Later that day", inBerlin(-3, 15));
    auto& lib = library();
    const auto& days = lib.days();
    ASSERT_EQ(days.size(), 3u);
    const auto ids = [&](const LibraryRules::Day& d) {
        std::vector<std::string> out;
        for (auto i : d.rows) out.push_back(store.transcripts()[i].id);
        return out;
    };
    EXPECT_EQ(ids(days[0]), (std::vector<std::string>{"early"}));
    EXPECT_EQ(ids(days[1]), (std::vector<std::string>{"late"}));
    // Equal starts keep the store's order, whatever it is.
    std::vector<std::string> sameStart;
    // The expected order of "x" and "y" is taken from the store instead of being written down,
    // because the test only requires that sorting keeps it.
    for (const auto& s : store.transcripts())
        if (s.id == "x" || s.id == "y") sameStart.push_back(s.id);
    EXPECT_EQ(ids(days[2]), (std::vector<std::string>{"z", sameStart[0], sameStart[1]}));
    EXPECT_EQ(role("early", LibraryRowModel::dayRole).toString(), "Today");
    EXPECT_EQ(role("late", LibraryRowModel::dayRole).toString(), "Yesterday");
    // Past midnight the next search names the days from the new today.
    advance(std::chrono::hours(8));
    // The clock now stands at 02:00 on Saturday. All five meetings contain "hello there", so this
    // query filters nothing out and only makes the model build its list anew.
    lib.setQuery("hello");
    EXPECT_EQ(role("early", LibraryRowModel::dayRole).toString(), "Yesterday");
    EXPECT_NE(role("late", LibraryRowModel::dayRole).toString(), "Yesterday");
    lib.setQuery("");
    // "z" starts at 15:00, after the two meetings at 10:00 on the same day, so it opens its
    // section but does not close it.
    EXPECT_TRUE(role("z", LibraryRowModel::firstRole).toBool());
    EXPECT_FALSE(role("z", LibraryRowModel::lastRole).toBool());
    EXPECT_EQ(lib.countLine(), "5 conversations, each a little clearer.");
}

TEST_F(LibraryTest, FolderFilterCountsAndPreviewFallback) {
    add("a", "Acme kickoff", inBerlin(0, 9));
    add("b", "Acme follow-up", inBerlin(-1, 9));
    add("c", "Other", inBerlin(-2, 9));
    add("d", "Loose one", inBerlin(-3, 9));
    const auto acme = makeFolder("Acme");
    makeFolder("Empty");
    // "c" falls into Acme by its Obsidian customer, folded alike.
    settings.setObsidianFilings({{"c", LorvanCore::ObsidianFiling{"ACME", std::nullopt, std::nullopt, false}}});
    auto& lib = library();
    lib.runAction("a", "folder:" + acme);
    lib.runAction("b", "folder:" + acme);

    lib.setQuery("kickoff");
    // The query matches only "a", yet the count is 3: "a" and "b" were placed by hand and "c"
    // comes in through its customer.
    auto counts = lib.folderCounts();
    EXPECT_EQ(counts[*platform::UUID::parse(acme.toStdString())], 3);  // ignores query and filter
    const auto chips = lib.folders();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap()["name"].toString(), "Acme");
    EXPECT_EQ(chips[1].toMap()["count"].toInt(), 0);

    lib.setQuery("");
    lib.selectFolder(acme);
    EXPECT_EQ(listedIDs(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(role("a", LibraryRowModel::folderRole).toString(), "");  // no label under a folder
    EXPECT_EQ(scopes.size(), 0u);  // the scope follows only while on screen
    lib.setOnScreen(true);
    lib.selectFolder({});
    EXPECT_EQ(role("a", LibraryRowModel::folderRole).toString(), "Acme");
    EXPECT_EQ(role("d", LibraryRowModel::folderRole).toString(), "");
    lib.selectFolder(acme);
    // Three reports: coming on screen sends the folder chosen earlier, "Acme", then the choice of
    // all meetings has no name, and the last choice sends "Acme" again.
    EXPECT_EQ(scopes, (std::vector<std::optional<std::string>>{"Acme", std::nullopt, "Acme"}));
    EXPECT_EQ(lib.askPlaceholder(), "Ask anything about the meetings in \u201CAcme\u201D");

    // The previewed meeting falls back to the newest listed when its own is filtered out.
    lib.hoverEntered("d");
    // Longer than the hover delay, so the switch to "d" has happened. "d" is not in Acme, and the
    // newest listed meeting stands in for it.
    advance(100ms);
    EXPECT_EQ(lib.previewedID(), "a");
    // The fallback did not overwrite the hovered choice: once "d" is listed again it is previewed
    // again, with no new hover.
    lib.selectFolder({});
    EXPECT_EQ(lib.previewedID(), "d");
    lib.setQuery("zzz");
    EXPECT_EQ(lib.previewedID(), "");
}

TEST_F(LibraryTest, EmptyStates) {
    struct Case {
        bool stored;
        bool folder;
        const char* query;
        const char* title;
    };
    const Case cases[] = {
        {false, false, "", "No meeting notes yet"},
        {false, false, "anything", "No meeting notes yet"},
        {true, false, "zzz", "No matches"},
        {true, true, "", "Nothing in \u201CEmpty\u201D yet"},
        {true, true, "   ", "No matches"},  // spaces are a query here, not an empty one
    };
    // Each case starts from an empty store and a new model, while the settings and their folders
    // carry over from case to case.
    for (const auto& c : cases) {
        model.reset();
        // Iterates over a copy, because removing a transcript changes the list that the loop would
        // otherwise be walking.
        for (const auto& s : std::vector(store.transcripts())) store.remove(s);
        if (c.stored) add("a", "A meeting", inBerlin(0, 9));
        auto& lib = library();
        if (c.folder) lib.selectFolder(makeFolder("Empty"));
        lib.setQuery(c.query);
        const auto e = lib.emptyState();
        EXPECT_EQ(e["title"].toString().toStdString(), c.title) << c.query;
        // The folder flag needs a chosen folder and a query of length zero. Three spaces turn it
        // off, although the search itself lists every meeting for a blank query.
        EXPECT_EQ(e["folder"].toBool(), c.folder && std::string(c.query).empty());
    }
    EXPECT_EQ(LibraryRules::emptyState("Acme", "", 3).message,
              "Drag meetings onto the folder, or choose Move to Folder from a meeting's menu. Meetings filed in "
              "Obsidian under \u201CAcme\u201D go in on their own.");
    // One conversation drops both the plural and the "each"; zero takes the plural form.
    EXPECT_EQ(LibraryRules::countLine(1), "1 conversation, a little clearer.");
    EXPECT_EQ(LibraryRules::countLine(0), "0 conversations, each a little clearer.");
}

// A rename can end twice, since Return commits and the loss of focus then commits again. The first
// commit has to close the edit so that the second finds nothing to do; otherwise the notice count
// below would be 2.
TEST_F(LibraryTest, RenameInPlaceWritesOnceAndAlwaysTells) {
    add("a", "Old title", inBerlin(0, 9));
    auto& lib = library();
    lib.beginRename("a");
    EXPECT_EQ(lib.draftTitle(), "Old title");
    EXPECT_TRUE(role("a", LibraryRowModel::renamingRole).toBool());
    lib.setDraftTitle("  New title  ");
    lib.commitRename("a");  // Return
    lib.commitRename("a");  // then the field loses the focus
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(lib.stored("a")->title(), "New title");
    // Reads the Markdown file back, so that a title changed only in memory or only in the JSON
    // file would not pass.
    std::ifstream markdown(lib.stored("a")->markdownURL);
    const std::string written((std::istreambuf_iterator<char>(markdown)), {});
    EXPECT_NE(written.find("New title"), std::string::npos);
    EXPECT_EQ(written.find("Old title"), std::string::npos);

    // Blank and unchanged titles write nothing, but the notice goes out.
    const auto writtenAt = std::filesystem::last_write_time(lib.stored("a")->jsonURL);
    // Two rounds bring the notices from 1 to 3. The file time compared afterwards shows that
    // neither round rewrote the JSON.
    for (const char* title : {"   ", "New title"}) {
        lib.beginRename("a");
        lib.setDraftTitle(title);
        lib.commitRename("a");
    }
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(std::filesystem::last_write_time(lib.stored("a")->jsonURL), writtenAt);
    EXPECT_EQ(lib.stored("a")->title(), "New title");

    // Escape leaves the title as stored.
    lib.beginRename("a");
    lib.setDraftTitle("Discarded");
    lib.cancelRename();
    // Imitates the field losing focus after Escape. The cancel has already ended the edit, so
    // "Discarded" is not written and no fourth notice goes out.
    lib.commitRename("a");
    EXPECT_EQ(lib.stored("a")->title(), "New title");
    EXPECT_EQ(notices, 3);
}

TEST_F(LibraryTest, OpenRequestsAndChangesUnderAnOpenMeeting) {
    add("a", "A", inBerlin(0, 9));
    add("b", "B", inBerlin(-1, 9));
    auto& lib = library();
    router.openMeeting("missing");
    EXPECT_TRUE(router.meetingToOpen());  // waits while the library is off screen
    // The router keeps a single waiting request, and each new one replaces the last. Of "missing",
    // "a" and "b", only "b" is opened when the library comes on screen.
    router.openMeeting("a");
    router.openMeeting("b");
    lib.setOnScreen(true);
    EXPECT_EQ(lib.openedID(), "b");
    EXPECT_FALSE(router.meetingToOpen());
    lib.close();
    // On screen, a request for an unknown id is used up without opening anything, so it cannot
    // take effect later by surprise.
    router.openMeeting("missing");
    EXPECT_EQ(lib.openedID(), "");
    EXPECT_FALSE(router.meetingToOpen());

    // The open meeting deleted elsewhere: back to the list without animation.
    lib.open("a", "ask");
    EXPECT_EQ(lib.openedTab(), "ask");
    EXPECT_TRUE(lib.openedAnimated());
    // Deletes the JSON file behind the model's back; the reload then drops the meeting from the
    // store, and the model has to notice that its open meeting is gone.
    std::filesystem::remove(lib.stored("a")->jsonURL);
    store.reload();
    EXPECT_EQ(lib.openedID(), "");
    EXPECT_FALSE(lib.openedAnimated());
}

TEST_F(LibraryTest, DetectedCallsRefreshEveryFourSecondsOnlyWhileTheListShows) {
    add("a", "A", inBerlin(0, 9));
    auto& lib = library();
    advance(20s);
    EXPECT_EQ(refreshes, 0);
    lib.setOnScreen(true);
    EXPECT_EQ(refreshes, 1);
    // Coming on screen refreshed at once and started the wait. 3900 ms are not enough, and the
    // further 100 ms complete the four seconds.
    advance(3900ms);
    EXPECT_EQ(refreshes, 1);
    advance(100ms);
    EXPECT_EQ(refreshes, 2);
    lib.open("a");
    advance(20s);
    EXPECT_EQ(refreshes, 2);
    lib.close();
    // Returning to the list refreshes immediately instead of waiting for another interval, which
    // makes three.
    EXPECT_EQ(refreshes, 3);
    lib.setOnScreen(false);
    advance(20s);
    EXPECT_EQ(refreshes, 3);
    // Going off screen must remove the timer, not merely ignore it when it fires, so none may be
    // left in the clock.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(LibraryTest, HoverPreviewsOnlyTheRowRestedOn) {
    add("a", "A", inBerlin(0, 9));
    add("b", "B", inBerlin(0, 8));
    add("c", "C", inBerlin(0, 7));
    auto& lib = library();
    EXPECT_EQ(lib.previewedID(), "a");
    lib.hoverEntered("c");
    advance(60ms);
    lib.hoverEntered("b");  // moved on before 90 ms: "c" never previews
    lib.hoverLeft("c");     // its late leave does not clear the new row
    EXPECT_EQ(lib.hoveredID(), "b");
    // 149 ms have passed since "c" was entered but only 89 since "b", so the preview is still "a".
    // The wait restarts with each new row, and the 1 ms added below completes the 90 ms for "b".
    advance(89ms);
    EXPECT_EQ(lib.previewedID(), "a");
    lib.hoverLeft("b");  // leaving does not cancel the pending switch
    EXPECT_EQ(lib.hoveredID(), "");
    advance(1ms);
    EXPECT_EQ(lib.previewedID(), "b");
    advance(1s);
    EXPECT_EQ(lib.previewedID(), "b");
}

TEST_F(LibraryTest, RowTailsAndMenus) {
    add("notes", "With notes", inBerlin(0, 9), "## Summary\nWe decided to ship the new onboarding flow next week.");
    add("empty", "Empty summary", inBerlin(0, 8), "");
    add("none", "No summary", inBerlin(0, 7));
    auto& lib = library();
    const auto tail = [&](const char* id) { return role(id, LibraryRowModel::tailRole).toString().toStdString(); };
    EXPECT_EQ(tail("notes"), "");
    EXPECT_EQ(tail("empty"), "none");
    EXPECT_EQ(tail("none"), "none");
    // The same model gives a new answer without being rebuilt. With asking possible, a meeting
    // that has no notes offers to generate them instead of showing "none".
    canAsk = true;
    EXPECT_EQ(tail("empty"), "generate");

    MeetingSnapshot m;
    // "notes" already has a summary, yet pending work on it takes precedence and its row shows
    // progress.
    m.pendingSummaryID = "notes";
    lib.setMeeting(m);
    EXPECT_EQ(tail("notes"), "processing");
    const std::pair<std::optional<LorvanCore::MeetingProgress::Step>, const char*> steps[] = {
        {std::nullopt, "Working\u2026"},
        {LorvanCore::MeetingProgress::Step::words, "Getting every word down\u2026"},
        {LorvanCore::MeetingProgress::Step::speakers, "Working out who said what\u2026"},
        {LorvanCore::MeetingProgress::Step::notes, "Writing your notes\u2026"},
    };
    for (const auto& [step, text] : steps) {
        m.progressStep = step;
        lib.setMeeting(m);
        EXPECT_EQ(role("notes", LibraryRowModel::progressTextRole).toString().toStdString(), text);
    }

    // Dividers carry an empty title, so they appear as "" in the compared lists and their position
    // is checked too.
    const auto titles = [](const QVariantList& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.toMap()["title"].toString().toStdString());
        return out;
    };
    EXPECT_EQ(titles(lib.rowActions("notes")),
              (std::vector<std::string>{"Open", "Ask about it", "Rename", "Move to Folder", "Copy summary", "Export",
                                        "Show in File Manager", "", "Delete\u2026"}));
    // One entry fewer than the nine above, as the summary is empty. Running "copy" on this meeting
    // anyway leaves the clipboard alone.
    EXPECT_EQ(lib.rowActions("empty").size(), 8);
    EXPECT_EQ(titles(lib.exportMenu()), (std::vector<std::string>{"PDF\u2026", "Markdown\u2026"}));

    lib.runAction("notes", "copy");
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0], "## Summary\nWe decided to ship the new onboarding flow next week.");
    lib.runAction("empty", "copy");
    EXPECT_EQ(clipboard.size(), 1u);
    lib.runAction("notes", "reveal");
    lib.runAction("notes", "export:pdf");
    EXPECT_EQ(revealed.size(), 1u);
    // The file revealed is the Markdown one, not the JSON the store also keeps.
    EXPECT_NE(revealed[0].find(".md"), std::string::npos);
    EXPECT_EQ(exported, (std::vector<std::string>{"notes:pdf"}));

    // The folder menu: no divider without folders; the customer's folder checked and removable.
    EXPECT_EQ(titles(lib.folderMenu("none")), (std::vector<std::string>{"New Folder\u2026"}));
    makeFolder("Beta");
    makeFolder("acme");
    settings.setObsidianFilings({{"none", LorvanCore::ObsidianFiling{"Acme", std::nullopt, std::nullopt, false}}});
    const auto menu = lib.folderMenu("none");
    // "acme" was created after "Beta" but is listed first, and its lower case does not push it
    // behind. The filing under "Acme" matches it despite the different case.
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"acme", "Beta", "", "New Folder\u2026",
                                                      "Remove from \u201Cacme\u201D"}));
    EXPECT_TRUE(menu[0].toMap()["checked"].toBool());
    EXPECT_EQ(menu[0].toMap()["symbol"].toString(), "checkmark");
    lib.runAction("none", "removeFromFolder");
    // The test leaves the Obsidian filing in place, so taking the meeting out by hand has to
    // outweigh the customer; otherwise the folder would claim it again at once.
    EXPECT_FALSE(settings.folder("none"));
    EXPECT_EQ(titles(lib.folderMenu("none")), (std::vector<std::string>{"acme", "Beta", "", "New Folder\u2026"}));
}

TEST_F(LibraryTest, DeleteDialogsAndTheBucketError) {
    add("a", "Standup", inBerlin(0, 9));
    add("b", "Retro", inBerlin(0, 8));
    const auto acme = makeFolder("Acme");
    auto& lib = library();
    lib.runAction("a", "folder:" + acme);
    EXPECT_EQ(lib.folders()[0].toMap()["count"].toInt(), 1);

    // The action only opens the dialog. The meeting stays stored until confirmDelete() is called
    // while a deletion is pending.
    lib.runAction("a", "delete");
    auto d = lib.deleteDialog();
    EXPECT_EQ(d["title"].toString(), "Delete \u201CStandup\u201D?");
    EXPECT_EQ(d["message"].toString(),
              "The transcript and summary are removed. The audio recording stays in the Recordings folder.");
    ASSERT_EQ(d["choices"].toList().size(), 1);
    lib.dismissDelete();
    EXPECT_TRUE(lib.deleteDialog().isEmpty());
    EXPECT_TRUE(lib.stored("a"));
    lib.confirmDelete("delete");  // nothing pending any more: nothing happens
    EXPECT_TRUE(lib.stored("a"));

    lib.runAction("a", "delete");
    lib.confirmDelete("delete");
    EXPECT_FALSE(lib.stored("a"));
    EXPECT_EQ(lib.folders()[0].toMap()["count"].toInt(), 0);
    // The placement goes with the meeting, so no entry for a deleted id stays behind in the folder
    // settings.
    EXPECT_TRUE(settings.meetingFolders().placed.empty());

    uploadedIDs = {"b"};
    remoteError = "The storage bucket is not set up on this computer.";
    lib.runAction("b", "delete");
    d = lib.deleteDialog();
    EXPECT_EQ(d["message"].toString(),
              "The transcript and summary are removed from this computer. A copy is in your storage bucket \u2014 keep "
              "it there as a backup, or delete it too.");
    const auto choices = d["choices"].toList();
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].toMap()["title"].toString(), "Delete on this computer only");
    EXPECT_EQ(choices[1].toMap()["title"].toString(), "Delete here and in the bucket");
    // The local copy is removed even though the bucket reports an error. The error is kept for
    // display until it is dismissed.
    lib.confirmDelete("both");
    EXPECT_FALSE(lib.stored("b"));
    EXPECT_EQ(lib.remoteDeleteError(), "The storage bucket is not set up on this computer.");
    lib.dismissRemoteError();
    EXPECT_EQ(lib.remoteDeleteError(), "");
}

TEST_F(LibraryTest, StartBarDetectedCallAndBadges) {
    auto& lib = library();
    MeetingSnapshot m;
    const std::pair<MeetingPhase, const char*> kinds[] = {
        {MeetingPhase::idle, "record"},      {MeetingPhase::searching, "record"}, {MeetingPhase::recording, "live"},
        {MeetingPhase::processing, "working"}, {MeetingPhase::finished, "record"},  {MeetingPhase::error, "record"}};
    // Only recording and processing change the bar. The other four phases, including finished and
    // error, offer to record again.
    for (const auto& [phase, kind] : kinds) {
        m.state = phase;
        lib.setMeeting(m);
        EXPECT_EQ(lib.startBar()["kind"].toString().toStdString(), kind);
    }
    // 65 seconds are 1 minute and 5 seconds. 3725 are 3600 + 120 + 5, so an hour is shown and the
    // minutes are padded to two digits.
    EXPECT_EQ(LibraryRules::elapsedText(65), "1:05");
    EXPECT_EQ(LibraryRules::elapsedText(3725), "1:02:05");
    m.state = MeetingPhase::processing;
    m.stateText = "Saving recording\u2026";
    m.summaryError = "The notes could not be written: the text model did not answer in time.";
    lib.setMeeting(m);
    EXPECT_EQ(lib.startBar()["status"].toString(), "Saving recording\u2026");
    EXPECT_EQ(lib.startBar()["summaryError"].toString().toStdString(), *m.summaryError);
    // The same state text has two places: during processing it is the status and the problem stays
    // empty, while in the error phase it becomes the problem.
    EXPECT_EQ(lib.startBar()["problem"].toString(), "");
    // A meeting that could not start says why under the button that starts one.
    m.state = MeetingPhase::error;
    m.stateText = "The meeting could not start: No microphone is connected.";
    lib.setMeeting(m);
    EXPECT_EQ(lib.startBar()["kind"].toString(), "record");
    EXPECT_EQ(lib.startBar()["problem"].toString().toStdString(), m.stateText);

    LorvanMeet::MeetingWindow first{1, "Weekly sync", "Chromium", {}, LorvanMeet::MeetingPlatform::other, 42, false};
    LorvanMeet::MeetingWindow second{2, "Other call", "Zoom", {}, LorvanMeet::MeetingPlatform::zoom, 43, true};
    m.availableMeetings = {first, second};
    // In these phases no call is offered, although two windows are available, and recordCall()
    // must check this itself, because it can be invoked without the offer showing.
    for (auto phase : {MeetingPhase::searching, MeetingPhase::recording, MeetingPhase::processing}) {
        m.state = phase;
        lib.setMeeting(m);
        EXPECT_TRUE(lib.detectedCall().isEmpty());
        lib.recordCall();
    }
    EXPECT_TRUE(calls.empty());
    m.state = MeetingPhase::finished;
    lib.setMeeting(m);
    const auto call = lib.detectedCall();
    // The first window in the list is offered, even though the second one belongs to a known
    // platform and has its last flag set.
    EXPECT_EQ(call["title"].toString(), "Weekly sync");
    EXPECT_EQ(call["captures"].toString(), "Captures all audio from Chromium, including other audible tabs.");
    EXPECT_EQ(call["status"].toString(), "Meeting \u00B7 in a call, nobody speaking");
    lib.recordCall();
    EXPECT_EQ(calls, (std::vector<std::string>{"Weekly sync"}));
    LorvanMeet::MeetingWindow teams{3, "T", "Teams", {}, LorvanMeet::MeetingPlatform::teams, 44, true};
    // The last field of the window chooses the ending: true gives "in a call right now", false
    // gave "nobody speaking" above.
    EXPECT_EQ(LibraryRules::detectedCall(teams).status, "Microsoft Teams \u00B7 in a call right now");

    // The middle value is true only for failures. An empty failure reason keeps the text up to the
    // colon and the space.
    const std::pair<MeetingSyncState, LibraryRules::Badge> badges[] = {
        {MeetingSyncState::synced(), {"checkmark.icloud", false, "In your storage bucket"}},
        {MeetingSyncState::pending(), {"icloud", false, "Waiting to be copied to your storage bucket"}},
        {MeetingSyncState::uploading(), {"icloud.and.arrow.up", false, "Copying to your storage bucket\u2026"}},
        {MeetingSyncState::failed("403"), {"exclamationmark.icloud", true, "Not copied to your storage bucket: 403"}},
        {MeetingSyncState::failed(""), {"exclamationmark.icloud", true, "Not copied to your storage bucket: "}},
    };
    for (const auto& [state, badge] : badges) EXPECT_EQ(LibraryRules::syncBadge(state), badge) << badge.help;

    // Rows show a badge only with storage on and a state for the meeting.
    add("a", "A", inBerlin(0, 9));
    // The model was built at the start of this test, so the new file needs an explicit reload to
    // become a row.
    store.reload();
    syncStates["a"] = MeetingSyncState::uploading();
    EXPECT_EQ(role("a", LibraryRowModel::badgeSymbolRole).toString(), "");
    storageOn = true;
    EXPECT_EQ(role("a", LibraryRowModel::badgeSymbolRole).toString(), "icloud.and.arrow.up");
}

TEST_F(LibraryTest, FolderChipsDropsAndTheNameEditor) {
    add("a", "A", inBerlin(0, 9));
    add("b", "B", inBerlin(0, 8));
    add("c", "C", inBerlin(0, 7));
    auto& lib = library();
    const auto acme = makeFolder("ACME");
    makeFolder("Café");

    // Three ids dropped on a chip move in order; on "All meetings" they become loose.
    EXPECT_FALSE(lib.dropOnFolder({}, acme));
    EXPECT_TRUE(lib.dropOnFolder({"c", "a", "b"}, acme));
    EXPECT_EQ(settings.meetingFolders().placed.size(), 3u);
    // An empty folder id means all meetings. "a" and "b" leave the folder and are recorded as
    // loose, so only "c" still counts there.
    EXPECT_TRUE(lib.dropOnFolder({"a", "b"}, ""));
    EXPECT_EQ(settings.meetingFolders().loose, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(lib.folders()[0].toMap()["count"].toInt(), 1);

    // The editor: blank names, cleaning, existing folded names, conflicts and a case-only rename.
    EXPECT_TRUE(LibraryViewModel::blankName(" \t\u00A0"));
    // Spaces, tabs and no-break spaces make a name blank, but a line break does not.
    EXPECT_FALSE(LibraryViewModel::blankName("\n"));
    lib.beginNewFolder();
    EXPECT_EQ(lib.folderEditor()["title"].toString(), "New Folder");
    // A blank name is refused without being reported as taken, since those are separate answers
    // for the editor.
    EXPECT_FALSE(lib.commitFolderName("   "));
    EXPECT_FALSE(lib.folderNameTaken());
    // The outer spaces are trimmed and the slash becomes a hyphen. A successful commit also
    // selects the folder and closes the editor.
    EXPECT_TRUE(lib.commitFolderName("  Beta/Gamma  "));
    EXPECT_FALSE(folderID("Beta-Gamma").empty());
    EXPECT_EQ(lib.selectedFolderName(), "Beta-Gamma");
    EXPECT_EQ(lib.folderEditing(), "");
    // Names are compared without case or accents: "acme" finds "ACME" and "cafe" finds "Café". The
    // existing folder is selected and the number stays at three, counting "Beta-Gamma".
    for (const char* existing : {"acme", "cafe"}) {
        lib.beginNewFolder();
        EXPECT_TRUE(lib.commitFolderName(existing));
        EXPECT_EQ(settings.meetingFolders().folders.size(), 3u);
    }
    EXPECT_EQ(lib.selectedFolderName(), "Café");

    lib.beginRenameFolder(acme);
    EXPECT_EQ(lib.folderEditor()["name"].toString(), "ACME");
    // Unlike creating, renaming onto a name that another folder has must fail, as it would leave
    // two folders that compare as equal. The folder's own name does not count as a conflict, which
    // is why "Acme" is accepted below.
    EXPECT_FALSE(lib.commitFolderName("CAFE"));
    EXPECT_TRUE(lib.folderNameTaken());
    EXPECT_EQ(lib.folderEditing(), acme);  // stays open
    lib.folderNameEdited();
    EXPECT_FALSE(lib.folderNameTaken());
    EXPECT_TRUE(lib.commitFolderName("Acme"));
    EXPECT_EQ(settings.meetingFolders().folders[0].name, "Acme");

    // A row's "New Folder…" files that meeting into the folder made; a cancelled editor forgets it.
    lib.runAction("b", "newFolder");
    EXPECT_EQ(lib.folderEditing(), "new");
    lib.closeFolderEditor();
    lib.beginNewFolder();
    EXPECT_TRUE(lib.commitFolderName("Delta"));
    // "Delta" was made after the cancelled editor, so the meeting remembered for that editor must
    // not end up in it.
    EXPECT_FALSE(settings.folder("b"));
    lib.runAction("b", "newFolder");
    EXPECT_TRUE(lib.commitFolderName("Echo"));
    EXPECT_EQ(settings.folder("b")->name, "Echo");
    // Making "Echo" also selected it, so the list shows just the one meeting filed there.
    EXPECT_EQ(listedIDs(), (std::vector<std::string>{"b"}));

    // Deleting the selected folder chooses all meetings first.
    lib.deleteFolder(QString::fromStdString(folderID("Echo")));
    // Deleting a folder keeps its meetings: "b" is listed again along with the other two.
    EXPECT_TRUE(lib.allSelected());
    EXPECT_EQ(listedIDs().size(), 3u);
}

// ---- Preview column and library chat ----------------------------------------------------------------

TEST_F(LibraryTest, PreviewOverviewTextsAndTheDayLine) {
    using Overview = LibraryRules::Overview;
    // The flag marks the text as a placeholder rather than words from the meeting. A missing and
    // an empty summary read the same here.
    EXPECT_EQ(LibraryRules::overview(std::nullopt), (Overview{"No summary yet.", true}));
    EXPECT_EQ(LibraryRules::overview(""), (Overview{"No summary yet.", true}));
    EXPECT_EQ(LibraryRules::overview("## Decisions\n\nShort line."), (Overview{"The summary has no overview.", true}));
    const std::string prose = "The team agreed to ship the beta to forty more teams on Monday morning.";
    // The heading is left out and the first proper sentence is taken, while "Short line." above
    // did not qualify as an overview.
    EXPECT_EQ(LibraryRules::overview("## Summary\n\n" + prose), (Overview{prose, false}));

    const auto formats = LibraryViewModel::Formats::forLocale("en_US", "Europe/Berlin");
    const platform::Calendar berlin("Europe/Berlin");
    const auto when = [&](Date date, Date now) {
        return LibraryRules::when(date, now, berlin, formats.day, formats.glyph.time);
    };
    // The expected time goes through the same formatter as the code under test, so these checks do
    // not depend on how the locale spells a time.
    const auto time = [&](Date d) { return formats.glyph.time.string(d); };
    const Date now = inBerlin(0, 18);
    EXPECT_EQ(when(inBerlin(0, 0, 30), now), "Today \u2022 " + time(inBerlin(0, 0, 30)));
    EXPECT_EQ(when(inBerlin(-1, 23, 30), now), "Yesterday \u2022 " + time(inBerlin(-1, 23, 30)));
    EXPECT_EQ(when(inBerlin(-2, 9), now), "Wed, Apr 3 \u2022 " + time(inBerlin(-2, 9)));
    // At 23:30 it is today until midnight, and yesterday from then on.
    EXPECT_EQ(when(inBerlin(0, 23, 30), inBerlin(0, 23, 59)).substr(0, 5), "Today");
    // Only 31 minutes lie between the two times. The label follows the calendar day in Berlin, not
    // the hours elapsed.
    EXPECT_EQ(when(inBerlin(0, 23, 30), inBerlin(1, 0, 1)).substr(0, 9), "Yesterday");

    add("old", "Kick-off", inBerlin(-3, 9), "## Summary\n\n" + prose);
    add("new", "A long title for the weekly product sync with the design team", inBerlin(0, 10));
    const auto preview = library().preview();
    EXPECT_EQ(preview["id"], QStringLiteral("new"));  // the newest listed one
    EXPECT_EQ(preview["overview"], QStringLiteral("No summary yet."));
    EXPECT_TRUE(preview["placeholder"].toBool());
    EXPECT_TRUE(preview["when"].toString().startsWith(QStringLiteral("Today \u2022 ")));
    library().hoverEntered(QStringLiteral("old"));
    advance(LibraryViewModel::hoverDelay);
    EXPECT_EQ(library().preview()["overview"], QString::fromStdString(prose));
    EXPECT_FALSE(library().preview()["placeholder"].toBool());
    library().setQuery(QStringLiteral("nothing like this"));
    EXPECT_TRUE(library().preview().isEmpty());
}

TEST_F(LibraryTest, ChatScopeSuggestionsAndClear) {
    add("a", "Weekly sync", inBerlin(0, 10));
    auto& lib = library();
    lib.setOnScreen(true);
    EXPECT_EQ(lib.chatScope().toStdString(),
              "Answers draw on every saved meeting \u2014 its summary, and the parts of the transcript that match. "
              "Name a time, like \u201Clast week\u201D, to keep to it.");
    EXPECT_EQ(lib.suggestions(), LibraryViewModel::fixedSuggestions());
    EXPECT_EQ(lib.suggestions().size(), 4);
    const auto acme = makeFolder("Acme");
    // The settings changed outside the model, so whatever that posted has to run before the new
    // folder is selected.
    drain();
    lib.selectFolder(acme);
    drain();
    EXPECT_EQ(lib.chatScope().toStdString(), "Answers draw on the meetings in \u201CAcme\u201D \u2014 their summaries, "
                                             "and the parts of the transcripts that match.");
    EXPECT_EQ(lib.suggestions().front(), QStringLiteral("What is still open in Acme?"));
    // The folder's own question is put in front of the four fixed ones.
    EXPECT_EQ(lib.suggestions().size(), 5);

    MeetingAssistant::Environment e;
    e.canAsk = [] { return true; };
    e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
    e.userName = [] { return std::string("Ana"); };
    std::vector<std::function<void()>> jobs;
    // Jobs are collected but never run, so the question asked below stays unanswered and the
    // assistant remains busy.
    e.startJob = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    MeetingAssistant assistant(e, [] { return LorvanCore::MeetingQuestions::Scope{}; });
    std::vector<std::optional<std::string>> folders;
    lib.setAssistant(
        assistant,
        [&](const std::optional<LorvanCore::MeetingFolders::Folder>& f) {
            folders.push_back(f ? std::optional(f->name) : std::nullopt);
        },
        {});
    ASSERT_NE(lib.askThread(), nullptr);
    // The folder was selected before the assistant was attached, so attaching has to pass on the
    // current scope at once.
    EXPECT_EQ(folders.back(), std::optional<std::string>("Acme"));
    EXPECT_EQ(lib.askThread()->titles().at("a"), "Weekly sync");

    lib.showChat();
    EXPECT_TRUE(lib.showingChat());
    assistant.ask(QStringLiteral("What was decided?"));
    ASSERT_TRUE(assistant.asking());
    lib.clearChat();  // while answering the conversation stays
    // Clearing still leaves the chat page while an answer is pending; only the turns are kept.
    EXPECT_FALSE(lib.showingChat());
    EXPECT_EQ(assistant.turns().size(), 1u);
    // Shows the same turns again as a settled conversation, so that the next clear is allowed to
    // empty it.
    assistant.showSample(assistant.turns(), false);
    lib.showChat();
    lib.clearChat();
    EXPECT_TRUE(assistant.turns().empty());
    EXPECT_FALSE(lib.showingChat());
    // A source of a meeting deleted since has no title and opens nothing.
    lib.askThread()->openSource(QStringLiteral("gone"));
    EXPECT_EQ(lib.openedID(), QString());
    lib.askThread()->openSource(QStringLiteral("a"));
    EXPECT_EQ(lib.openedID(), QStringLiteral("a"));
}

TEST_F(LibraryTest, TheWeekInReviewOpensOnThisWeekAndOpensItsMeetingsHere) {
    add("a", "Weekly sync", inBerlin(0, 10));
    auto& lib = library();
    MeetingAssistant::Environment e;
    e.canAsk = [] { return true; };
    e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
    e.userName = [] { return std::string("Ana"); };
    // Drops every job, so no review is ever generated; the test covers only navigation and the
    // list of entries.
    e.startJob = [](std::function<void()>) {};
    // The review asks the virtual clock for the time, which makes the current week the one around
    // Friday 5 April.
    e.now = [this] { return clock.absolute().now(); };
    e.timeZoneID = "Europe/Berlin";
    WeeklyReviewModel review(e, LorvanCore::WeeklyReview::Store{scratch.path() / "Weekly reviews"},
                             clock.absolute().now());
    EXPECT_EQ(lib.review(), nullptr);
    lib.setReview(review, WeeklyReviewPage::Formats::forLocale("en_US", "Europe/Berlin"), {}, {});
    ASSERT_NE(lib.review(), nullptr);
    // Steps away from the current week first, otherwise the check after showReview() would pass
    // even if opening did not reset the week.
    lib.review()->previousWeek();
    lib.showReview();
    EXPECT_TRUE(lib.showingReview());
    EXPECT_TRUE(lib.review()->isCurrentWeek());
    EXPECT_EQ(lib.review()->entries().size(), 1u);
    lib.review()->openMeeting(QStringLiteral("a"));
    // The meeting opens in the library on top of the review, which stays underneath until back()
    // is called.
    EXPECT_EQ(lib.openedID(), QStringLiteral("a"));
    lib.close();
    EXPECT_TRUE(lib.showingReview());  // back from the meeting to the review
    lib.review()->back();
    EXPECT_FALSE(lib.showingReview());
}

}  // namespace
}  // namespace LorvanApp
