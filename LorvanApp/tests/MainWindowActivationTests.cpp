/*
 * Checks the order and the timing of the steps that bring the main window forward. The fake host
 * answers questions from plain fields and writes the requests it gets into one list, so a test can
 * compare the whole sequence at once. Jobs go into a queue that the fixture drains by hand and
 * timers follow a virtual clock, so a test can stop just before and just after a deadline. A test
 * sets the host's fields, calls show() or activate(), then drains or advances and reads what was
 * noted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LorvanApp/Controllers/Shell/MainWindowActivation.h"
#include "platform/foundation/VirtualClock.h"

// Bringing the main window forward, in virtual time, against a recording window host.

namespace {

using namespace std::chrono_literals;
using LorvanApp::ActivationPolicy;
using LorvanApp::MainWindowActivation;
using LorvanCore::AppSection;

class FakeHost : public LorvanApp::WindowHost {
public:
    std::vector<std::string> calls;
    bool window = false;
    // The window appears after this many polls once asked for (never when negative).
    int appearsAfterPolls = 0;
    bool fullScreen = false;
    bool active = true;
    int polls = 0;
    bool asked = false;

    bool hasMainWindow() override {
        // The count starts once the window was asked for; earlier polls leave `polls` alone
        // because the condition stops at `asked`. With appearsAfterPolls = 2 the first two polls
        // answer false and the third makes the window.
        if (asked && !window && appearsAfterPolls >= 0 && polls++ >= appearsAfterPolls) window = true;
        return window;
    }
    void openMainWindowLink(bool activate) override {
        calls.push_back(activate ? "open:activating" : "open:quiet");
        asked = true;
    }
    void hidePanels() override { calls.push_back("hidePanels"); }
    bool otherAppIsFullScreen() override { return fullScreen; }
    void setActivationPolicy(ActivationPolicy policy) override {
        calls.push_back(policy == ActivationPolicy::regular ? "policy:regular" : "policy:accessory");
    }
    void activateApplication() override { calls.push_back("activate"); }
    bool isApplicationActive() override { return active; }
    void bringMainWindowForward() override { calls.push_back("bring"); }
};

class Activation : public ::testing::Test {
protected:
    // Main-queue jobs run when the test drains them, as the event loop would after the call returns.
    void drain() {
        while (!queue.empty()) {
            // The job leaves the queue before it runs, since it may push another one and that can
            // move the vector's elements. Jobs added this way run in the same drain.
            auto job = std::move(queue.front());
            queue.erase(queue.begin());
            job();
        }
    }
    void advance(std::chrono::milliseconds by) {
        // Small steps with a drain after each let a job posted by a timer run within 5 ms of it
        // instead of after the whole span. A span that is no multiple of 5 ms is rounded up: 12 ms
        // advances 15.
        for (auto step = 0ms; step < by; step += 5ms) {
            clock.advance(5ms);
            drain();
        }
    }
    int count(const std::string& call) const {
        return static_cast<int>(std::count(host.calls.begin(), host.calls.end(), call));
    }

    platform::VirtualClock clock;
    FakeHost host;
    std::vector<std::function<void()>> queue;
    std::vector<AppSection> requested;
    std::vector<std::string> lines;
    // Declared last because its constructor takes the host and the clock's timers, and its
    // callbacks write into the lists above.
    MainWindowActivation activation{host, [this](AppSection s) { requested.push_back(s); }, clock.timers(),
                                    [this](std::function<void()> job) { queue.push_back(std::move(job)); },
                                    [this](std::string_view line) { lines.emplace_back(line); }};
};

TEST_F(Activation, AnOpenWindowIsActivatedAndBroughtForward) {
    host.window = true;
    activation.show(AppSection::notes);
    EXPECT_EQ(requested, (std::vector<AppSection>{AppSection::notes}));
    drain();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"hidePanels", "policy:regular", "activate", "bring"}));
    advance(2s);
    EXPECT_TRUE(lines.empty());
}

TEST_F(Activation, AMissingWindowIsOpenedQuietlyAndAwaited) {
    host.appearsAfterPolls = 5;
    activation.show();
    // Asking for the window happens inside the call; the sixth poll after it then finds the
    // window, before a second request is due.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"open:quiet"}));
    advance(1s);
    EXPECT_EQ(count("open:quiet"), 1);
    EXPECT_EQ(count("open:activating"), 0);
    EXPECT_EQ(count("bring"), 1);
    EXPECT_TRUE(requested.empty());
}

TEST_F(Activation, AWindowThatNeverComesIsAskedForTwiceInAll) {
    host.appearsAfterPolls = -1;
    activation.show();
    advance(975ms);
    EXPECT_EQ(host.calls.size(), 1u);  // still waiting within the second
    // The second request falls between 975 ms and 1975 ms and may activate the application; after
    // it the waiting ends without a further call.
    advance(1s);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"open:quiet", "open:activating"}));
    advance(5s);
    EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(Activation, AnotherAppInFullScreenLeavesTheTaskbarEntryAlone) {
    host.window = true;
    host.fullScreen = true;
    activation.activate([] {});
    drain();
    EXPECT_EQ(count("policy:regular"), 0);
    EXPECT_EQ(count("activate"), 1);
}

TEST_F(Activation, ADeclinedActivationIsAskedAgainOnce) {
    host.window = true;
    host.active = false;
    int runs = 0;
    activation.activate([&] { ++runs; });
    drain();
    // The repeat is due between 245 and 255 ms after the first try, and it runs the action again
    // along with the request.
    advance(245ms);
    EXPECT_EQ(runs, 1);
    advance(10ms);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"window activation was declined; asking again"}));
    advance(3s);
    EXPECT_EQ(count("activate"), 2);
}

TEST_F(Activation, FocusLostRightAfterOpeningIsTakenBackOnceAndOnlyWithinTheHold) {
    host.window = true;
    int runs = 0;
    activation.activate([&] { ++runs; });
    drain();
    advance(500ms);
    activation.applicationDidResignActive();
    drain();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"window lost activation right after opening; taking it back"}));
    // The one taking back is used up, so this second loss is left alone although it falls within
    // the hold.
    activation.applicationDidResignActive();
    drain();
    EXPECT_EQ(runs, 2);

    activation.activate([&] { ++runs; });
    drain();
    advance(1600ms);
    activation.applicationDidResignActive();
    drain();
    EXPECT_EQ(runs, 3);  // the hold ended after 1.5 s
}

// A window shown together with the main one is raised after the main window each time it is brought
// forward, also when it is made only then, when the activation was declined and when the focus is taken
// back; the next show leaves it where it is.
TEST_F(Activation, AWindowKeptInFrontIsRaisedAfterEveryBringingForwardUntilTheNextShow) {
    const auto raises = [&] { host.calls.push_back("raise"); };
    for (const bool windowOpen : {true, false}) {
        SCOPED_TRACE(windowOpen ? "window open" : "window made");
        host.calls.clear();
        host.window = windowOpen;
        host.asked = false;
        host.appearsAfterPolls = 2;
        host.polls = 0;
        host.active = false;
        activation.show();
        // Comes after show(), which drops the window kept in front by an earlier call.
        activation.keepInFront(raises);
        // Long enough for the window to appear in the second round and for the repeat about 250 ms
        // after the declined try.
        advance(300ms);
        std::vector<std::string> brings;
        for (const auto& call : host.calls)
            if (call == "bring" || call == "raise") brings.push_back(call);
        EXPECT_EQ(brings, (std::vector<std::string>{"bring", "raise", "bring", "raise"}));  // declined once
        host.active = true;
        advance(300ms);
        activation.applicationDidResignActive();
        drain();
        EXPECT_EQ(host.calls.back(), "raise");
        EXPECT_EQ(count("raise"), 3);
        // Lets the 1.5 s hold run out before the next round starts.
        advance(2s);
    }

    host.calls.clear();
    activation.show();
    drain();
    advance(2s);
    EXPECT_EQ(count("bring"), 1);
    EXPECT_EQ(count("raise"), 0);
}

}  // namespace
