/*
 * Tests the prompt that offers to record a detected meeting: how long it stays, which callback
 * each way of ending it calls, what it says and where it is placed. The controller gets a factory
 * for in-memory panels, a fixed screen, a queue for posted jobs and a virtual clock, so no window
 * is opened and no real time passes. A test shows a meeting, presses buttons through the view
 * model kept for that showing or lets time pass, and then reads the counters and the panel's
 * record. Time has to pass through the fixture's helper, which also runs the posted jobs.
 */
#include <gtest/gtest.h>

#include <deque>

#include "LorvanApp/Controllers/Meetings/MeetingPromptController.h"
#include "LorvanApp/ViewModels/Meetings/MeetingPromptViewModel.h"
#include "platform/foundation/VirtualClock.h"

using namespace LorvanApp;
using LorvanMeet::MeetingPlatform;
using LorvanMeet::MeetingWindow;
using LorvanMeet::WindowFrame;
using namespace std::chrono_literals;

namespace {

// Panels in memory: each remembers where it was shown and whether it was closed, and keeps the
// view model with the wrapped actions, whose buttons the test presses.
struct Panels {
    // Shared between the panel and the test, because the controller owns the panel and may drop it
    // on closing, while the test still reads the flags and presses buttons afterwards.
    struct Record {
        std::unique_ptr<MeetingPromptViewModel> model;
        std::optional<WindowFrame> frame;
        bool shown = false;
        bool closed = false;
    };
    std::vector<std::shared_ptr<Record>> made;

    PromptPanelFactory factory() {
        // The callbacks received here are the controller's wrapped ones, not those given to
        // show(), so pressing a button in the model goes through the controller. The closure keeps
        // a pointer to this object, which must outlive the controller.
        return [this](const MeetingWindow& meeting, std::function<void()> onStart, std::function<void()> onDismiss) {
            auto record = std::make_shared<Record>();
            record->model = std::make_unique<MeetingPromptViewModel>(meeting, onStart, onDismiss);
            made.push_back(record);
            struct Panel final : PromptPanel {
                std::shared_ptr<Record> record;
                Size fittingSize() const override { return {440, 124}; }
                void showAt(std::optional<WindowFrame> f) override {
                    record->frame = f;
                    record->shown = true;
                }
                void close() override { record->closed = true; }
            };
            auto panel = std::make_unique<Panel>();
            panel->record = record;
            return panel;
        };
    }
};

struct PromptFixture : ::testing::Test {
    platform::VirtualClock clock;
    Panels panels;
    std::deque<std::function<void()>> queue;
    // Declared after the clock, the panels and the queue, which it uses from construction on and
    // which must still exist when it is destroyed.
    MeetingPromptController controller{
        panels.factory(),
        [] {
            // One screen whose top 32 points are not available to windows, with the pointer at
            // (100, 100).
            return MeetingPromptController::Screens{{{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}}}, 100, 100};
        },
        [this](std::function<void()> job) { queue.push_back(std::move(job)); }, clock.timers()};
    int started = 0, dismissed = 0;
    const MeetingWindow zoom{0, "Weekly sync", "Zoom", {}, MeetingPlatform::zoom, 10, false};

    void show(const MeetingWindow& w) {
        controller.show(
            w, [this] { ++started; }, [this] { ++dismissed; });
    }
    void after(std::chrono::nanoseconds d) {
        clock.advance(d);
        // Drains until empty, so jobs posted by other jobs run too. Each is taken off the queue
        // before it is called, which leaves the queue free for it to add to.
        while (!queue.empty()) {
            auto job = std::move(queue.front());
            queue.pop_front();
            job();
        }
    }
};

}  // namespace

TEST_F(PromptFixture, TwentyFiveQuietSecondsDismissOnce) {
    show(zoom);
    ASSERT_EQ(panels.made.size(), 1u);
    EXPECT_TRUE(panels.made[0]->shown);
    // One second short of the limit of 25 s nothing has happened yet; the next second closes the
    // panel and dismisses once, and a further minute adds nothing.
    after(24s);
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(controller.isShowing());
    after(1s);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(panels.made[0]->closed);
    EXPECT_FALSE(controller.isShowing());
    after(60s);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(started, 0);
}

