/*
 * Tests HotkeyMonitor without a keyboard, a desktop or real waiting. A FakeKeyListener plays the
 * key source, ManualMainQueue holds the monitor's jobs until drain() runs them, and a VirtualClock
 * moves the retry timers. So a test decides what happens between a key being heard and its being
 * reported, which is where stops, re-arms and lost listeners matter. The callbacks append words to
 * `reports`, and the log text shows what has no callback. The fallback tests put a second fake in
 * front as the desktop's shortcuts and reuse the first as the keyboard behind it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>

#include "inject/tests/LogFileText.h"
#include "inject/HotkeyMonitor.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/testing/FakeKeyListener.h"

using namespace LorvanInject;
using namespace std::chrono_literals;
namespace keycode = platform::keycode;
using platform::KeyListenerError;

namespace {

TEST(HotkeyTriggerTest, TableOfKeys) {
    struct Row {
        HotkeyTrigger trigger;
        const char* raw;
        const char* name;
        const char* symbol;
        std::uint32_t code;
    };
    const Row rows[] = {
        {HotkeyTrigger::rightOption, "rightOption", "Right Alt", "Alt", keycode::rightAlt},
        {HotkeyTrigger::rightCommand, "rightCommand", "Right Super", "Super", keycode::rightMeta},
        {HotkeyTrigger::rightControl, "rightControl", "Right Ctrl", "Ctrl", keycode::rightControl},
        {HotkeyTrigger::fn, "fn", "Fn", "Fn", keycode::fn},
    };
    // A trigger added without a row fails here, before the loop indexes both lists with the same
    // `i`; the rows therefore have to keep the order of allCases.
    ASSERT_EQ(std::size(rows), HotkeyTriggers::allCases.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(HotkeyTriggers::allCases[i], row.trigger);
        EXPECT_EQ(HotkeyTriggers::rawValue(row.trigger), row.raw);
        EXPECT_EQ(HotkeyTriggers::fromRawValue(row.raw), row.trigger);
        EXPECT_EQ(HotkeyTriggers::displayName(row.trigger), row.name);
        EXPECT_EQ(HotkeyTriggers::symbol(row.trigger), row.symbol);
        EXPECT_EQ(HotkeyTriggers::keyCode(row.trigger), row.code);
    }
    // Names are matched whole and by case: `RightOption` differs from `rightOption` only in its
    // first letter and is still unknown.
    for (const char* unknown : {"leftOption", "", "RightOption", "rightAlt"}) {
        EXPECT_EQ(HotkeyTriggers::fromRawValue(unknown), std::nullopt) << unknown;
    }
}

// The owner's main thread: jobs wait until the test runs them.
struct ManualMainQueue {
    std::deque<std::function<void()>> jobs;
    // The returned function keeps a pointer to this queue, so the queue has to outlive the monitor
    // that holds it; the fixture sees to that by declaring `main` before `monitor`.
    HotkeyMonitor::MainQueue queue() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void drain() {
        while (!jobs.empty()) {
            // The job leaves the queue before it runs, because it may add jobs of its own or
            // destroy the monitor. Jobs added meanwhile are run by the same drain.
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
};

// Builds the monitor but leaves it stopped, so a test can set a failure, a trigger or a callback
// before start().
class HotkeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", scratch_.path().c_str(), 1);
        listener = std::make_shared<platform::testing::FakeKeyListener>();
        monitor = std::make_unique<HotkeyMonitor>(HotkeyTrigger::rightOption, listener, main.queue(), clock.timers());
        monitor->onPress = [this](auto) { reports.push_back("press"); };
        monitor->onRelease = [this](auto) { reports.push_back("release"); };
        monitor->onEscape = [this] { reports.push_back("escape"); };
        monitor->onTyping = [this] { reports.push_back("typing"); };
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    // Keys typed one after another, then the main thread catches up.
    void type(std::initializer_list<std::pair<bool, std::uint32_t>> keys) {
        for (auto [down, code] : keys) down ? listener->press(code) : listener->release(code);
        main.drain();
    }
    static std::string logText() { return LorvanInject::testing::logFileText(); }
    // Counts occurrences in the whole log since the test began, so an expected count includes
    // lines from earlier steps.
    int logCount(const std::string& needle) {
        const auto text = logText();
        int n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    platform::testing::ScratchFolder scratch_{"hotkey"};
    platform::VirtualClock clock;
    ManualMainQueue main;
    std::shared_ptr<platform::testing::FakeKeyListener> listener;
    std::unique_ptr<HotkeyMonitor> monitor;
    std::vector<std::string> reports;
};

constexpr bool down = true;
constexpr bool up = false;

TEST_F(HotkeyMonitorTest, PressAndReleaseAlternateAndArriveThroughTheMainQueue) {
    monitor->start();
    listener->press(keycode::rightAlt);
    EXPECT_TRUE(reports.empty()) << "nothing is reported on the listener's thread";
    main.drain();
    // The first press is already reported, so the second key-down without a key-up adds nothing.
    // Then up gives `release`, the second up nothing, and the last down `press`; the flagged
    // repeat after it is silent too.
    type({{down, keycode::rightAlt}, {up, keycode::rightAlt}, {up, keycode::rightAlt}, {down, keycode::rightAlt}});
    listener->press(keycode::rightAlt, /*isRepeat=*/true);
    main.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "release", "press"}));
    EXPECT_TRUE(monitor->isHeld());
    EXPECT_NE(logText().find("hotkey tap enabled, trigger key code 100 through fake keyboard"), std::string::npos);
}

