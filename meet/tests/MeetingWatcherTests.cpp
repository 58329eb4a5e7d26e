/*
 * Tests the watcher that offers to record when another application starts using the microphone.
 * Its decision is a pure function tested by table; the rest drives a whole watcher on a virtual
 * clock, a fake desktop and a job queue that the test empties itself, so everything runs on one
 * thread in a fixed order. Sound events and timers only post jobs, hence nothing the watcher does
 * becomes visible until the queue is drained. The log serves as the record of its decisions, with
 * one line for each change.
 */
#include <gtest/gtest.h>

#include <deque>

#include "meet/Calls/MeetingWatcher.h"
#include "meet/testing/FakeMeetingDesktop.h"
#include "platform/foundation/VirtualClock.h"

using namespace LorvanMeet;
using namespace std::chrono_literals;
using Kind = MeetingWatcher::Decision::Kind;

TEST(MeetingWatcherTest, DecisionChainTakesTheFirstTestThatHolds) {
    const MeetingWindow zoom{0, "Zoom Meeting", "Zoom", {}, MeetingPlatform::zoom, 10, false};
    const std::vector<MeetingWindow> one{zoom}, none;
    struct Case {
        bool watching, inUse;
        double busyFor;
        bool self, pending;
        const std::vector<MeetingWindow>& calls;
        bool answered;
        Kind expected;
    };
    // Rows go through the tests in order. The early ones leave later conditions set as well, so
    // they fail if the order changes: 2.99 s still settles although an offer is pending, and at
    // exactly 3 s the pending offer decides. The last row shows that an answered call stays
    // answered even when no application is found.
    const Case cases[] = {
        {false, true, 9, true, true, one, true, Kind::notWatching},
        {true, false, 9, true, true, one, true, Kind::microphoneIdle},
        {true, true, 0, true, true, one, true, Kind::recordingOurselves},
        {true, true, 2.99, false, true, one, true, Kind::stillSettling},
        {true, true, 3, false, true, one, true, Kind::alreadyPending},
        {true, true, 3, false, false, one, true, Kind::alreadyAnswered},
        {true, true, 3, false, false, one, false, Kind::prompt},
        {true, true, 3, false, false, none, false, Kind::noMeetingApp},
        {true, true, 3, false, false, none, true, Kind::alreadyAnswered},
    };
    for (const Case& c : cases) {
        auto d = MeetingWatcher::decide(c.watching, c.inUse, c.busyFor, 3, c.self, c.pending, c.calls, c.answered);
        EXPECT_EQ(d.kind, c.expected) << d.reason();
    }
    // With several calls the reason names the first, so the order of the ranking reaches the user.
    const auto prompt = MeetingWatcher::decide(true, true, 5, 3, false, false, {zoom, zoom}, false);
    EXPECT_EQ(prompt.reason(), "meeting detected: Zoom Meeting");
    EXPECT_EQ(MeetingWatcher::Decision{Kind::recordingOurselves}.reason(), "Miravo is using the microphone itself");

    // Without a start of idleness nothing has ended. From 10 s to 29 s is 19 s, too short; at 30 s
    // the full 20 s are reached, and the limit itself counts.
    EXPECT_FALSE(MeetingWatcher::callEnded(std::nullopt, 100s, 20));
    EXPECT_FALSE(MeetingWatcher::callEnded(10s, 29s, 20));
    EXPECT_TRUE(MeetingWatcher::callEnded(10s, 30s, 20));
}

namespace {

// The owning thread's queue, drained by the test.
struct WatcherFixture : ::testing::Test {
    platform::VirtualClock clock;
    FakeMeetingDesktop desktop;
    std::deque<std::function<void()>> queue;
    std::vector<std::string> log;
    // Declared after the clock, desktop, queue and log it refers to, so it is destroyed before
    // them; the connection below goes earlier still.
    std::unique_ptr<MeetingWatcher> watcher;
    int pendingChanges = 0;
    platform::Signal<>::Connection connection;

    void SetUp() override {
        desktop.add("us.zoom.xos", "Zoom", 10, {"Zoom Meeting"});
        desktop.add("org.gnome.Terminal", "Terminal", 11, {"bash"});
        desktop.addStream(10, false, true);  // Zoom records as soon as the microphone runs
        // The device is idle although the stream above is marked as running. The device state
        // starts a decision, and the stream only tells who is using it.
        desktop.setMicrophone(false);
        watcher = std::make_unique<MeetingWatcher>(
            desktop, [this](std::function<void()> job) { queue.push_back(std::move(job)); }, clock.monotonic(),
            clock.timers(), [this](std::string_view line) { log.emplace_back(line); });
        connection = watcher->pendingChanged.connect([this] { ++pendingChanges; });
    }
    void drain() {
        while (!queue.empty()) {
            // The job is taken out before it runs, because it may append further jobs, which this
            // same loop then runs too.
            auto job = std::move(queue.front());
            queue.pop_front();
            job();
        }
    }
    // Moves virtual time to `t` seconds after the start, running what comes due on the way.
    void at(double t) {
        const auto target = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(t));
        while (clock.elapsed() < target) {
            clock.advance(std::min<std::chrono::nanoseconds>(100ms, target - clock.elapsed()));
            drain();
        }
        drain();
    }
    void microphone(bool running) {
        desktop.setMicrophone(running);
        drain();
    }
};

}  // namespace