TEST_F(PromptFixture, RecordStartsOnlyAndTheTimerNeverFollows) {
    show(zoom);
    panels.made[0]->model->record();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(panels.made[0]->closed);
    // Past the 25 s: a recording that was started must not be reported as dismissed as well.
    after(30s);
    EXPECT_EQ(dismissed, 0);
    // The close button of the same showing, pressed late, does nothing more.
    panels.made[0]->model->close();
    EXPECT_EQ(dismissed, 0);
}

TEST_F(PromptFixture, CloseButtonDismissesAndHideCallsNothing) {
    show(zoom);
    panels.made[0]->model->close();
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(panels.made[0]->closed);

    show(zoom);
    // Hiding closes the panel without either callback and ends its time limit. A second hide with
    // nothing showing is harmless, and the count stays at the 1 from the close button above.
    controller.hide();
    controller.hide();
    EXPECT_TRUE(panels.made[1]->closed);
    after(30s);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(started, 0);
}

TEST_F(PromptFixture, ASecondShowReplacesTheFirstSilentlyAndRestartsTheTime) {
    show(zoom);
    after(20s);
    MeetingWindow other = zoom;
    other.platform = MeetingPlatform::other;
    other.title = "Standup";
    show(other);
    // Being replaced closes the first panel but is not a dismissal, so the callback stays silent.
    // The 25 s then run from the second showing, ending 45 s after the first.
    EXPECT_TRUE(panels.made[0]->closed);
    EXPECT_EQ(dismissed, 0);
    after(20s);  // 40 s after the first showing, 20 s after the second
    EXPECT_EQ(dismissed, 0);
    after(5s);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(panels.made[1]->model->headline(), "Meeting started");
}

// Without a way to make its window the panel would fail only when a call is offered, long after
// launch: it is refused when it is made.
TEST(MeetingPromptControllerTest, AnEmptyPanelFactoryIsRefusedWhenMade) {
    platform::VirtualClock clock;
    // Wrapped in a lambda so that the construction itself happens inside EXPECT_THROW.
    auto make = [&] {
        MeetingPromptController controller(
            PromptPanelFactory{}, [] { return MeetingPromptController::Screens{}; },
            [](std::function<void()> job) { job(); }, clock.timers());
    };
    EXPECT_THROW(make(), std::invalid_argument);
}

TEST(MeetingPromptViewModelTest, HeadlineAndTitle) {
    MeetingWindow w{0, "Team call — Microsoft Teams", "Teams", {}, MeetingPlatform::teams, 1, false};
    // Without callbacks both buttons must still work: calling an empty std::function would throw
    // std::bad_function_call.
    MeetingPromptViewModel model(w, nullptr, nullptr);
    EXPECT_EQ(model.headline(), "Microsoft Teams started");
    EXPECT_EQ(model.title(), QString::fromUtf8("Team call — Microsoft Teams"));
    EXPECT_EQ(model.recordLabel(), "Record");
    EXPECT_EQ(model.closeHelp(), "Not this meeting");
    model.record();  // no actions: nothing happens
    model.close();
}

TEST(MeetingPromptPlacementTest, TopCentreOfTheScreenUnderThePointer) {
    const PromptPanel::Size size{440, 124};
    const PromptScreen left{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}};
    const PromptScreen right{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}};
    struct Case {
        double px, py;
        std::optional<WindowFrame> frame;
    };
    // The panel is centred on the available area and its top is 32 above and 8 below that area's
    // top. On the right screen this gives x = 1920 + 1280 - 220 = 2980 and y = 0 - 32 + 8 = -24,
    // so a frame may begin above the screen.
    const Case cases[] = {
        {100, 100, WindowFrame{960 - 220, 32 - 32 + 8, 440, 124}},
        {2000, 700, WindowFrame{1920 + 1280 - 220, 0 - 32 + 8, 440, 124}},
        {1919.5, 5, WindowFrame{960 - 220, 8, 440, 124}},  // still on the left screen
        {-50, -50, WindowFrame{960 - 220, 8, 440, 124}},   // on no screen: the first (main) one
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingPromptController::placement({{left, right}, c.px, c.py}, size), c.frame)
            << c.px << "," << c.py;
    // With no screen there is nothing to fall back on, and the result is no frame rather than one
    // at the origin.
    EXPECT_EQ(MeetingPromptController::placement({{}, 0, 0}, size), std::nullopt);
}
