#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

// The permissions poll in virtual time: what a tick does, when it stops, and when asking counts as stuck.

namespace {

using namespace std::chrono_literals;
using LorvanApp::PermissionsModel;
using State = PermissionsModel::MicrophoneState;

class Permissions : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<platform::UserDefaults>("app.miravo.tests", folder.path());
        PermissionsModel::Probes probes{[this] { return microphone; }, [this] { return accessibility; },
                                        [this] { ++prompts; }, [this] { return ++keyboardAsked, keyboardProblem; }};
        PermissionsModel::Hooks hooks{[this] { ++hotkeyStarts; }, [] { return std::string("build-7"); },
                                      [this](std::string_view line) { lines.emplace_back(line); },
                                      [](std::function<void()> job) { job(); }};
        model = std::make_unique<PermissionsModel>(probes, hooks, *defaults, clock.monotonic(), clock.timers());
    }
    void TearDown() override {
        model.reset();
        defaults.reset();
    }

    platform::testing::ScratchFolder folder{"permissions"};
    std::unique_ptr<platform::UserDefaults> defaults;
    platform::VirtualClock clock;
    State microphone = State::granted;
    bool accessibility = false;
    std::string keyboardProblem = "Push-to-talk cannot hear the keyboard: the X server has no input extension.";
    int keyboardAsked = 0;
    int prompts = 0;
    int hotkeyStarts = 0;
    std::vector<std::string> lines;
    std::unique_ptr<PermissionsModel> model;
};

TEST_F(Permissions, GrantingAccessibilityStartsTheHotkeyOnceAndEndsThePoll) {
    model->refresh();
    model->startWatching();
    model->startWatching();  // a running poll stays the one poll
    EXPECT_EQ(clock.pendingTimers(), 1u);
    clock.advance(1500ms);
    EXPECT_EQ(hotkeyStarts, 0);
    EXPECT_TRUE(model->isWatching());

    QSignalSpy changed(model.get(), &PermissionsModel::accessibilityChanged);
    accessibility = true;
    clock.advance(1500ms);
    EXPECT_EQ(hotkeyStarts, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"push-to-talk key: can be heard now"}));
    EXPECT_EQ(defaults->string("permissionsIdentity"), "build-7");
    EXPECT_TRUE(defaults->boolean("permissionsWereReady"));
    EXPECT_FALSE(model->isWatching());
    EXPECT_EQ(clock.pendingTimers(), 0u);

    clock.advance(15s);
    EXPECT_EQ(hotkeyStarts, 1);
}

TEST_F(Permissions, BothGrantedAtTheFirstTickStoresTheIdentityWithoutStartingTheHotkeyAgain) {
    accessibility = true;
    model->refresh();
    model->startWatching();
    clock.advance(1500ms);
    EXPECT_EQ(hotkeyStarts, 0);  // it was granted before the tick: the launch starts the hotkey
    EXPECT_EQ(defaults->string("permissionsIdentity"), "build-7");
    EXPECT_FALSE(model->isWatching());
}

TEST_F(Permissions, AMissingMicrophoneKeepsThePollGoing) {
    microphone = State::refused;
    accessibility = true;
    model->startWatching();
    clock.advance(3000ms);
    EXPECT_TRUE(model->isWatching());
    EXPECT_FALSE(defaults->string("permissionsIdentity").has_value());
    microphone = State::granted;
    clock.advance(1500ms);
    EXPECT_FALSE(model->isWatching());
}

TEST_F(Permissions, AskingCountsAsStuckOnlyBeyondTenSeconds) {
    model->requestAccessibility();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"push-to-talk key: checked again (there is no permission to ask for here)"}));
    clock.advance(10s);  // the poll ticked until 9 s and saw nothing stuck
    EXPECT_FALSE(model->accessibilityStuck());

    // Exactly ten seconds after asking: not yet.
    model->refresh();
    EXPECT_FALSE(model->accessibilityStuck());
    clock.advance(1ms);
    QSignalSpy stuck(model.get(), &PermissionsModel::accessibilityStuckChanged);
    model->refresh();
    EXPECT_TRUE(model->accessibilityStuck());
    model->refresh();
    EXPECT_EQ(stuck.count(), 1);  // published on change only

    accessibility = true;
    model->refresh();
    EXPECT_FALSE(model->accessibilityStuck());
}