// The trigger going down is told at once on the listener's thread, ahead of a main thread that has not
// run yet; a press the monitor then drops (stopped before the main thread got to it) is told as dropped.
TEST_F(HotkeyMonitorTest, TheTriggerGoingDownIsToldOnTheListenersThreadAheadOfTheMainQueue) {
    int heard = 0, dropped = 0;
    monitor->onTriggerDown = [&] { ++heard; };
    monitor->onTriggerDownDropped = [&] { ++dropped; };
    monitor->start();
    listener->press(keycode::leftAlt);
    listener->press(keycode::rightAlt);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(reports.empty());
    listener->press(keycode::rightAlt, /*isRepeat=*/true);
    listener->release(keycode::rightAlt);
    EXPECT_EQ(heard, 1) << "a repeat or a release is not the key going down";
    main.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "release"}));
    EXPECT_EQ(dropped, 0);

    // This press is told early, but the stop comes before the drain. It ends as one drop: `heard`
    // is 2, `dropped` is 1, and `reports` still holds only the first press and release.
    listener->press(keycode::rightAlt);
    EXPECT_EQ(heard, 2);
    monitor->stop();
    main.drain();
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "release"}));
}

TEST_F(HotkeyMonitorTest, LeftTwinIsIgnoredButLoggedAndDoesNotKeepTheTriggerDown) {
    monitor->start();
    type({{down, keycode::leftAlt}, {up, keycode::leftAlt}});
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(logCount("hotkey tap heard modifier key code 56, modifiers down 56"), 1) << logText();
    // Right Alt released while the left one stays down still ends the hold.
    type({{down, keycode::leftAlt}, {down, keycode::rightAlt}, {up, keycode::rightAlt}});
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "release"}));
    EXPECT_EQ(logCount("hotkey tap heard modifier key code 100 (the trigger)"), 1) << logText();
}

TEST_F(HotkeyMonitorTest, EscapeIsReportedOnlyWhenPlain) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> held;
        bool reported;
    };
    const Case cases[] = {
        {"plain", {}, true},
        {"with Caps Lock", {keycode::capsLock}, true},
        // Right Alt is an Alt key like any other here: held, it makes Escape a shortcut.
        {"with the trigger held", {keycode::rightAlt}, false},
        {"with Shift", {keycode::leftShift}, false},
        {"with right Shift", {keycode::rightShift}, false},
        {"with Control", {keycode::leftControl}, false},
        {"with Alt", {keycode::leftAlt}, false},
        {"with Super", {keycode::rightMeta}, false},
    };
    monitor->start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        // Held keys go down before Escape and come up after it, all before the next case, so no
        // modifier leaks from one row to another.
        for (auto code : c.held) listener->press(code);
        type({{down, keycode::escape}, {up, keycode::escape}});
        for (auto code : c.held) listener->release(code);
        main.drain();
        // Only `escape` is looked for, because the row with the trigger held also reports a press
        // and a release.
        const bool escaped = std::find(reports.begin(), reports.end(), "escape") != reports.end();
        EXPECT_EQ(escaped, c.reported);
        EXPECT_EQ(std::count(reports.begin(), reports.end(), "typing"), 0);
    }
    reports.clear();
    listener->press(keycode::escape);
    listener->press(keycode::escape, /*isRepeat=*/true);
    listener->press(keycode::escape);
    main.drain();
    EXPECT_EQ(reports, std::vector<std::string>{"escape"}) << "a repeated Escape is one Escape";
}

