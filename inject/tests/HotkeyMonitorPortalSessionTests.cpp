/*
 * Puts HotkeyMonitor in front of a desktop portal that refuses or stalls, with a main loop that
 * runs in real time. Each test starts a RecordingPortal first, then builds the monitor with the
 * desktop's shortcuts as its source and a fake keyboard as the fallback. The first test reads the
 * portal's recorded calls to count how often it was asked; the second measures the time between
 * loop turns. Both need the variable that marks a test session and are skipped without it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "inject/HotkeyMonitor.h"
#include "inject/tests/BlockingMainQueue.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/GlobalShortcutsPortal.h"
#include "platform/input/RemoteDesktopPortal.h"
#include "platform/input/testing/FakeKeyListener.h"
#include "platform/input/testing/RecordingPortal.h"

using namespace LorvanInject;
using platform::testing::RecordingPortal;
using Clock = std::chrono::steady_clock;

namespace {

class HotkeyMonitorPortalTest : public ::testing::Test {
protected:
    // The skip returns from SetUp at once, so the state folder is redirected only for a test that
    // will run.
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }
    std::shared_ptr<platform::GlobalShortcutsKeyListener> desktopShortcuts() {
        return std::make_shared<platform::GlobalShortcutsKeyListener>(
            platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts"));
    }

    platform::testing::ScratchFolder folder{"hotkey-portal"};
    LorvanInject::testing::BlockingMainQueue main;
    std::shared_ptr<platform::testing::FakeKeyListener> keyboard = std::make_shared<platform::testing::FakeKeyListener>();
};

// A desktop that refuses the shortcut answers at once: asking again at once would ask it again and again.
TEST_F(HotkeyMonitorPortalTest, ARefusingDesktopIsAskedOnceAndTheKeyboardListens) {
    RecordingPortal portal(folder.path() / "calls.jsonl", {"--refuse"});
    ASSERT_TRUE(portal.ready());
    HotkeyMonitor monitor(HotkeyTrigger::rightOption, desktopShortcuts(), main.queue(),
                          platform::TimerService::system(), platform::MonotonicClock::system(), keyboard);
    std::vector<std::string> told;
    monitor.onDesktopEnded = [&](const std::string& reason) { told.push_back(reason); };
    monitor.start();
    // The loop runs the full 3 s instead of stopping at the first refusal, because a second
    // request would only show up later. The 4 s limit is the larger, so the condition ends the
    // wait, not the time-out.
    const auto until = Clock::now() + std::chrono::seconds(3);
    main.runUntil([&] { return Clock::now() >= until; }, std::chrono::seconds(4));
    const auto requests = portal.calls("GlobalShortcuts.CreateSession").size() + portal.calls("ListShortcuts").size() +
                          portal.calls("BindShortcuts").size();
    std::printf("requests to a refusing portal in 3 s: %zu (%zu of them BindShortcuts)\n", requests,
                portal.calls("BindShortcuts").size());
    EXPECT_EQ(portal.calls("BindShortcuts").size(), 1u);
    EXPECT_EQ(portal.calls("GlobalShortcuts.CreateSession").size(), 1u);
    EXPECT_EQ(told, std::vector<std::string>{"the desktop refused the push-to-talk shortcut"});
    EXPECT_TRUE(keyboard->listening) << "the keyboard listener takes over";
    EXPECT_TRUE(monitor.isArmed());
}

// Everything the main thread asks of the key and paste roads returns while the portal holds its answers
// for 10 s: arming, stopping and arming again, whether the keyboard can be watched, whether the desktop's
// remote desktop is there. A tick every 20 ms measures the longest wait between two.
TEST_F(HotkeyMonitorPortalTest, TheMainLoopKeepsTickingWhileThePortalStalls) {
    RecordingPortal portal(folder.path() / "calls.jsonl", {"--stall", "10"});
    ASSERT_TRUE(portal.ready());
    HotkeyMonitor monitor(HotkeyTrigger::rightOption, desktopShortcuts(), main.queue(),
                          platform::TimerService::system(), platform::MonotonicClock::system(), keyboard);
    platform::RemoteDesktopKeystroke road({});
    const auto begin = Clock::now();
    auto last = begin;
    Clock::duration longest{};
    // 11 s outlasts the 10 s stall, so the moment when the held answers are let go is measured
    // too.
    for (int tick = 0; Clock::now() - begin < std::chrono::seconds(11); ++tick) {
        // Fifty ticks of 20 ms make a round of about 1 s: armed on tick 1, stopped on tick 30,
        // asked for its key while stopped on tick 40. The calls sit on separate ticks, so a long
        // gap belongs to one of them.
        switch (tick % 50) {
            case 1:
                monitor.start();
                break;
            case 10:
                (void)road.isAvailable();
                break;
            case 20:
                (void)HotkeyMonitor::hasAccessibilityPermission();
                break;
            case 30:
                monitor.stop();
                break;
            case 40:
                (void)monitor.keyInForce();
                break;
            default:
                break;
        }
        main.runUntil([] { return false; }, std::chrono::milliseconds(20));
        const auto now = Clock::now();
        // The span since the last reading covers the call in the switch as well as the loop, so a
        // call that blocks shows up here.
        longest = std::max(longest, now - last);
        last = now;
    }
    monitor.stop();
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    std::printf("longest main-loop gap while the portal stalls 10 s: %lld ms\n", static_cast<long long>(gap));
    // One call that waited for the portal would take its 5 s time-out or the 10 s stall.
    EXPECT_LT(gap, 2000);
}

}  // namespace
