/*
 * Exercises timers on a virtual clock, where deadlines are reached by calling advance and no real
 * time passes. The last test uses the system timer service instead and has to wait for a callback
 * in real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/VirtualClock.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

TEST(VirtualClock, TimersFireInDeadlineOrderWhenTimeAdvances) {
    VirtualClock clock;
    std::vector<int> fired;
    clock.timers().schedule(2s, [&] { fired.push_back(2); });
    clock.timers().schedule(1s, [&] { fired.push_back(1); });
    auto cancelled = clock.timers().schedule(1500ms, [&] { fired.push_back(99); });
    cancelled.cancel();
    // The two steps add up to 1999 ms, one short of the second deadline. The final 1 ms lands
    // exactly on 2 s, which shows that a timer fires when its deadline equals the current time.
    clock.advance(999ms);
    EXPECT_TRUE(fired.empty());
    clock.advance(1s);
    EXPECT_EQ(fired, (std::vector<int>{1}));
    clock.advance(1ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_EQ(clock.monotonic().now(), 2000ms);
}

TEST(VirtualClock, RepeatingTimerRearmsUntilCancelled) {
    VirtualClock clock;
    int ticks = 0;
    auto handle = clock.timers().scheduleRepeating(1s, [&] { ++ticks; });
    // One advance passes the deadlines at 1, 2 and 3 s, so the timer must rearm within the call.
    clock.advance(3500ms);
    EXPECT_EQ(ticks, 3);
    handle.cancel();
    clock.advance(10s);
    EXPECT_EQ(ticks, 3);
}

TEST(VirtualClock, AbsoluteAndMonotonicAreSeparate) {
    VirtualClock clock;
    auto t0 = clock.absolute().now();
    clock.setAbsolute(t0 + 24h);  // the wall clock jumps; monotonic time does not
    EXPECT_EQ(clock.monotonic().now(), 0ns);
    clock.advance(1s);
    EXPECT_EQ(clock.absolute().now(), t0 + 24h + 1s);
}

TEST(SystemTimerService, FiresOnceAndCancels) {
    std::atomic<int> fired{0};
    TimerService::system().schedule(1ms, [&] { fired++; });
    auto never = TimerService::system().schedule(1h, [&] { fired += 100; });
    never.cancel();
    // Polling ends as soon as the callback has run, and the loop bound keeps a lost timer from
    // hanging the test.
    for (int i = 0; i < 2000 && fired == 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(fired, 1);
}

}  // namespace