TEST_F(Permissions, ASecondRequestShowsWhatToDoInsteadOfPrompting) {
    QSignalSpy hints(model.get(), &PermissionsModel::settingsHintShown);
    model->requestAccessibility();
    model->requestAccessibility();
    EXPECT_EQ(prompts, 1);
    ASSERT_EQ(hints.count(), 1);
    EXPECT_TRUE(hints.at(0).at(0).toString().contains("input group"));
    EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST_F(Permissions, AResetClearsStuckAndAsksAgain) {
    model->requestAccessibility();
    clock.advance(11s);
    model->refresh();
    ASSERT_TRUE(model->accessibilityStuck());
    QSignalSpy hints(model.get(), &PermissionsModel::settingsHintShown);
    model->resetAccessibility();
    EXPECT_FALSE(model->accessibilityStuck());
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(hints.count(), 1);
    // The reset starts the ten seconds again.
    clock.advance(9s);
    model->refresh();
    EXPECT_FALSE(model->accessibilityStuck());
}

// The help asked for a permission that is granted says so and what decides it; it never says the
// permission is missing.
TEST_F(Permissions, HelpForAGrantedPermissionSaysWhatDecidesIt) {
    using Pane = PermissionsModel::SettingsPane;
    QSignalSpy hints(model.get(), &PermissionsModel::settingsHintShown);
    for (bool granted : {false, true}) {
        microphone = granted ? State::granted : State::refused;
        accessibility = granted;
        model->refresh();
        for (auto pane : {Pane::Microphone, Pane::Accessibility}) {
            hints.clear();
            model->openSettings(pane);
            ASSERT_EQ(hints.count(), 1);
            const QString hint = hints.at(0).at(0).toString();
            EXPECT_EQ(hint, granted ? PermissionsModel::grantedHint(pane) : PermissionsModel::settingsHint(pane));
            EXPECT_EQ(hint.contains("denied") || hint.contains("cannot"), !granted) << hint.toStdString();
        }
    }
    EXPECT_EQ(PermissionsModel::grantedHint(Pane::AudioRecording),
              PermissionsModel::settingsHint(Pane::AudioRecording));
}

TEST_F(Permissions, HintsNameNothingOfAnotherDesktop) {
    for (auto pane : {PermissionsModel::SettingsPane::Microphone, PermissionsModel::SettingsPane::Accessibility,
                      PermissionsModel::SettingsPane::AudioRecording}) {
        const QString hint = PermissionsModel::settingsHint(pane);
        EXPECT_FALSE(hint.isEmpty());
        EXPECT_FALSE(hint.contains("System Settings")) << hint.toStdString();
    }
}

TEST_F(Permissions, ATickQueuedBeforeTheModelWentAwayIsDropped) {
    std::vector<std::function<void()>> queued;
    PermissionsModel::Hooks hooks{[this] { ++hotkeyStarts; }, [] { return std::string(); }, [](std::string_view) {},
                                  [&](std::function<void()> job) { queued.push_back(std::move(job)); }};
    auto transient = std::make_unique<PermissionsModel>(
        PermissionsModel::Probes{[] { return State::granted; }, [] { return true; }, [] {}}, hooks, *defaults,
        clock.monotonic(), clock.timers());
    transient->startWatching();
    clock.advance(1500ms);
    transient.reset();
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    EXPECT_EQ(hotkeyStarts, 0);
}

// A probe may open a device or a server connection: the poll asks again only for what is missing,
// on the background runner, and a tick while one is still asking asks nothing more.
TEST_F(Permissions, ThePollAsksOnlyForWhatIsMissingAwayFromTheMainThread) {
    int microphoneProbes = 0;
    int accessibilityProbes = 0;
    std::vector<std::function<void()>> background;
    PermissionsModel::Hooks hooks{[this] { ++hotkeyStarts; }, [] { return std::string("build-7"); },
                                  [](std::string_view) {}, [](std::function<void()> job) { job(); },
                                  [&](std::function<void()> job) { background.push_back(std::move(job)); }};
    PermissionsModel::Probes probes{[&] { return ++microphoneProbes, microphone; },
                                    [&] { return ++accessibilityProbes, accessibility; }, [] {}};
    PermissionsModel polled(probes, hooks, *defaults, clock.monotonic(), clock.timers());
    polled.refresh();  // the launch's one look at both
    ASSERT_EQ(microphoneProbes, 1);
    polled.startWatching();
    clock.advance(1500ms);
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(accessibilityProbes, 1);  // nothing asked on the ticking thread
    clock.advance(3000ms);
    EXPECT_EQ(background.size(), 1u);  // still asking: the next ticks wait for it
    background.front()();
    background.clear();
    EXPECT_EQ(microphoneProbes, 1);
    EXPECT_EQ(accessibilityProbes, 2);

    accessibility = true;
    clock.advance(1500ms);
    ASSERT_EQ(background.size(), 1u);
    background.front()();
    EXPECT_EQ(hotkeyStarts, 1);
    EXPECT_FALSE(polled.isWatching());
    EXPECT_EQ(microphoneProbes, 1);  // granted at launch: never opened again
}

}  // namespace