// Follows one call through offer, dismissal, a short pause and a real end. The comparison with
// log.back() works because a repeated decision adds no line.
TEST_F(WatcherFixture, OffersACallOnceAndAgainOnlyAfterTwentySecondsOfIdleness) {
    watcher->start();
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"meeting watcher: no microphone is in use"}));

    at(0.5);
    microphone(true);
    EXPECT_TRUE(watcher->microphoneInUse());
    EXPECT_EQ(log.back(), "meeting watcher: microphone has not been busy long enough");
    // The microphone has been busy for only 2.9 s, since 0.5.
    at(3.4);
    EXPECT_FALSE(watcher->pending());
    at(4.0);  // the poll after 3 s of busy microphone: 3.5 s after it became busy
    ASSERT_TRUE(watcher->pending());
    EXPECT_EQ(watcher->pending()->title, "Zoom Meeting");
    EXPECT_EQ(log.back(), "meeting watcher: meeting detected: Zoom Meeting");
    at(6.0);
    EXPECT_EQ(log.back(), "meeting watcher: a prompt is already showing");

    watcher->dismiss();
    EXPECT_FALSE(watcher->pending());
    at(30);
    EXPECT_EQ(log.back(), "meeting watcher: this call was already answered");
    const auto linesWhileAnswered = log.size();

    // A pause shorter than 20 s keeps the call answered.
    microphone(false);
    // The pause lasts 15 s, from 30 to 45, so it does not count as the end of the call.
    at(45);
    microphone(true);
    at(60);
    EXPECT_FALSE(watcher->pending());
    // Idle, settling, answered again: one line per change, none per poll.
    EXPECT_EQ(log.size(), linesWhileAnswered + 3);

    microphone(false);
    // Idle since 60: 19.9 s have passed, just under the limit. By 82 a poll has seen more than 20
    // s and announced the end, once.
    at(79.9);
    EXPECT_EQ(std::count(log.begin(), log.end(), "meeting watcher: the call is over; the next one will be offered"), 0);
    at(82);
    EXPECT_EQ(std::count(log.begin(), log.end(), "meeting watcher: the call is over; the next one will be offered"), 1);
    microphone(true);
    // Four seconds after the microphone became busy again, enough to settle; the earlier dismissal
    // no longer holds.
    at(86);
    EXPECT_TRUE(watcher->pending());
}

TEST_F(WatcherFixture, OwnRecordingAndAnAbsentMeetingApplicationOfferNothing) {
    bool self = true;
    // The hook is asked again for each decision, so changing the captured variable is enough to
    // take effect at the next poll.
    watcher->isSelfRecording = [&] { return self; };
    watcher->start();
    microphone(true);
    at(10);
    EXPECT_FALSE(watcher->pending());
    EXPECT_EQ(log.back(), "meeting watcher: Miravo is using the microphone itself");

    self = false;
    desktop.streams[0].isRunning = false;  // someone else holds the microphone
    at(12);
    EXPECT_EQ(log.back(), "meeting watcher: no meeting application is running");
    desktop.streams[0].isRunning = true;
    // Only 2 s after the stream returns, less than the settling time: that time belongs to the
    // microphone, which has been busy since the start, not to the application.
    at(14);
    EXPECT_TRUE(watcher->pending());
}

TEST_F(WatcherFixture, AnswersReachTheHookOnce) {
    std::vector<MeetingWindow> accepted;
    watcher->onAccept = [&](const MeetingWindow& w) { accepted.push_back(w); };
    watcher->start();
    // Nothing pending: accept does nothing, dismiss still publishes.
    watcher->accept();
    EXPECT_TRUE(accepted.empty());
    const int before = pendingChanges;
    // Publishing without an offer means that listeners must not take a change signal as proof that
    // there was one.
    watcher->dismiss();
    EXPECT_EQ(pendingChanges, before + 1);

    microphone(true);
    at(4);
    ASSERT_TRUE(watcher->pending());
    watcher->accept();
    // The first accept clears the offer, so the second finds nothing and the hook is not called
    // twice.
    watcher->accept();
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].pid, 10);
    at(10);
    EXPECT_EQ(log.back(), "meeting watcher: this call was already answered");
}

// Covers an offer nobody answers. Idle since 4, it is still shown after 6 s at 10, so a short
// break in the call does not remove it; by 25, after 21 s, it has been withdrawn.
TEST_F(WatcherFixture, AnIdleMicrophoneKeepsTheOfferUntilTwentySecondsPass) {
    watcher->start();
    microphone(true);
    at(4);
    ASSERT_TRUE(watcher->pending());
    microphone(false);
    at(10);
    EXPECT_TRUE(watcher->pending());
    EXPECT_EQ(log.back(), "meeting watcher: no microphone is in use");
    at(25);
    EXPECT_FALSE(watcher->pending());
}

// Starting twice must leave one timer and one observer, or polls and events would be handled
// twice. Stopping cancels the timer but keeps the last decision, which is why the restart logs
// nothing.
TEST_F(WatcherFixture, RestartKeepsTheLastDecisionAndAddsNoSecondTimerOrListener) {
    watcher->start();
    watcher->start();
    drain();
    EXPECT_EQ(clock.pendingTimers(), 1u);
    EXPECT_EQ(desktop.observerCount(), 1);
    ASSERT_EQ(log.size(), 1u);

    watcher->stop();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // Stopped: sound-server events are ignored.
    desktop.setMicrophone(true);
    drain();
    EXPECT_FALSE(watcher->microphoneInUse());
    desktop.setMicrophone(false);

    // The first decision after the restart equals the one before the stop: no new line.
    watcher->start();
    drain();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(desktop.observerCount(), 1);
    // After a restart each poll reads the microphone afresh, without any event.
    desktop.devices[0].isRunning = true;
    at(2.1);
    EXPECT_TRUE(watcher->microphoneInUse());
    // Settling counts from the poll that noticed the microphone, so the offer needs 3 s more and
    // then another poll.
    at(6.1);
    EXPECT_TRUE(watcher->pending());
}