TEST_F(HotkeyMonitorTest, AnotherKeyWithTheTriggerHeldIsTypingOncePerHold) {
    monitor->start();
    constexpr std::uint32_t q = 16;
    constexpr std::uint32_t e = 18;
    type({{down, keycode::rightAlt}, {down, q}, {up, q}, {down, e}, {up, e}, {up, keycode::rightAlt}});
    type({{down, q}, {up, q}});
    // Shift counts as another key too, although it is a modifier. With q and e sharing the first
    // hold and the lone q outside any, that makes two `typing` reports in all.
    type({{down, keycode::rightAlt}, {down, keycode::leftShift}, {up, keycode::rightAlt}});
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "typing", "release", "press", "typing", "release"}));
    EXPECT_EQ(logCount("pressed while the trigger is held; typing, not dictation"), 2);
}

TEST_F(HotkeyMonitorTest, StopWhileHeldGivesExactlyOneRelease) {
    monitor->start();
    type({{down, keycode::rightAlt}});
    monitor->stop();
    monitor->stop();
    main.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "release"}));
    EXPECT_FALSE(monitor->isArmed());
    EXPECT_FALSE(listener->listening);
    // The key's own release after the stop is not heard.
    listener->release(keycode::rightAlt);
    main.drain();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(HotkeyMonitorTest, KeysHandedOverBeforeAStopAreDropped) {
    monitor->start();
    listener->press(keycode::rightAlt);
    monitor->stop();
    // Being armed when the drain comes is not enough: the press was heard under the earlier
    // arming, so reporting it now would begin a hold the new arming has never seen.
    monitor->start();
    main.drain();
    EXPECT_TRUE(reports.empty());
}

TEST_F(HotkeyMonitorTest, StartingTwiceArmsOnce) {
    monitor->start();
    monitor->start();
    EXPECT_EQ(listener->starts, 1);
    EXPECT_EQ(logCount("hotkey tap enabled"), 1);
}

TEST_F(HotkeyMonitorTest, ListenerFailuresBecomeTheMonitorsErrors) {
    struct Case {
        KeyListenerError::Kind failure;
        HotkeyMonitor::HotkeyError::Kind expected;
        const char* textStart;
    };
    const Case cases[] = {
        {KeyListenerError::Kind::unavailable, HotkeyMonitor::HotkeyError::Kind::accessibilityDenied,
         "Push-to-talk cannot hear the keyboard: scripted failure. It listens through "},
        {KeyListenerError::Kind::failed, HotkeyMonitor::HotkeyError::Kind::tapCreationFailed,
         "Could not start listening to the keyboard."},
    };
    for (const auto& c : cases) {
        // One monitor serves both rows, which works because a failed start() leaves it stopped and
        // free to try again.
        listener->startFailure = c.failure;
        try {
            monitor->start();
            ADD_FAILURE() << "start() did not throw";
        } catch (const HotkeyMonitor::HotkeyError& error) {
            EXPECT_EQ(error.kind(), c.expected);
            EXPECT_EQ(std::string(error.what()).rfind(c.textStart, 0), 0u) << error.what();
        }
        EXPECT_FALSE(monitor->isArmed());
    }
}

