/*
 * Runs the weekly review from the model up to its page, with no window and no real clock. The
 * Review fixture gives the model an environment backed by the test's own members, so a write goes
 * in steps: write() queues a job, runJobs() runs it and delivers the posted result, and then
 * saved() and error() can be compared. ReviewPage adds a transcript store and a page whose hooks
 * record what they are asked to do. One test replaces the scripted client with the application's
 * own and a local server, and one checks the state rules alone.
 */
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "LorvanApp/Controllers/Meetings/NotesClients.h"
#include "LorvanApp/ViewModels/Review/WeeklyReviewPage.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "polish/testing/LanguageModelServer.h"

namespace {

using namespace std::chrono_literals;
using LorvanApp::WeeklyReviewModel;
using LorvanApp::WeeklyReviewPage;
using LorvanApp::WeeklyReviewRules;
using LorvanCore::MeetingTranscript;
using LorvanCore::WeeklyReview;
using Date = std::chrono::system_clock::time_point;

// Wednesday 10 April 2024, 12:00 UTC: week 2024-W15 runs from Monday 8 April.
const Date wednesday{std::chrono::sys_days{std::chrono::year{2024} / 4 / 10} + 12h};
// Meetings are placed by their offset from this instant: monday + 30h is Tuesday 06:00 in W15, and
// monday - 48h is Saturday 6 April, in W14.
const Date monday = std::chrono::sys_days{std::chrono::year{2024} / 4 / 8};

// Tests differ in id, title and start; the speech and duration are fixed, so a changed prompt or
// fingerprint comes from what the test varied.
MeetingTranscript meeting(std::string id, std::string title, Date startedAt, std::string notes = "Agreed to ship.") {
    return LorvanCore::testing::TranscriptBuilder()
        .id(std::move(id))
        .title(std::move(title))
        .startedAt(startedAt)
        .duration(600)
        .summary(std::move(notes))
        .said(LorvanCore::testing::spokenSegment(0, 5, "Ben", "We ship Friday.", LorvanCore::AttributionSource::manual));
}

// The review over a scripted model in UTC: each request takes the next reply (none left throws), jobs
// wait until the test runs them, and the clock moves only when the test says so.
class Review : public ::testing::Test {
protected:
    // The model's results arrive as posted events, which need an application object. It is created
    // only if there is none yet and is not deleted, so later suites in the same process use it
    // too.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps a reference to argc and the argv pointer for as long as it
            // exists, so these have to outlive this function.
            static int argc = 1;
            static char name[] = "review-tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    // The callbacks capture the fixture and read its members when they are called, so a test can
    // change canWrite, replies or now after the model is built.
    LorvanApp::MeetingAssistant::Environment environment() {
        LorvanApp::MeetingAssistant::Environment e;
        e.canAsk = [this] { return canWrite; };
        e.endpoints = [] {
            LorvanCore::CloudEndpoint base;
            base.url = "https://models.example/v1";
            base.model = "m";
            return LorvanCore::NotesModel::Endpoints{base, base};
        };
        e.userName = [] { return std::string("Ana"); };
        e.seams.client = [this](const LorvanCore::CloudEndpoint&, double) -> LorvanCore::PromptSender {
            return [this](const std::string& prompt, std::stop_token) {
                // One lock covers both lists, so the prompt at index n belongs to the nth request
                // even if requests come from several threads. The prompt is recorded before the
                // throw below, so failed requests are in the list too.
                std::lock_guard lock(mutex);
                prompts.push_back(prompt);
                // This text is what error() shows after a failed write; the failure test compares
                // it word for word.
                if (replies.empty()) throw std::runtime_error("the model is down");
                auto reply = replies.front();
                replies.pop_front();
                return reply;
            };
        };
        e.seams.log = [this](std::string_view line) { logLines.emplace_back(line); };
        e.startJob = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        e.now = [this] { return now; };
        // A fixed zone keeps week keys and boundaries the same on every machine.
        e.timeZoneID = "UTC";
        return e;
    }

