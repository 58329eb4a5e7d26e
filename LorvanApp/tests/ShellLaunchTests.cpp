/*
 * Drives AppDelegate with a fake set of launch services and compares the calls it makes, in order,
 * with expected lists. A test sets the fake's answers, runs a launch through the fixture, then
 * looks at the recorded calls, the log lines and the stored defaults. Many of the lists are
 * compared whole, so adding, dropping or moving one launch step fails several tests at once. The
 * defaults survive from one launch to the next within a test, which is how a second launch or an
 * update is played through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "LorvanApp/Controllers/Shell/AppDelegate.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

// The launch sequence's branches, told apart by the order in which it calls its services.

namespace {

using LorvanApp::ActivationPolicy;
using LorvanApp::AppDelegate;

// Records every call by name; answers come from the fields. The two waits finish at once unless
// `holdWarmUp` keeps the warm-up's continuation for the test to run.
class RecordingServices : public LorvanApp::LaunchServices {
public:
    // Holds actions only. Plain questions such as microphoneGranted(), setupNotFinished() or
    // localModelToStart() return their field without a note, so the expected lists say nothing
    // about when or how often the delegate asks them.
    std::vector<std::string> calls;
    bool duplicate = false;
    bool moved = false;
    bool microphone = false;
    bool accessibility = false;
    // Becomes the value of `microphone` when requestMicrophone() runs. Left false, the request
    // plays a user who declines.
    bool micGrantedOnRequest = false;
    bool setupPending = false;
    bool permissionsAgain = false;
    std::optional<std::string> localModel;
    bool holdWarmUp = false;
    // Filled only by a warmUp() call made while `holdWarmUp` is true. Calling it earlier throws
    // std::bad_function_call, because an empty std::function has no target.
    std::function<void()> heldWarmUp;

    // The comma operator runs the note first and then yields the field as the return value, so the
    // question is recorded whatever its answer is.
    bool deferToRunningCopy() override { return note("deferToRunningCopy"), duplicate; }
    bool offerMoveToApplications() override { return note("offerMoveToApplications"), moved; }
    void terminate() override { note("terminate"); }
    void refreshEndpointModels() override { note("refreshEndpointModels"); }
    // The policy is folded into the recorded name, so a list comparison also catches a right call
    // made with the wrong policy.
    void setActivationPolicy(ActivationPolicy policy) override {
        note(policy == ActivationPolicy::accessory ? "policy:accessory" : "policy:regular");
    }
    void installDockRuleObservers() override { note("installDockRuleObservers"); }
    void startUpdater() override { note("startUpdater"); }
    void startUsageReporter() override { note("startUsageReporter"); }
    void moveOldCredentials() override { note("moveOldCredentials"); }
    void setApplicationIcon() override { note("setApplicationIcon"); }
    std::optional<std::string> localModelToStart() override { return localModel; }
    void startLocalModel(const std::string& id) override { note("startLocalModel:" + id); }
    void refreshPermissions() override { note("refreshPermissions"); }
    void startWatchingPermissions() override { note("startWatchingPermissions"); }
    bool microphoneGranted() override { return microphone; }
    bool accessibilityGranted() override { return accessibility; }
    // `accessibility` alone picks the text; the microphone half is fixed wording and does not
    // follow the `microphone` field.
    std::string permissionFacts() override {
        return accessibility ? "push-to-talk key: heard through X input; microphone: No microphone is connected."
                             : "push-to-talk key: Push-to-talk cannot hear the keyboard: …; microphone: available";
    }
    void requestMicrophone(std::function<void(bool)> done) override {
        note("requestMicrophone");
        // Stored before `done` runs, so a continuation that asks microphoneGranted() gets the same
        // answer it was handed. `done` is called inside the request, which puts the steps it
        // triggers directly after "requestMicrophone" in the list.
        microphone = micGrantedOnRequest;
        done(microphone);
    }
    void requestAccessibility() override { note("requestAccessibility"); }
    bool setupNotFinished() override { return setupPending; }
    bool needsPermissionsAgain() override { return permissionsAgain; }
    std::string signingIdentity() override { return "build-7"; }
    void showSetupAssistant() override { note("showSetupAssistant"); }
    void showPermissionsStep() override { note("showPermissionsStep"); }
    void warmUp(std::function<void()> done) override {
        note("warmUp");
        if (holdWarmUp) {
            // The return below is needed: after the move `done` must not be called here, and the
            // launch has to stay unfinished until the test runs the stored continuation.
            heldWarmUp = std::move(done);
            return;
        }
        done();
    }
    void startHotkey() override { note("startHotkey"); }
    void startMeetingWatcher() override { note("startMeetingWatcher"); }
    void scanForInterruptedMeetings() override { note("scanForInterruptedMeetings"); }
    void startSync() override { note("startSync"); }
    void showMainWindow() override { note("showMainWindow"); }
    void announceReady() override { note("announceReady"); }
    void stopHotkey() override { note("stopHotkey"); }
    void stopLocalModel() override { note("stopLocalModel"); }
    void flushDefaults() override { note("flushDefaults"); }
    void flushLogs() override { note("flushLogs"); }

private:
    void note(std::string call) { calls.push_back(std::move(call)); }
};

// The common start of a launch that neither a running copy nor a move has ended. Tests append what
// their own answers add, so a new unconditional early step is entered once, here.
const std::vector<std::string> launchSteps{"deferToRunningCopy", "offerMoveToApplications",  "refreshEndpointModels",
                                           "policy:accessory",   "installDockRuleObservers", "startUpdater",
                                           "startUsageReporter", "moveOldCredentials",       "setApplicationIcon"};

// Takes `a` by value, so passing `launchSteps` extends a copy and leaves the shared list as it
// was. The result can be passed in again to build a list in stages.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ShellLaunch : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so `services`, `lines` and `finished`
    // start at their defaults without being reset here.
    void SetUp() override { defaults = std::make_unique<platform::UserDefaults>("app.miravo.tests", folder.path()); }
    void TearDown() override { defaults.reset(); }

    // An absent version plays a development build. The log callback captures the fixture, so the
    // delegate must not outlive the test body. The defaults are dereferenced here, which needs
    // SetUp() to have run.
    AppDelegate make(std::optional<std::string> version = "2.4.0") {
        return AppDelegate(services, *defaults, {std::move(version), "/opt/miravo", [this](std::string_view line) {
                                                     lines.emplace_back(line);
                                                 }});
    }
    // The delegate is local and is destroyed on return, so its finished state is copied out first.
    // This suits launches whose waits end at once; a test that holds the warm-up has to call
    // make() and keep the delegate alive itself.
    void launch(std::optional<std::string> version = "2.4.0") {
        auto delegate = make(std::move(version));
        delegate.applicationDidFinishLaunching();
        finished = delegate.launchTaskFinished();
    }

    // Declared before `defaults` because members are destroyed in reverse order: the folder stays
    // until the store opened on its path is gone.
    platform::testing::ScratchFolder folder{"shell-launch"};
    std::unique_ptr<platform::UserDefaults> defaults;
    RecordingServices services;
    std::vector<std::string> lines;
    bool finished = false;
};

TEST_F(ShellLaunch, ARunningCopyOrAMoveEndsTheLaunchBeforeAnyOtherStep) {
    services.duplicate = true;
    launch();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"deferToRunningCopy", "terminate"}));

    // A fresh object clears the recorded calls as well as the answers. With `duplicate` false
    // again, the second launch gets past the first question and reaches the move.
    services = {};
    services.moved = true;
    launch();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"deferToRunningCopy", "offerMoveToApplications", "terminate"}));
    // `lines` is not cleared between the two launches, so this covers both: an ended launch logs
    // nothing.
    EXPECT_TRUE(lines.empty());
}

// The microphone is missing here, yet no request for it is expected: with setup pending, asking is
// not part of the launch. The meeting watcher, the main window and the ready announcement are
// absent too, while the hotkey starts because accessibility is granted.
TEST_F(ShellLaunch, FirstLaunchEverShowsTheSetupAssistantWithoutWarmUp) {
    services.setupPending = true;
    services.accessibility = true;
    services.localModel = "qwen-small";
    launch();
    EXPECT_EQ(services.calls,
              concat(launchSteps, {"startLocalModel:qwen-small", "refreshPermissions", "startWatchingPermissions",
                                   "startHotkey", "showSetupAssistant", "scanForInterruptedMeetings", "startSync"}));
    ASSERT_EQ(lines.size(), 1u);
    // The line is put together from the version and path given in make(), the fake's
    // permissionFacts() text and the setup state.
    EXPECT_EQ(lines[0], "launch 2.4.0 from /opt/miravo: push-to-talk key: heard through X input; microphone: No "
                        "microphone is connected.; setup not finished");
    // The version is stored even though setup is unfinished, so the next launch has something to
    // compare with.
    EXPECT_EQ(defaults->string("lastLaunchedVersion"), "2.4.0");
    EXPECT_TRUE(finished);
}

TEST_F(ShellLaunch, SetupPendingWithoutAccessibilityLeavesTheHotkeyToTheAssistant) {
    services.setupPending = true;
    launch();
    EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "startHotkey"), 0);
}

// No local model is set, so no "startLocalModel:" entry follows the common steps. The main window
// opens because the new defaults do not yet hold `hasSeenMainWindow`.
TEST_F(ShellLaunch, BothPermissionsGrantedStoresTheIdentityAndPromptsNothing) {
    services.microphone = services.accessibility = true;
    launch();
    EXPECT_EQ(services.calls, concat(launchSteps, {"refreshPermissions", "startWatchingPermissions", "warmUp",
                                                   "startHotkey", "startMeetingWatcher", "scanForInterruptedMeetings",
                                                   "startSync", "showMainWindow", "announceReady"}));
    EXPECT_EQ(defaults->string("permissionsIdentity"), "build-7");
    EXPECT_TRUE(defaults->boolean("permissionsWereReady"));
    EXPECT_TRUE(defaults->boolean("hasSeenMainWindow"));

    // The second such launch opens no window.
    services.calls.clear();
    // Only the calls were cleared. The granted answers remain, and the defaults now hold
    // `hasSeenMainWindow` and the same version, so neither reason to open the window is left.
    launch();
    EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "showMainWindow"), 0);
}

TEST_F(ShellLaunch, MissingPermissionsAreAskedForBeforeTheWarmUp) {
    struct Case {
        const char* name;
        bool microphone, accessibility, micOnRequest, again;
        std::vector<std::string> permissionSteps;
    };
    // `permissionSteps` is what belongs between "startWatchingPermissions" and "warmUp". In the
    // first row the microphone is granted on request, the permissions are refreshed, and
    // accessibility, still missing, is asked for next. In the second the microphone is declined
    // and the launch carries on regardless. The last row misses both permissions but expects the
    // permissions step in place of separate requests.
    const std::vector<Case> cases{
        {"microphone missing, granted when asked",
         false,
         false,
         true,
         false,
         {"requestMicrophone", "refreshPermissions", "requestAccessibility"}},
        {"microphone missing, accessibility granted",
         false,
         true,
         false,
         false,
         {"requestMicrophone", "refreshPermissions"}},
        {"accessibility missing", true, false, false, false, {"requestAccessibility"}},
        {"permissions of another build", false, false, false, true, {"showPermissionsStep"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services = {};
        services.microphone = c.microphone;
        services.accessibility = c.accessibility;
        services.micGrantedOnRequest = c.micOnRequest;
        services.permissionsAgain = c.again;
        // Plays an installation that has already shown its window and runs the stored version.
        // Without these two values "showMainWindow" could join the list.
        defaults->set("hasSeenMainWindow", true);
        defaults->set("lastLaunchedVersion", "2.4.0");
        launch();
        auto expected = concat(launchSteps, {"refreshPermissions", "startWatchingPermissions"});
        expected = concat(expected, c.permissionSteps);
        expected = concat(expected, {"warmUp", "startHotkey", "startMeetingWatcher", "scanForInterruptedMeetings",
                                     "startSync", "announceReady"});
        EXPECT_EQ(services.calls, expected);
        // No row ends with both permissions: requestAccessibility() in the fake grants nothing.
        // The rows share one store, so an identity saved by an earlier row would fail the later
        // ones too.
        EXPECT_FALSE(defaults->string("permissionsIdentity").has_value());
    }
}

TEST_F(ShellLaunch, TheHotkeyWatcherAndSyncWaitForTheWarmUpAndStartAfterItFails) {
    services.microphone = services.accessibility = true;
    services.holdWarmUp = true;
    // Built with make() because the delegate must still exist when the held continuation runs.
    auto delegate = make();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(services.calls.back(), "warmUp");
    EXPECT_FALSE(delegate.launchTaskFinished());
    // A failed warm-up still calls back (its error stays with the dictation controller).
    services.heldWarmUp();
    EXPECT_TRUE(delegate.launchTaskFinished());
    // Twelve calls precede the continuation: nine common steps, two for permissions and "warmUp".
    // The six compared here are the ones it adds, and the subtraction stays within the vector even
    // if it adds none.
    const std::vector<std::string> tail(services.calls.end() - 6, services.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"startHotkey", "startMeetingWatcher", "scanForInterruptedMeetings",
                                              "startSync", "showMainWindow", "announceReady"}));
}

TEST_F(ShellLaunch, AnUpdateIsLoggedAndOpensTheMainWindow) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool seen;
        std::optional<std::string> running;
        std::optional<std::string> line;
    };
    // An absent `stored` removes the key, an absent `running` is a development build, and an
    // absent `line` expects no update message. A missing version counts as an update only when the
    // main window has been seen; with neither, it is a first launch.
    const std::vector<Case> cases{
        {"first launch", std::nullopt, false, "2.4.0", std::nullopt},
        {"same version", "2.4.0", true, "2.4.0", std::nullopt},
        {"update", "2.3.1", true, "2.4.0", "updated from 2.3.1 to 2.4.0"},
        {"seen, no stored version", std::nullopt, true, "2.4.0", "updated from an earlier version to 2.4.0"},
        {"development build", "2.4.0", true, std::nullopt, "updated from 2.4.0 to development"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services = {};
        // Pending setup keeps the first-ever opening of the main window out of the count, so an
        // update is the one reason left for it.
        services.setupPending = true;
        lines.clear();
        // The previous row's launch stored its own version, so the key is removed before a row may
        // set it.
        defaults->removeObject("lastLaunchedVersion");
        if (c.stored) defaults->set("lastLaunchedVersion", *c.stored);
        defaults->set("hasSeenMainWindow", c.seen);
        launch(c.running);
        std::optional<std::string> updateLine;
        for (const auto& line : lines) {
            if (line.starts_with("updated from")) updateLine = line;
        }
        EXPECT_EQ(updateLine, c.line);
        EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "showMainWindow"), c.line ? 1 : 0);
        // A development build stores the word "development" as its version, so a later numbered
        // build differs from it.
        EXPECT_EQ(defaults->string("lastLaunchedVersion"), c.running.value_or("development"));
    }
}

// Tray hosts here place their items themselves: a new installation stores no menu bar positions.
TEST_F(ShellLaunch, ALaunchStoresNoMenuBarPosition) {
    services.setupPending = true;
    launch();
    // One assertion serves the whole loop, so the key is streamed into the message to tell which
    // one was stored.
    for (const char* key : {"NSStatusItem Preferred Position Item-0",
                            "NSStatusItem Preferred Position app.miravo.mac-Item-0",
                            "NSStatusItem Preferred Position Miravo", "hasRequestedMenuBarPosition"})
        EXPECT_FALSE(defaults->object(key).has_value()) << key;
}

// No launch runs first, so the four calls do not depend on anything having been started. With the
// flushes last, whatever the two stops write to the defaults or the log is still included.
TEST_F(ShellLaunch, TerminationReleasesTheHotkeyThenStopsTheServerThenFlushes) {
    auto delegate = make();
    delegate.applicationWillTerminate();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"stopHotkey", "stopLocalModel", "flushDefaults", "flushLogs"}));
}

// The whole list is compared, so a reopen must not repeat launch steps or touch the activation
// policy.
TEST_F(ShellLaunch, AReopenShowsTheMainWindowAndAnswersFalse) {
    auto delegate = make();
    EXPECT_FALSE(delegate.applicationShouldHandleReopen());
    EXPECT_EQ(services.calls, (std::vector<std::string>{"showMainWindow"}));
}

}  // namespace