TEST_F(HotkeyMonitorTest, SetTriggerRearmsOnlyAnArmedMonitor) {
    monitor->setTrigger(HotkeyTrigger::rightControl);
    EXPECT_EQ(monitor->trigger(), HotkeyTrigger::rightControl);
    EXPECT_EQ(listener->starts, 0);

    monitor->start();
    type({{down, keycode::leftAlt}, {up, keycode::leftAlt}, {down, keycode::rightControl}});
    // Right Ctrl is down at this moment. The re-arm has to end that hold under the old trigger, or
    // its release would never come once right Super is the key listened for.
    monitor->setTrigger(HotkeyTrigger::rightCommand);
    main.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "release"}));
    EXPECT_TRUE(monitor->isArmed());
    EXPECT_EQ(listener->starts, 2);
    EXPECT_EQ(logCount("hotkey tap enabled, trigger key code 126"), 1);
    // The modifiers already logged are logged again after re-arming.
    type({{down, keycode::leftAlt}, {up, keycode::leftAlt}, {down, keycode::rightMeta}});
    EXPECT_EQ(logCount("hotkey tap heard modifier key code 56,"), 2);
    EXPECT_EQ(reports.back(), "press");

    // setTrigger() shows this failure through isArmed() and not by throwing, unlike start().
    listener->startFailure = KeyListenerError::Kind::failed;
    monitor->setTrigger(HotkeyTrigger::rightOption);
    EXPECT_FALSE(monitor->isArmed()) << "a failed re-arm leaves the monitor stopped";
}

TEST_F(HotkeyMonitorTest, AtMostSixModifierCodesAreLoggedPerArming) {
    monitor->start();
    // Eight modifiers go by and six are logged. Right Super, code 126, is the seventh, so its
    // absence shows that the first six are the ones kept.
    for (auto code : {keycode::leftShift, keycode::rightShift, keycode::leftControl, keycode::rightControl,
                      keycode::leftAlt, keycode::leftMeta, keycode::rightMeta, keycode::capsLock}) {
        type({{down, code}, {up, code}});
    }
    EXPECT_EQ(logCount("hotkey tap heard modifier key code"), 6);
    EXPECT_EQ(logCount("key code 126"), 0);
}

TEST_F(HotkeyMonitorTest, ALostListenerReleasesTheKeyAndIsRearmed) {
    monitor->start();
    type({{down, keycode::rightAlt}});
    // The key is down when the source is lost, and no key-up can arrive from a lost source, so the
    // monitor makes the release itself.
    listener->lose("the X connection was closed");
    main.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "release"}));
    EXPECT_TRUE(listener->listening);
    EXPECT_EQ(listener->starts, 2);
    EXPECT_EQ(logCount("hotkey tap lost (the X connection was closed); re-armed"), 1);
    // The real key-up reaches the new arming with no hold to end, and the key-down after it starts
    // a fresh one.
    type({{up, keycode::rightAlt}, {down, keycode::rightAlt}});
    EXPECT_EQ(reports.back(), "press");
}

TEST_F(HotkeyMonitorTest, ALostListenerThatCannotRestartIsRetriedUntilItCan) {
    monitor->start();
    listener->startFailure = KeyListenerError::Kind::unavailable;
    listener->lose("the X connection was closed");
    main.drain();
    EXPECT_FALSE(listener->listening);
    EXPECT_TRUE(monitor->isArmed()) << "the owner still counts on the key";
    EXPECT_EQ(logCount("re-arming FAILED, retrying"), 1);

    clock.advance(HotkeyMonitor::rearmRetry);
    main.drain();
    // Attempts are counted even when they fail: 1 for start(), 2 for the re-arm at the loss, 3 for
    // the first retry. The failure is lifted only after this, so the second retry is the one that
    // succeeds.
    EXPECT_EQ(listener->starts, 3);
    listener->startFailure.reset();
    clock.advance(HotkeyMonitor::rearmRetry);
    main.drain();
    EXPECT_TRUE(listener->listening);
    EXPECT_EQ(logCount("hotkey tap re-armed"), 1);
    type({{down, keycode::rightAlt}});
    EXPECT_EQ(reports, std::vector<std::string>{"press"});
}