    // The time passed here picks the week shown first, while the environment's clock is read again
    // when a review is stamped. A test that wants another starting week sets now before calling
    // this.
    std::unique_ptr<WeeklyReviewModel> model(std::filesystem::path directory = {}) {
        if (directory.empty()) directory = folder.path() / "Weekly reviews";
        return std::make_unique<WeeklyReviewModel>(environment(), WeeklyReview::Store{directory}, now);
    }

    // The list is emptied before the jobs run, so a job that starts another one leaves it for the
    // next call instead of changing the vector being walked. Sending the posted events is what
    // brings the results to the model; without it saved() and error() would still hold their old
    // values.
    void runJobs() {
        auto waiting = std::move(jobs);
        jobs.clear();
        for (auto& job : waiting) job();
        QCoreApplication::sendPostedEvents();
    }

    // Keeps the given order, which the saved review's meetingIDs then follow.
    static std::vector<WeeklyReview::Entry> entries(const std::vector<MeetingTranscript>& meetings) {
        std::vector<WeeklyReview::Entry> out;
        for (const auto& m : meetings) out.push_back({m.id.value_or(""), m});
        return out;
    }

    std::filesystem::path file(const std::string& key) const { return folder.path() / "Weekly reviews" / (key + ".json"); }

    platform::testing::ScratchFolder folder{"weekly-review"};
    Date now = wednesday;
    bool canWrite = true;
    std::mutex mutex;
    std::deque<std::string> replies;
    std::vector<std::string> prompts;
    std::vector<std::string> logLines;
    std::vector<std::function<void()>> jobs;
};

TEST_F(Review, WritesOnceStoresTheReplyAndStampsItWhenTheReplyArrived) {
    auto review = model();
    EXPECT_EQ(WeeklyReview::key(review->week(), review->calendar()), "2024-W15");
    // The ids run against the order of the start times, so the expected list b, a shows that the
    // ids are not sorted.
    const auto week = entries({meeting("b", "Sync", monday + 9h), meeting("a", "Kickoff", monday + 30h)});
    // Both the code fence and the leading title are expected to go, which leaves only the
    // sentence.
    replies = {"```markdown\n# Week\nShipped on **Friday**.\n```"};
    review->write(week);
    review->write(week);  // a second click while the first is written does nothing
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_EQ(review->writing(), "2024-W15");
    EXPECT_TRUE(review->isWritingShownWeek());
    // The clock moves after the click and before the job runs, so a stamp of 12:01:30 can only
    // come from the reply and 12:00:00 would mean the click.
    now = wednesday + 90s;
    runJobs();

    ASSERT_TRUE(review->saved());
    EXPECT_FALSE(review->writing());
    EXPECT_FALSE(review->error());
    EXPECT_EQ(review->saved()->markdown, "Shipped on **Friday**.");
    EXPECT_EQ(review->saved()->written, wednesday + 90s);
    EXPECT_EQ(review->saved()->meetingIDs, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(review->saved()->fingerprint, WeeklyReview::fingerprint(week));
    EXPECT_NE(prompts.at(0).find("Ana"), std::string::npos);
    // A new Store has nothing in memory from the write, so this compares every field after a trip
    // through the file.
    EXPECT_EQ(WeeklyReview::Store{folder.path() / "Weekly reviews"}.load(review->week(), review->calendar()),
              review->saved());
}

// The week belongs to the write from the moment it starts. Showing another week in between must
// change neither where the result is stored nor what the week on screen shows.
TEST_F(Review, AWriteForAWeekNoLongerShownKeepsToItsOwnWeek) {
    auto review = model();
    const auto thisWeek = review->week();
    const auto lastWeek = WeeklyReview::week(thisWeek, -1, review->calendar());
    review->show(lastWeek);
    replies = {"Last week's review."};
    review->write(entries({meeting("old", "Retro", monday - 48h)}));
    review->show(thisWeek);
    // The W14 job is still waiting here, but W15 is shown, so the page must not look busy.
    EXPECT_FALSE(review->isWritingShownWeek());
    runJobs();
    EXPECT_FALSE(review->saved());
    EXPECT_FALSE(review->error());
    EXPECT_FALSE(review->writing());
    // The result went to its own week's file, although nothing on screen changed; showing that
    // week again reads it back.
    EXPECT_TRUE(std::filesystem::exists(file("2024-W14")));
    review->show(lastWeek);
    ASSERT_TRUE(review->saved());
    EXPECT_EQ(review->saved()->markdown, "Last week's review.");

    // A failure for a week no longer shown leaves no message anywhere.
    review->show(thisWeek);
    // With no reply left the next request throws, which makes this write fail.
    replies.clear();
    review->write(entries({meeting("a", "Sync", monday + 9h)}));
    review->show(lastWeek);
    runJobs();
    EXPECT_FALSE(review->error());
    review->show(thisWeek);
    EXPECT_FALSE(review->error());
    EXPECT_FALSE(review->saved());
}

// One model goes through the outcomes in turn, so each step also checks what the step before left
// behind: a success clears the message, and a failure leaves the stored review in place.
TEST_F(Review, FailuresEndInTheMessageAndKeepTheStoredReview) {
    auto review = model();
    const auto week = entries({meeting("a", "Sync", monday + 9h)});

    review->write({});  // no meetings: nothing at all
    EXPECT_TRUE(jobs.empty());
    EXPECT_FALSE(review->error());

    replies = {"```\n```"};  // empty once cleaned
    review->write(week);
    runJobs();
    ASSERT_TRUE(review->error());
    EXPECT_FALSE(review->error()->empty());
    EXPECT_FALSE(review->saved());
    // An empty reply must not leave a file, or it would count as a stored review the next time the
    // week is shown.
    EXPECT_FALSE(std::filesystem::exists(file("2024-W15")));

    replies = {"First review."};
    review->write(week);
    runJobs();
    ASSERT_TRUE(review->saved());
    EXPECT_FALSE(review->error());
    review->write(week);  // the model is out of replies
    runJobs();
    EXPECT_EQ(review->error(), "the model is down");
    EXPECT_EQ(review->saved()->markdown, "First review.");

    // Without a model the message is set inside write() itself: no job is queued, so there is
    // nothing to run before comparing.
    canWrite = false;
    review->write(week);
    EXPECT_EQ(review->error(), WeeklyReviewModel::chooseModel);
    EXPECT_TRUE(jobs.empty());
    EXPECT_FALSE(review->writing());
    // Showing a week clears the message, even when it is the week already shown.
    review->show(review->week());
    EXPECT_FALSE(review->error());
}

TEST_F(Review, AReviewThatCouldNotBeSavedIsShownAndSaysSo) {
    // A file where the folder should be: the store cannot create its folder.
    const auto blocked = folder.path() / "blocked";
    std::ofstream(blocked) << "not a folder";
    auto review = model(blocked / "Weekly reviews");
    replies = {"Kept only on screen."};
    review->write(entries({meeting("a", "Sync", monday + 9h)}));
    runJobs();
    ASSERT_TRUE(review->saved());
    EXPECT_EQ(review->saved()->markdown, "Kept only on screen.");
    ASSERT_TRUE(review->error());
    // rfind with position 0 matches only at the start, so this is a prefix test. The size check
    // after it requires something to follow the prefix, such as the reason for the failure.
    EXPECT_EQ(review->error()->rfind(WeeklyReviewModel::notSaved, 0), 0u) << *review->error();
    EXPECT_GT(review->error()->size(), std::string(WeeklyReviewModel::notSaved).size());
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("could not be saved"), std::string::npos);
}

TEST_F(Review, AModelMadeInAPastWeekShowsThatWeeksStoredReview) {
    WeeklyReview::Store store{folder.path() / "Weekly reviews"};
    // Five weeks, 35 days, before Wednesday 10 April is Wednesday 6 March, in W10. The file has to
    // exist before the model is built, because the stored review is expected right after
    // construction.
    store.save({"2024-W10", wednesday - std::chrono::hours(24 * 35), "f", {"x"}, "March review."});
    now = wednesday - std::chrono::hours(24 * 35);
    auto review = model();
    EXPECT_EQ(WeeklyReview::key(review->week(), review->calendar()), "2024-W10");
    ASSERT_TRUE(review->saved());
    EXPECT_EQ(review->saved()->markdown, "March review.");
}

TEST_F(Review, TheApplicationsClientsWriteTheReviewThroughTheLocalServer) {
    LorvanPolish::testing::LanguageModelServer server;
    // The useful reply is given only when the meeting's title is in the prompt, so the saved text
    // also proves that the transcript reached the server.
    server.answerWith([](const std::string& prompt) {
        return prompt.find("Kickoff") != std::string::npos ? "## Decisions\n- Ship on Friday." : "?";
    });
    auto e = environment();
    // Replaces all the seams at once, so the fixture's replies, prompts and logLines take no part
    // in this test. The jobs still wait in the fixture's list, so runJobs() is needed as before.
    e.seams = LorvanApp::notesClients();
    e.endpoints = [&] {
        const LorvanCore::CloudEndpoint local{LorvanCore::CloudAPIFormat::openAICompatible, server.openAIURL(), "m"};
        return LorvanCore::NotesModel::Endpoints{local, local};
    };
    WeeklyReviewModel review(e, WeeklyReview::Store{folder.path() / "Weekly reviews"}, now);
    review.write(entries({meeting("a", "Kickoff", monday + 9h)}));
    runJobs();
    ASSERT_TRUE(review.saved()) << review.error().value_or("");
    EXPECT_EQ(review.saved()->markdown, "## Decisions\n- Ship on Friday.");
    EXPECT_TRUE(std::filesystem::exists(file("2024-W15")));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(ReviewRules, ThePageStateIsTheFirstThatHolds) {
    using State = WeeklyReviewRules::State;
    // Each row leaves later conditions true where it can, so the order is tested and not just the
    // flags. In the first row everything but the meetings is true, and noMeetings still wins; in
    // the third and fourth a review is shown although no model can write.
    const struct {
        bool meetings, writing, review, outdated, canWrite;
        State state;
    } cases[] = {
        {false, true, true, true, true, State::noMeetings},
        {true, true, true, true, true, State::writing},
        {true, false, true, true, false, State::outdated},
        {true, false, true, false, false, State::review},
        {true, false, false, false, true, State::ready},
        {true, false, false, false, false, State::noModel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeeklyReviewRules::state(c.meetings, c.writing, c.review, c.outdated, c.canWrite), c.state)
            << WeeklyReviewRules::stateName(c.state);
    EXPECT_EQ(WeeklyReviewRules::meetings(1), "1 meeting");
    EXPECT_EQ(WeeklyReviewRules::meetings(2), "2 meetings");
    // Only one is singular; zero takes the plural.
    EXPECT_EQ(WeeklyReviewRules::meetings(0), "0 meetings");
}

// The page over a transcript store in a scratch folder.
class ReviewPage : public Review {
protected:
    // Writes the files past the store and then has it read them, so call this before building the
    // page that should count them.
    void store(const std::vector<MeetingTranscript>& meetings) {
        for (const auto& m : meetings) LorvanCore::TranscriptExporter::write(m, transcripts.directory());
        transcripts.reload();
    }
    // The page works on the model and the store it is given, so both must outlive it: tests
    // declare the model before the page. The fixed locale and zone let date strings be compared
    // exactly.
    std::unique_ptr<WeeklyReviewPage> page(WeeklyReviewModel& review) {
        WeeklyReviewPage::Hooks hooks;
        hooks.open = [this](const std::string& id) { opened.push_back(id); };
        hooks.openWeb = [this](const std::string& url) { web.push_back(url); };
        hooks.putOnClipboard = [this](const QString& text) { clipboard = text; };
        hooks.exportDocument = [this](const std::string& name, LorvanCore::MeetingExport::Format,
                                      const LorvanCore::MeetingExport::Document& document) {
            exported.emplace_back(name, document);
        };
        // The page's timers run on the virtual clock, so they fire only when a test advances it.
        hooks.timers = &clock.timers();
        return std::make_unique<WeeklyReviewPage>(review, transcripts, WeeklyReviewPage::Formats::forLocale("en_US", "UTC"),
                                                  std::move(hooks));
    }

    // Throws for an unknown id, so a mistyped one ends the test instead of removing or renaming
    // another meeting.
    const LorvanCore::StoredTranscript& stored(const std::string& id) const {
        for (const auto& s : transcripts.transcripts())
            if (s.id == id) return s;
        throw std::out_of_range(id);
    }

    // The folder is created inside the initialiser because the store is constructed before any
    // test code runs. The scratch folder is a member of the base class, so it already exists at
    // this point.
    LorvanCore::TranscriptStore transcripts{[this] {
        std::filesystem::create_directories(folder.path() / "Transcripts");
        return folder.path() / "Transcripts";
    }()};
    platform::VirtualClock clock;
    std::vector<std::string> opened, web;
    QString clipboard;
    std::vector<std::pair<std::string, LorvanCore::MeetingExport::Document>> exported;
};

TEST_F(ReviewPage, CountsTheWeeksMeetingsAndTheReviewsOwn) {
    // The meeting at next Monday 00:00 belongs to next week.
    store({meeting("tue", "Design review", monday + 24h + 10h), meeting("mon", "Sync", monday + 9h),
           meeting("next", "Planning", monday + std::chrono::hours(24 * 7))});
    auto review = model();
    auto view = page(*review);
    ASSERT_EQ(view->entries().size(), 2u);
    // The Tuesday meeting was stored first, so finding Monday's at the front shows that entries
    // are ordered by start.
    EXPECT_EQ(view->entries()[0].id, "mon");
    EXPECT_EQ(view->meetings().at(0).toMap().value("label").toString(), "Sync  \u00b7  Monday");
    EXPECT_EQ(view->weekLabel(), "This week");
    EXPECT_TRUE(view->weekDetails().endsWith(" \u00b7 2 meetings")) << view->weekDetails().toStdString();
    EXPECT_EQ(view->state(), "ready");
    EXPECT_TRUE(view->canWrite());

    replies = {"Review."};
    view->write();
    // This state can be seen because the job is still waiting in the list; runJobs() ends it.
    EXPECT_EQ(view->state(), "writing");
    EXPECT_EQ(view->progressLine(), "Reading 2 meetings\u2026");
    EXPECT_FALSE(view->canWrite());
    runJobs();
    EXPECT_EQ(view->state(), "review");
    EXPECT_EQ(view->writtenLine(), "Written Apr 10, 2024, 12:00\u202fPM from 2 meetings.");

    // One meeting goes: the switcher counts the week as it is, the written line and the export the review's.
    transcripts.remove(stored("tue"));
    // The page follows the removal without a reload or a new page. The stored review was made from
    // two meetings and the week now holds one, so it no longer matches and becomes outdated.
    EXPECT_TRUE(view->weekDetails().endsWith(" \u00b7 1 meeting"));
    EXPECT_EQ(view->state(), "outdated");
    EXPECT_TRUE(view->writtenLine().contains("from 2 meetings."));
    view->exportReview("markdown");
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].first, "Week in review 2024-W15");
    EXPECT_EQ(exported[0].second.title, "Week in review");
    // The dates are those of the review's week, and the count is the two meetings it was written
    // from, not the one that is left.
    EXPECT_EQ(exported[0].second.details, (std::vector<std::string>{"Apr 8\u2009\u2013\u200914, 2024", "2 meetings"}));
    EXPECT_EQ(exported[0].second.notes, "Review.");
    EXPECT_TRUE(exported[0].second.turns.empty());
}

TEST_F(ReviewPage, TheSwitcherStopsAtThisWeekAndComesBackToIt) {
    store({meeting("old", "Retro", monday - 48h)});
    auto review = model();
    auto view = page(*review);
    EXPECT_TRUE(view->isCurrentWeek());
    EXPECT_EQ(view->state(), "noMeetings");
    // Already at the current week, so the step has no effect.
    view->nextWeek();
    EXPECT_EQ(view->weekLabel(), "This week");
    view->previousWeek();
    EXPECT_FALSE(view->isCurrentWeek());
    EXPECT_EQ(view->weekLabel(), "Last week");
    // The meeting on Saturday 6 April falls in the week of 1 to 7 April, one step back.
    EXPECT_EQ(view->weekDetails(), "Apr 1\u2009\u2013\u20097, 2024 \u00b7 1 meeting");
    EXPECT_EQ(view->progressLine(), "Reading 1 meeting\u2026");
    view->previousWeek();
    // Only this week and the one before have names; two steps back the label is the dates.
    EXPECT_EQ(view->weekLabel(), "Mar 25\u2009\u2013\u200931, 2024");
    view->thisWeek();
    EXPECT_TRUE(view->isCurrentWeek());

    // The missing model shows only in a week that has meetings, since noMeetings comes first. That
    // is why the test steps back to the week of the stored meeting.
    canWrite = false;
    view->previousWeek();
    EXPECT_EQ(view->state(), "noModel");
    EXPECT_FALSE(view->canWrite());
}

TEST_F(ReviewPage, ARenamedMeetingMakesTheReviewOutdatedAndUpdateWritesItAgain) {
    store({meeting("a", "Sync", monday + 9h)});
    auto review = model();
    auto view = page(*review);
    replies = {"First.", "Second."};
    view->write();
    runJobs();
    EXPECT_EQ(view->state(), "review");
    // The id stays the same and only the title changes, so the title must be part of what decides
    // whether a review is outdated.
    transcripts.rename(stored("a"), "Product sync");
    EXPECT_EQ(view->state(), "outdated");
    view->write();
    runJobs();
    EXPECT_EQ(view->state(), "review");
    EXPECT_EQ(view->markdown(), "Second.");
    // Each write of this single meeting sends one prompt, so index 1 is the second write, which
    // must use the new title.
    EXPECT_NE(prompts.at(1).find("Product sync"), std::string::npos);
}

TEST_F(ReviewPage, CopyPutsTheMarkdownOnTheClipboardUntilTheFirstResetIsDue) {
    store({meeting("a", "Sync", monday + 9h)});
    auto review = model();
    // Puts a review in place without a write; its key is that of the week shown.
    review->setSaved(WeeklyReview::Saved{"2024-W15", wednesday, "f", {"a"}, "**Bold** decision."});
    auto view = page(*review);
    QSignalSpy copied(view.get(), &WeeklyReviewPage::copiedChanged);
    view->copy();
    EXPECT_EQ(clipboard, "**Bold** decision.");
    EXPECT_TRUE(view->copied());
    // The first copy is at 0 ms and its reset is due at 1600 ms. The second copy at 1000 ms does
    // not move it: at 1599 ms the mark is still on, and at 1600 ms it is off.
    clock.advance(1000ms);
    view->copy();
    clock.advance(599ms);
    EXPECT_TRUE(view->copied());
    clock.advance(1ms);
    EXPECT_FALSE(view->copied());
    // Runs past 2600 ms, where a reset counted from the second copy would fall. Two signals in
    // all, one on and one off, show that the second copy added none.
    clock.advance(2s);
    EXPECT_EQ(copied.count(), 2);
}

TEST_F(ReviewPage, TheReviewsLinksOpenKnownMeetingsAndWebPagesOnly) {
    store({meeting("a", "Sync", monday + 9h)});
    auto review = model();
    auto view = page(*review);
    // A meeting link opens only when its id is in the store, so the same form of link is dropped
    // for an unknown id. Other schemes are dropped as well, and neither hook is called for them.
    const struct {
        std::string url;
        const char* route;
    } cases[] = {
        {LorvanCore::MeetingNoteLinks::url("a"), "open"},
        {LorvanCore::MeetingNoteLinks::url("gone"), "dropped"},
        {"https://example.com/plan", "browser"},
        {"mailto:ana@example.com", "dropped"},
        {"miravo://time?t=12", "dropped"},
        {"file:///etc/passwd", "dropped"},
    };
    for (const auto& c : cases) EXPECT_EQ(view->openLink(QString::fromStdString(c.url)), c.route) << c.url;
    EXPECT_EQ(opened, std::vector<std::string>{"a"});
    EXPECT_EQ(web, std::vector<std::string>{"https://example.com/plan"});
    view->openMeeting("gone");
    view->openMeeting("a");
    // One entry is from the link above and one from these two calls, so the unknown id was dropped
    // here too.
    EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
