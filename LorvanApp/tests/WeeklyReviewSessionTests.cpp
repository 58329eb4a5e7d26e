// The week in review in a real window on the test session's X server, over meetings written to a scratch
// transcripts folder and a scripted text model: xdotool clicks "Write the review" (the review appears and
// its file is kept), steps the switcher to the week before and back, and presses Ctrl+[ (back). Grabs of
// each state are left in build/<preset>/session-grabs/review-*.png.
#include <gtest/gtest.h>

#include "LorvanApp/tests/QtSessionApp.h"

#include <QQuickItem>
#include <QQuickView>
#include <QQmlEngine>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "LorvanApp/ViewModels/Review/WeeklyReviewPage.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanApp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Named: the program's units are built as one.
namespace review_session {
namespace {

using LorvanApp::testing::processUntil;
using LorvanApp::testing::qtUsable;
using LorvanApp::testing::showPage;
using LorvanApp::testing::startSessionApp;
using LorvanApp::testing::xdotool;

// SetUp creates this folder and grab() writes into it; it lies in the build tree rather than in
// the scratch folder, so the pictures do not depend on the scratch folder's lifetime.
const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";

class WeeklyReviewSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startSessionApp("LorvanAppWeeklyReviewSessionTests"); }
    void SetUp() override {
        // A skip returns from SetUp here, so the test body does not run and model, page and view
        // stay null; TearDown still runs, and resetting a null pointer does nothing.
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
        fs::create_directories(grabs);
        fs::create_directories(scratch.path() / "Transcripts");
        // One instant picks the week for the meetings and is handed to the model, so a run that
        // crosses midnight between weeks cannot put the two in different weeks.
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const auto week = LorvanCore::WeeklyReview::week(now);
        // The hours count from the start of the week, so both meetings fall on its first day and
        // belong to the week whatever day the test runs.
        for (auto [id, title, hours] : {std::tuple{"a", "Kickoff", 9}, std::tuple{"b", "Design review", 14}}) {
            LorvanCore::MeetingTranscript t;
            t.id = id;
            t.title = title;
            t.startedAt = week.start + std::chrono::hours(hours);
            t.duration = 600;
            t.summary = "We agreed to ship on Friday.";
            t.segments = {{0, 5, "We ship Friday.", "Ben"}};
            LorvanCore::TranscriptExporter::write(t, store.directory());
        }
        // The store was constructed with the fixture, before these files existed, so it has to
        // read the folder again before the page is built on it.
        store.reload();
        MeetingAssistant::Environment e;
        e.canAsk = [] { return true; };
        e.endpoints = [] {
            // The client below ignores the endpoint it is given, so this address only fills the
            // field.
            LorvanCore::CloudEndpoint local;
            local.url = "http://127.0.0.1:9/v1";
            local.model = "m";
            return LorvanCore::NotesModel::Endpoints{local, local};
        };
        e.userName = [] { return std::string("Ana"); };
        e.seams.client = [](const LorvanCore::CloudEndpoint&, double) -> LorvanCore::PromptSender {
            return [](const std::string&, std::stop_token) {
                return std::string("## Decisions\n- Ship on **Friday**, as the [kickoff](https://example.org/k) agreed.");
            };
        };
        // The job runs inside the call that starts it, so no worker thread can outlive the
        // fixture.
        e.startJob = [](std::function<void()> job) { job(); };
        model = std::make_unique<WeeklyReviewModel>(e, LorvanCore::WeeklyReview::Store{reviews}, now);
        WeeklyReviewPage::Hooks hooks;
        hooks.back = [this] { ++backs; };
        page = std::make_unique<WeeklyReviewPage>(*model, store, WeeklyReviewPage::Formats::system(), hooks);
    }
    // The view goes first because its QML was given a raw pointer to the page; then the page,
    // which was built over the model.
    void TearDown() override {
        view.reset();
        page.reset();
        model.reset();
    }

    void show() { showPage(view, QStringLiteral("Views/Library/WeeklyReviewView.qml"), {{"review", QVariant::fromValue(page.get())}}); }
    // Searches depth first and returns the item itself before its children. An item under a hidden
    // parent also reports itself invisible, so a control of a state that is not showing is not
    // found.
    static QQuickItem* first(QQuickItem* item, const QString& name) {
        if (item->isVisible() && item->objectName() == name) return item;
        for (auto* child : item->childItems())
            if (auto* found = first(child, name)) return found;
        return nullptr;
    }
    // Keeps searching while events are processed, because a control may appear only after a state
    // change. Returns null when the wait runs out, so callers assert on the result before
    // clicking.
    QQuickItem* named(const char* name) {
        QQuickItem* found = nullptr;
        processUntil([&] { return (found = first(view->rootObject(), QLatin1String(name))) != nullptr; });
        return found;
    }
    // Sends a real pointer event to the middle of the item, in window coordinates: an item of 100
    // by 40 at (20, 60) is clicked at (70, 80).
    void click(QQuickItem* item) {
        const auto at = item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
        xdotool("mousemove --window " + std::to_string(view->winId()) + " " + std::to_string(at.x()) + " " +
                std::to_string(at.y()) + " click 1");
    }
    // The condition never holds, so events are processed for the full 500 ms and the window can
    // finish drawing before it is grabbed.
    void grab(const std::string& name) {
        processUntil([] { return false; }, 500ms);
        view->grabWindow().save(QString::fromStdString((grabs / ("review-" + name + ".png")).string()));
    }

    // Must stay above store and reviews, whose initialisers read its path.
    platform::testing::ScratchFolder scratch{"review-session"};
    LorvanCore::TranscriptStore store{scratch.path() / "Transcripts"};
    fs::path reviews = scratch.path() / "Weekly reviews";
    std::unique_ptr<WeeklyReviewModel> model;
    std::unique_ptr<WeeklyReviewPage> page;
    std::unique_ptr<QQuickView> view;
    int backs = 0;
};

TEST_F(WeeklyReviewSession, WritesTheReviewStepsTheWeekAndCtrlBracketLeaves) {
    // A fatal failure inside show() would only leave that helper; the wrapper ends the test before
    // the view is used.
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(page->state(), QStringLiteral("ready"));
    grab("ready");

    auto* write = named("writeReview");
    ASSERT_NE(write, nullptr);
    click(write);
    ASSERT_TRUE(processUntil([&] { return page->state() == QLatin1String("review"); }));
    // The start of the line depends on the real clock and the system's formats, so only its end is
    // compared.
    EXPECT_TRUE(page->writtenLine().endsWith(QStringLiteral(" from 2 meetings.")));
    EXPECT_TRUE(fs::exists(reviews / (LorvanCore::WeeklyReview::key(model->week()) + ".json")));
    ASSERT_NE(named("writtenLine"), nullptr);
    grab("written");

    auto* before = named("previousWeek");
    ASSERT_NE(before, nullptr);
    click(before);
    // Both meetings are in the current week, so the week before is empty.
    ASSERT_TRUE(processUntil([&] { return page->state() == QLatin1String("noMeetings"); }));
    EXPECT_FALSE(page->isCurrentWeek());
    grab("week-before");
    auto* thisWeek = named("thisWeek");
    ASSERT_NE(thisWeek, nullptr);
    click(thisWeek);
    // Nothing is written a second time: the state comes back from the review kept for this week.
    ASSERT_TRUE(processUntil([&] { return page->state() == QLatin1String("review"); }));

    xdotool("key --clearmodifiers ctrl+bracketleft");
    ASSERT_TRUE(processUntil([&] { return backs == 1; }));
}

}  // namespace
}  // namespace review_session