TEST_F(HotkeyMonitorTest, StopEndsTheRetries) {
    monitor->start();
    listener->startFailure = KeyListenerError::Kind::unavailable;
    listener->lose("gone");
    main.drain();
    monitor->stop();
    listener->startFailure.reset();
    // Ten retry periods pass with the listener able to start again, so a retry that survived the
    // stop would show. The empty timer list says it was cancelled, not merely ignored.
    clock.advance(10 * HotkeyMonitor::rearmRetry);
    main.drain();
    EXPECT_FALSE(listener->listening);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// A key the source never reports is not armed: listening for it would hear nothing, and the user is told
// which key and why, in the log and in the error that the window shows.
TEST_F(HotkeyMonitorTest, AKeyTheSourceCannotReportIsNotArmedAndSaysWhy) {
    EXPECT_EQ(monitor->unheardReason(HotkeyTrigger::fn), "fake keyboard never reports it");
    EXPECT_EQ(monitor->unheardReason(HotkeyTrigger::rightOption), "");
    monitor->setTrigger(HotkeyTrigger::fn);
    try {
        monitor->start();
        ADD_FAILURE() << "start() did not throw";
    } catch (const HotkeyMonitor::HotkeyError& error) {
        EXPECT_EQ(error.kind(), HotkeyMonitor::HotkeyError::Kind::triggerUnheard);
        EXPECT_EQ(std::string(error.what()),
                  "Fn cannot be heard here: fake keyboard never reports it. Choose another push-to-talk key under "
                  "Settings \u2192 Dictation.");
    }
    EXPECT_FALSE(monitor->isArmed());
    // The key is checked before the listener is started, so there is nothing to undo when start()
    // throws.
    EXPECT_EQ(listener->starts, 0);
    EXPECT_EQ(logCount("hotkey: the Fn key (code 464) is never reported through fake keyboard"), 1) << logText();
    EXPECT_EQ(logCount("hotkey tap enabled"), 0);

    // A key it hears arms again; moving an armed monitor onto the unheard key leaves it stopped.
    monitor->setTrigger(HotkeyTrigger::rightControl);
    monitor->start();
    EXPECT_TRUE(monitor->isArmed());
    // Here nothing is thrown: the old key is given up, and isArmed() is the caller's sign that no
    // key is in force.
    monitor->setTrigger(HotkeyTrigger::fn);
    EXPECT_FALSE(monitor->isArmed());
    EXPECT_FALSE(listener->listening);
}

TEST_F(HotkeyMonitorTest, CallbacksMayDestroyTheMonitor) {
    // The monitor is destroyed inside its own callback while the release is still in the queue.
    // The drain runs on after that, so neither the rest of the press job nor the release job may
    // touch the monitor.
    monitor->onPress = [this](auto) { monitor.reset(); };
    monitor->start();
    type({{down, keycode::rightAlt}, {up, keycode::rightAlt}});
    EXPECT_EQ(monitor, nullptr);
    EXPECT_FALSE(listener->listening);
}

}  // namespace

// The desktop's shortcuts in front, a keyboard listener behind them.
class HotkeyMonitorFallbackTest : public HotkeyMonitorTest {
protected:
    void SetUp() override {
        HotkeyMonitorTest::SetUp();
        desktop = std::make_shared<platform::testing::FakeKeyListener>();
        desktop->choosesKey = true;
        desktop->name = "the desktop's shortcuts";
        desktop->kind = platform::KeySource::globalShortcuts;
        // The base's listener becomes the fallback, so type() plays the keyboard behind the
        // desktop. It keeps its name, which is why the log speaks of `fake keyboard`.
        fallback = listener;
        fallback->kind = platform::KeySource::xInput;
        monitor = std::make_unique<HotkeyMonitor>(HotkeyTrigger::rightOption, desktop, main.queue(), clock.timers(),
                                                  platform::MonotonicClock::system(), fallback);
        // The new monitor has none of the callbacks set by the base. Escape and typing are left
        // unset here, so a test that wants them sets its own.
        monitor->onPress = [this](auto) { reports.push_back("press"); };
        monitor->onRelease = [this](auto) { reports.push_back("release"); };
        monitor->onKeyChanged = [this] { reports.push_back("key changed"); };
        monitor->onDesktopEnded = [this](const std::string& reason) { reports.push_back("ended: " + reason); };
    }
    std::shared_ptr<platform::testing::FakeKeyListener> desktop;
    std::shared_ptr<platform::testing::FakeKeyListener> fallback;
};

