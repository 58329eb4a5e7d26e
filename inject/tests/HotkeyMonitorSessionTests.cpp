/*
 * Drives HotkeyMonitor with real key events: XTestKeyboard or xdotool puts keys into the session's
 * X server, XInputKeyListener hears them, and the monitor's callbacks append a word to `reports`.
 * Events arrive with a delay, so the tests wait for a number of reports before they compare the
 * list. Where a report must be absent, a marker tap of the trigger bounds the wait. The X server
 * is shared, so keys and the layout have to be put back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>

#include "inject/tests/LogFileText.h"
#include "inject/HotkeyMonitor.h"
#include "inject/tests/BlockingMainQueue.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/XInputKeyListener.h"
#include "platform/input/testing/KeyRecorder.h"
#include "platform/input/testing/XTestKeyboard.h"
#include "platform/process/ChildProcess.h"

using namespace LorvanInject;
namespace keycode = platform::keycode;

namespace {

// Runs a program of the session (setxkbmap) to its end.
void run(const std::string& program, const std::vector<std::string>& arguments) {
    // The exit callback is empty because the next line blocks until the program ends. Its status
    // is not checked, so a caller has to see the effect for itself, as the German layout test
    // does.
    auto child = platform::ChildProcess::launch(program, arguments, [](int) {});
    child->waitUntilExit();
}

class HotkeyMonitorSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        setenv("XDG_STATE_HOME", scratch_.path().c_str(), 1);
        keyboard = std::make_unique<platform::testing::XTestKeyboard>();
        listener = std::make_shared<platform::XInputKeyListener>();
        monitor = std::make_unique<HotkeyMonitor>(HotkeyTrigger::rightOption, listener, main.queue());
        monitor->onPress = [this](auto) { reports.push_back("press"); };
        monitor->onRelease = [this](auto) { reports.push_back("release"); };
        monitor->onEscape = [this] { reports.push_back("escape"); };
        monitor->onTyping = [this] { reports.push_back("typing"); };
        monitor->start();
    }
    void TearDown() override {
        // A failed test leaves no key down in the shared X server.
        if (keyboard) {
            for (auto code : {keycode::rightAlt, keycode::leftShift}) keyboard->release(code);
        }
        // The callbacks append to `reports`, which is declared after the monitor and so destroyed
        // before it. Ending the monitor here keeps a late release from being written to a vector
        // that is gone.
        monitor.reset();
        unsetenv("XDG_STATE_HOME");
    }
    bool waitFor(std::size_t count) {
        return main.runUntil([&] { return reports.size() >= count; });
    }
    // Taps the trigger as a marker and waits for `total` reports in all. The monitor handles keys in the
    // order they happened, so a report that should not have been made comes before the marker's and
    // shows among the first `total`.
    void settle(std::size_t total) {
        keyboard->tap(keycode::rightAlt);
        ASSERT_TRUE(waitFor(total));
    }
    static std::string logText() { return LorvanInject::testing::logFileText(); }

    platform::testing::ScratchFolder scratch_{"hotkey-session"};
    LorvanInject::testing::BlockingMainQueue main;
    std::unique_ptr<platform::testing::XTestKeyboard> keyboard;
    std::shared_ptr<platform::XInputKeyListener> listener;
    std::unique_ptr<HotkeyMonitor> monitor;
    std::vector<std::string> reports;
};

using Reports = std::vector<std::string>;

TEST_F(HotkeyMonitorSessionTest, TheTriggerIsReportedInOrderAndItsTwinAndRepeatsAreNot) {
    keyboard->tap(keycode::leftAlt);
    keyboard->press(keycode::rightAlt);
    keyboard->press(keycode::rightAlt);  // what the keyboard sends while the key stays down
    keyboard->release(keycode::rightAlt);
    // Two reports from the held key and two from the marker make 4; one for left Alt or for the
    // second press would push the marker's out of the first four.
    settle(4);
    EXPECT_EQ(reports, (Reports{"press", "release", "press", "release"}));
    EXPECT_NE(logText().find("hotkey tap heard modifier key code 56, modifiers down 56"), std::string::npos)
        << logText();
}

TEST_F(HotkeyMonitorSessionTest, KeysTypedThroughXdotoolAreHeard) {
    run("/usr/bin/xdotool", {"keydown", "Alt_R", "keyup", "Alt_R", "key", "Escape"});
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(reports, (Reports{"press", "release", "escape"}));
}

TEST_F(HotkeyMonitorSessionTest, EscapeIsReportedPlainButNotWithShift) {
    keyboard->press(keycode::leftShift);
    keyboard->tap(keycode::escape);
    keyboard->release(keycode::leftShift);
    keyboard->tap(keycode::escape);
    settle(3);
    EXPECT_EQ(reports, (Reports{"escape", "press", "release"}));
}

TEST_F(HotkeyMonitorSessionTest, StopWhileHeldGivesExactlyOneRelease) {
    keyboard->press(keycode::rightAlt);
    ASSERT_TRUE(waitFor(1));
    monitor->stop();
    keyboard->release(keycode::rightAlt);
    main.drain();
    EXPECT_EQ(reports, (Reports{"press", "release"}));
    EXPECT_EQ(listener->connectionNumber(), -1);
}

TEST_F(HotkeyMonitorSessionTest, AltGrTypingOnAGermanLayoutIsReportedAsTyping) {
    run("/usr/bin/setxkbmap", {"de"});
    // X key codes are the kernel's plus 8, so right Alt, 100, is 108 here. The symbol is read
    // while the German layout is in force and checked after the layout is back.
    const KeySym level3 = XkbKeycodeToKeysym(keyboard->display(), keycode::rightAlt + 8, 0, 0);
    keyboard->press(keycode::rightAlt);
    keyboard->tap(16);  // Q: "@" with AltGr on a German keyboard
    keyboard->release(keycode::rightAlt);
    // The result is kept, not asserted, because a failed ASSERT would leave the test before the
    // layout is set back to `us` for the tests that follow.
    const bool heard = waitFor(3);
    run("/usr/bin/setxkbmap", {"us"});
    EXPECT_EQ(level3, XK_ISO_Level3_Shift) << "the German layout was not in force";
    ASSERT_TRUE(heard);
    EXPECT_EQ(reports, (Reports{"press", "typing", "release"}));
}

TEST_F(HotkeyMonitorSessionTest, AClosedConnectionIsRearmedAndTheKeyHeardAgain) {
    keyboard->press(keycode::rightAlt);
    ASSERT_TRUE(waitFor(1));
    // Shutting the socket down, without closing it, breaks the connection under the listener while
    // the descriptor stays its own.
    const int before = listener->connectionNumber();
    ::shutdown(before, SHUT_RDWR);
    // The held key ends as a release when the listener is lost.
    ASSERT_TRUE(waitFor(2));
    ASSERT_TRUE(main.runUntil([&] { return logText().find("; re-armed") != std::string::npos; })) << logText();
    EXPECT_TRUE(monitor->isArmed());
    // The lost hold has already been released, so this key-up adds no report and the marker brings
    // the total to 4.
    keyboard->release(keycode::rightAlt);
    settle(4);
    EXPECT_EQ(reports, (Reports{"press", "release", "press", "release"}));
}

}  // namespace