namespace {

// The microphone's row says what its check found: no microphone connected, no sound server, or a
// refusal; each reads differently, and none of the others claims a denial. A microphone plugged in
// later is found by the poll.
TEST_F(Permissions, TheMicrophonesHintNamesTheCauseTheCheckFound) {
    accessibility = true;
    QSignalSpy hints(model.get(), &PermissionsModel::settingsHintShown);
    QSignalSpy changed(model.get(), &PermissionsModel::microphoneChanged);
    const auto hintFor = [&](State state) {
        microphone = state;
        hints.clear();
        model->refresh();
        model->openSettings(PermissionsModel::SettingsPane::Microphone);
        EXPECT_EQ(model->microphoneState(), state);
        return hints.count() == 1 ? hints.at(0).at(0).toString() : QString();
    };
    const QString none = hintFor(State::noDevice);
    EXPECT_TRUE(none.startsWith("No microphone is connected. Plug one in, or choose one")) << none.toStdString();
    EXPECT_TRUE(none.contains("sound settings"));
    // The row says it without a press.
    EXPECT_EQ(model->microphoneStatus(), none);
    const QString noServer = hintFor(State::noServer);
    EXPECT_TRUE(noServer.startsWith("No sound server answered, so nothing can be recorded.")) << noServer.toStdString();
    EXPECT_EQ(model->microphoneStatus(), noServer);
    const QString refused = hintFor(State::refused);
    EXPECT_EQ(model->microphoneStatus(), refused);
    EXPECT_TRUE(refused.startsWith("Microphone access denied. PipeWire refused the recording stream"))
        << refused.toStdString();
    for (const auto& hint : {none, noServer}) EXPECT_FALSE(hint.contains("denied") || hint.contains("refused"));
    // Each cause is published, though none of them grants the microphone.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(model->microphone());
    EXPECT_FALSE(model->noMicrophoneYet());

    microphone = State::noDevice;
    model->startWatching();
    clock.advance(1500ms);
    EXPECT_TRUE(model->noMicrophoneYet());
    EXPECT_TRUE(model->isWatching());
    microphone = State::granted;
    clock.advance(1500ms);
    EXPECT_TRUE(model->microphone());
    EXPECT_EQ(model->microphoneStatus(), "");
    EXPECT_FALSE(model->isWatching());
}

// The keyboard's row says why it cannot be heard, without a press, in the words the tray and the command
// line use; the reason is asked only while the keyboard is unheard, and a change of it is published.
TEST_F(Permissions, TheKeyboardsRowSaysWhatKeepsItUnheard) {
    QSignalSpy changed(model.get(), &PermissionsModel::accessibilityChanged);
    model->refresh();
    EXPECT_EQ(model->accessibilityStatus().toStdString(), keyboardProblem);
    EXPECT_EQ(model->snapshot().keyboardProblem, keyboardProblem);
    EXPECT_EQ(keyboardAsked, 1);
    EXPECT_EQ(changed.count(), 1);

    model->startWatching();
    keyboardProblem = "Push-to-talk cannot hear the keyboard: DISPLAY is not set, so there is no X display.";
    clock.advance(1500ms);
    EXPECT_EQ(model->accessibilityStatus().toStdString(), keyboardProblem);
    EXPECT_EQ(changed.count(), 2);

    accessibility = true;
    clock.advance(1500ms);
    EXPECT_EQ(model->accessibilityStatus(), "");
    EXPECT_EQ(model->snapshot().keyboardProblem, "");
    EXPECT_EQ(keyboardAsked, 2);  // not asked once it is heard
}


}  // namespace