// While the desktop chooses the key, the monitor names what it bound and the picker may offer no key of its
// own; the desktop's shortcut comes as the trigger's key.
TEST_F(HotkeyMonitorFallbackTest, TheDesktopsKeyIsTheKeyInForce) {
    monitor->start();
    EXPECT_TRUE(desktop->listening);
    EXPECT_FALSE(fallback->listening);
    auto key = monitor->keyInForce();
    // Listening has begun but the desktop has not named a key: `asking` is true and the name is
    // empty until rebind() supplies one.
    EXPECT_TRUE(key.desktopChooses);
    EXPECT_TRUE(key.asking);
    EXPECT_EQ(key.name, "");
    EXPECT_EQ(key.source, platform::KeySource::globalShortcuts);
    for (auto trigger : HotkeyTriggers::allCases) EXPECT_FALSE(monitor->hears(trigger));
    EXPECT_EQ(logCount("is never reported"), 0) << "the desktop's key is not a key the source must report";

    desktop->rebind("Meta+Space");
    main.drain();
    key = monitor->keyInForce();
    EXPECT_FALSE(key.asking);
    EXPECT_EQ(key.name, "Meta+Space");
    desktop->press(keycode::rightAlt);
    desktop->release(keycode::rightAlt);
    main.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"key changed", "press", "release"}));

    EXPECT_TRUE(monitor->canAskDesktop());
    monitor->askDesktop();
    EXPECT_EQ(desktop->asked, 1) << "the desktop shows where to choose the key";
    // Still 1: asking while the shortcut is in force goes to the running listener and does not
    // restart it.
    EXPECT_EQ(desktop->starts, 1);
}

// A desktop that refuses or closes its shortcut is not asked again by itself: the fallback listens at once,
// the user is told once, and the desktop is asked again only when the user asks for it.
TEST_F(HotkeyMonitorFallbackTest, AnEndedShortcutFallsBackOnceUntilTheUserAsksAgain) {
    monitor->start();
    desktop->rebind("Pause");
    desktop->press(keycode::rightAlt);
    main.drain();
    // The trigger is down at this point. The reason and the change of key are reported first and
    // the release last, since the release waits its turn in the queue; a receiver must accept
    // `release` after the key in force has changed.
    desktop->end("the desktop refused the push-to-talk shortcut");
    main.drain();
    // The held key's release is queued, as a stop's is.
    EXPECT_EQ(reports, (std::vector<std::string>{"key changed", "press",
                                                 "ended: the desktop refused the push-to-talk shortcut",
                                                 "key changed", "release"}));
    EXPECT_TRUE(fallback->listening);
    EXPECT_TRUE(monitor->isArmed());
    auto key = monitor->keyInForce();
    EXPECT_FALSE(key.desktopChooses);
    EXPECT_EQ(key.name, "Right Alt");
    EXPECT_EQ(key.source, platform::KeySource::xInput);
    EXPECT_EQ(key.desktopEnded, "the desktop refused the push-to-talk shortcut");
    EXPECT_TRUE(monitor->hears(HotkeyTrigger::rightControl));
    EXPECT_EQ(logCount("ended (the desktop refused the push-to-talk shortcut); listening through fake keyboard"), 1)
        << logText();

    // A lost listener that cannot restart is tried again after one rearmRetry. An ended one is
    // left alone, here for 100 of them.
    clock.advance(100 * HotkeyMonitor::rearmRetry);
    main.drain();
    EXPECT_EQ(desktop->starts, 1) << "nothing asks the desktop again by itself";
    reports.clear();
    type({{down, keycode::rightAlt}, {up, keycode::rightAlt}});
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "release"}));

    // A new key, a stop and a start keep to the fallback.
    monitor->setTrigger(HotkeyTrigger::rightControl);
    // The fallback outlasts an ordinary stop and start: the end of the desktop's shortcut is
    // remembered until askDesktop().
    monitor->stop();
    monitor->start();
    EXPECT_EQ(desktop->starts, 1);
    EXPECT_TRUE(fallback->listening);

    reports.clear();
    ASSERT_TRUE(monitor->canAskDesktop());
    monitor->askDesktop();
    main.drain();
    // Asking starts the desktop's listener a second time, stops the fallback and clears the
    // remembered reason, all with one `key changed`.
    EXPECT_EQ(desktop->starts, 2);
    EXPECT_TRUE(desktop->listening);
    EXPECT_FALSE(fallback->listening);
    EXPECT_EQ(monitor->keyInForce().desktopEnded, "");
    EXPECT_EQ(reports, (std::vector<std::string>{"key changed"}));
}

