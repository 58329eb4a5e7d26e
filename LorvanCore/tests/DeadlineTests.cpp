/*
 * Checks the ways withTimeout can end: with the operation's value, its own exception,
 * TimedOutError at the deadline, or CancellationError when the caller's token is stopped. Timers
 * run on a VirtualClock that the tests advance by hand, while the slow operations are held in
 * place by latches and report back through promises. A test that moves the clock first waits until
 * the timer is pending, so that the deadline is counted from the time before the move.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "LorvanCore/Services/Deadline.h"
#include "platform/foundation/VirtualClock.h"

using namespace LorvanCore;
using namespace std::chrono_literals;

namespace {

// The fraction is cut off toward zero, so 2.9 reads 2, -1.5 reads -1 and -0.5 reads 0 without a
// minus sign.
TEST(TimedOutError, DescriptionTruncatesSeconds) {
    EXPECT_STREQ(TimedOutError(120, "Transcription").what(), "Transcription did not finish within 120s.");
    EXPECT_STREQ(TimedOutError(2.9, "X").what(), "X did not finish within 2s.");
    EXPECT_STREQ(TimedOutError(-0.5, "X").what(), "X did not finish within 0s.");
    EXPECT_STREQ(TimedOutError(-1.5, "X").what(), "X did not finish within -1s.");
}

TEST(WithTimeout, ReturnsTheValueAndDisarmsTheTimer) {
    platform::VirtualClock clock;
    int v = withTimeout<int>(
        5, "op", [](std::stop_token) { return 7; }, {}, clock.timers());
    EXPECT_EQ(v, 7);
    // The clock was never advanced, so the timer is gone because withTimeout removed it, not
    // because it fired.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(WithTimeout, RethrowsTheOperationsOwnError) {
    platform::VirtualClock clock;
    // Catching a type local to this test shows that the exception arrives with its own type and
    // text, not wrapped in another.
    struct Mine : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    try {
        withTimeout<void>(
            5, "op", [](std::stop_token) { throw Mine("own"); }, {}, clock.timers());
        FAIL();
    } catch (const Mine& e) {
        EXPECT_STREQ(e.what(), "own");
    }
}

// Generous real-time bounds: they only keep a broken build from hanging, they measure nothing.
constexpr auto kPatience = std::chrono::seconds(120);

TEST(WithTimeout, DeadlineWinsOverASlowOperationThatIgnoresCancellation) {
    platform::VirtualClock clock;
    std::latch started(1);
    std::latch release(1);
    std::atomic<bool> operationEnded{false};
    // The promise is shared because the operation outlives the call. It is fulfilled as the
    // operation's last step before returning, and the test waits for it at the end, as the latches
    // and operationEnded are captured by reference.
    auto sawStop = std::make_shared<std::promise<bool>>();
    auto operationDone = sawStop->get_future();
    auto caller = std::async(std::launch::async, [&] {
        return withTimeout<int>(
            2.9, "Meeting title",
            [&, sawStop](std::stop_token token) {
                started.count_down();
                release.wait();
                operationEnded = true;
                sawStop->set_value(token.stop_requested());
                return 1;
            },
            {}, clock.timers());
    });
    ASSERT_TRUE(clock.waitForPendingTimers(1, kPatience));
    // A deadline reached before the operation's thread starts skips the operation altogether.
    started.wait();
    // At 2899 ms the deadline of 2900 ms has not come, and the short real wait gives a wrong early
    // return the chance to show. One more millisecond reaches it exactly.
    clock.advance(2899ms);
    EXPECT_EQ(caller.wait_for(20ms), std::future_status::timeout);
    clock.advance(1ms);
    try {
        caller.get();
        FAIL() << "expected a time-out";
    } catch (const TimedOutError& e) {
        EXPECT_STREQ(e.what(), "Meeting title did not finish within 2s.");
        EXPECT_DOUBLE_EQ(e.seconds(), 2.9);
    }
    EXPECT_FALSE(operationEnded);  // the caller did not wait for the loser
    // From here the operation can go on; it then reports whether the time-out had set its stop
    // token.
    release.count_down();
    ASSERT_EQ(operationDone.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(operationDone.get());
}

TEST(WithTimeout, NegativeSecondsWaitZeroButKeepTheirValue) {
    platform::VirtualClock clock;
    // Shared with the operation: it is still inside wait() when this test has returned.
    auto never = std::make_shared<std::latch>(1);
    auto caller = std::async(std::launch::async, [&] {
        return withTimeout<int>(
            -0.5, "L",
            [never](std::stop_token) {
                never->wait();
                return 0;
            },
            {}, clock.timers());
    });
    ASSERT_TRUE(clock.waitForPendingTimers(1, kPatience));
    // A wait of -0.5 s is treated as zero, so running the due timers without moving time is
    // enough.
    clock.advance(0ns);
    try {
        caller.get();
        FAIL();
    } catch (const TimedOutError& e) {
        EXPECT_EQ(e.seconds(), -0.5);
        EXPECT_STREQ(e.what(), "L did not finish within 0s.");
    }
    never->count_down();
}

TEST(WithTimeout, CallerAlreadyCancelledNeverRunsTheOperation) {
    platform::VirtualClock clock;
    std::stop_source caller;
    caller.request_stop();
    std::atomic<bool> ran{false};
    // The operation is handed to a worker, which releases it once it has run or skipped it: waiting
    // for that release makes "never ran" a settled fact rather than a guess after a pause.
    std::promise<void> released;
    // A shared_ptr runs its deleter even for a null pointer. Moving held into the operation leaves
    // no owner in the test, so the deleter fires when the last copy of the operation is destroyed.
    std::shared_ptr<void> held(nullptr, [&released](void*) { released.set_value(); });
    EXPECT_THROW(withTimeout<int>(
                     5, "op",
                     [&ran, held = std::move(held)](std::stop_token) {
                         ran = true;
                         return 1;
                     },
                     caller.get_token(), clock.timers()),
                 platform::CancellationError);
    ASSERT_EQ(released.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(WithTimeout, CallerCancelledWhileWaitingResumesAtOnceAndStopsTheOperation) {
    platform::VirtualClock clock;
    std::stop_source caller;
    auto stopSeen = std::make_shared<std::promise<void>>();
    auto stopped = stopSeen->get_future();
    std::latch started(1);
    auto waiting = std::async(std::launch::async, [&] {
        return withTimeout<int>(
            60, "op",
            [&, stopSeen](std::stop_token token) {
                started.count_down();
                while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
                stopSeen->set_value();
                return 1;
            },
            caller.get_token(), clock.timers());
    });
    // A stop sent before the operation has started could skip it, and then its loop would never
    // see the token. The 60 s deadline cannot interfere, as the clock stands still.
    started.wait();
    caller.request_stop();
    EXPECT_THROW(waiting.get(), platform::CancellationError);
    EXPECT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