// Where the session never had the desktop's shortcuts, the fallback is simply the source: nothing to tell,
// nothing to ask.
TEST_F(HotkeyMonitorFallbackTest, ADesktopWithoutShortcutsFallsBackSilently) {
    monitor->start();
    // The second argument, false, marks an end the user need not hear of: no `ended` report, no
    // reason in keyInForce(), and nothing to ask again.
    desktop->end("no desktop portal with global shortcuts answers", false);
    main.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"key changed"}));
    EXPECT_TRUE(fallback->listening);
    EXPECT_EQ(monitor->keyInForce().desktopEnded, "");
    EXPECT_FALSE(monitor->canAskDesktop());
    // Called although canAskDesktop() says no: it has no effect, and the start count stays 1.
    monitor->askDesktop();
    EXPECT_EQ(desktop->starts, 1);
}

// A desktop road that hears the key itself (sway's bindings, GNOME's extension) and ends: the fallback listens,
// the user may ask for the road again, and asking lets the road do its part first (switch the extension on)
// before it starts again. It says a key was typed with the key held, never which: that is typing too.
TEST_F(HotkeyMonitorFallbackTest, ADesktopRoadOfItsOwnThatEndedCanBeAskedForAgainAndDoesItsPartFirst) {
    // With `choosesKey` off the monitor's own trigger applies, although the source still stands in
    // the desktop's place with a fallback behind it.
    desktop->choosesKey = false;
    desktop->kind = platform::KeySource::shellExtension;
    monitor->onTyping = [this] { reports.push_back("typing"); };
    monitor->start();
    desktop->press(keycode::rightAlt);
    // Code 0 is the key without a name. It makes the hold typing like a known key, and the log
    // line carries no code.
    desktop->press(0);
    desktop->release(0);
    desktop->release(keycode::rightAlt);
    main.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"press", "typing", "release"}));
    EXPECT_EQ(logCount("a key was pressed while the trigger is held"), 1) << logText();
    EXPECT_FALSE(monitor->canAskDesktop()) << "nothing to ask while the road is in force";

    reports.clear();
    desktop->end("Miravo's GNOME Shell extension is switched off");
    main.drain();
    EXPECT_TRUE(fallback->listening);
    const auto key = monitor->keyInForce();
    EXPECT_EQ(key.source, platform::KeySource::xInput);
    EXPECT_EQ(key.desktopRoad, platform::KeySource::shellExtension);
    EXPECT_EQ(key.desktopEnded, "Miravo's GNOME Shell extension is switched off");
    ASSERT_TRUE(monitor->canAskDesktop());
    // Both counters move: `asked` is the road's own part, `starts` the listening that follows.
    // With a chosen shortcut in force, askDesktop() moves `asked` alone.
    monitor->askDesktop();
    main.drain();
    EXPECT_EQ(desktop->asked, 1);
    EXPECT_EQ(desktop->starts, 2);
    EXPECT_TRUE(desktop->listening);
    EXPECT_FALSE(fallback->listening);
    desktop->press(keycode::rightAlt);
    desktop->release(keycode::rightAlt);
    main.drain();
    // The list was cleared before the end, so it spans the whole way out and back: the first `key
    // changed` is the move to the fallback, the second the return. The last pair comes from the
    // desktop's road.
    EXPECT_EQ(reports, (std::vector<std::string>{"ended: Miravo's GNOME Shell extension is switched off",
                                                 "key changed", "key changed", "press", "release"}));
}
