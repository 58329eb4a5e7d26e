#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "LorvanApp/ViewModels/Shell/ShellKeys.h"

namespace platform {
class UserDefaults;
}

namespace LorvanApp {

// Whether the application shows in the taskbar: `regular` while a workspace window is open,
// `accessory` (skip-taskbar on every window) otherwise.
enum class ActivationPolicy { regular, accessory };

// Everything the launch and termination steps drive, one operation per collaborator. The composition
// root wires the real services; tests record the calls and their order.
class LaunchServices {
public:
    virtual ~LaunchServices() = default;

    // Before anything else.
    virtual bool deferToRunningCopy() = 0;
    virtual bool offerMoveToApplications() = 0;
    virtual void terminate() = 0;

    // Synchronous steps of the launch.
    virtual void refreshEndpointModels() = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual void installDockRuleObservers() = 0;
    virtual void startUpdater() = 0;
    virtual void startUsageReporter() = 0;
    virtual void moveOldCredentials() = 0;
    virtual void setApplicationIcon() = 0;

    // The launch task.
    // The local text model to serve, when one is chosen and switched on.
    virtual std::optional<std::string> localModelToStart() = 0;
    virtual void startLocalModel(const std::string& modelID) = 0;
    virtual void refreshPermissions() = 0;
    virtual void startWatchingPermissions() = 0;
    virtual bool microphoneGranted() = 0;
    virtual bool accessibilityGranted() = 0;
    // What the launch line says of the keyboard and the microphone, in the windows' words
    // ("push-to-talk key: heard through X input; microphone: No microphone is connected.").
    virtual std::string permissionFacts() = 0;
    // Asks for the microphone; `done` runs on the main thread with the answer.
    virtual void requestMicrophone(std::function<void(bool)> done) = 0;
    virtual void requestAccessibility() = 0;
    virtual bool setupNotFinished() = 0;
    // The permissions belong to another build, or were ready before and are not now.
    virtual bool needsPermissionsAgain() = 0;
    virtual std::string signingIdentity() = 0;
    virtual void showSetupAssistant() = 0;
    virtual void showPermissionsStep() = 0;
    // Loads the speech model; `done` runs on the main thread, also after a failure (the controller
    // keeps the error text).
    virtual void warmUp(std::function<void()> done) = 0;
    virtual void startHotkey() = 0;
    virtual void startMeetingWatcher() = 0;
    virtual void scanForInterruptedMeetings() = 0;
    virtual void startSync() = 0;
    virtual void showMainWindow() = 0;
    virtual void announceReady() = 0;

    // Termination.
    virtual void stopHotkey() = 0;
    virtual void stopLocalModel() = 0;
    virtual void flushDefaults() = 0;
    virtual void flushLogs() = 0;
};

// What the application does from "launching has finished" to ready, on a reopen, and at the end.
// Main thread only; the two waits (microphone, warm-up) continue through the services' callbacks.
class AppDelegate {
public:
    using Keys = ShellKeys;

    struct Configuration {
        // The running build's version; nothing for a development build.
        std::optional<std::string> version;
        // Where the running executable lies (the bundle's path of the launch line).
        std::string bundlePath;
        std::function<void(std::string_view)> logFile;
    };

    AppDelegate(LaunchServices& services, platform::UserDefaults& defaults, Configuration configuration);

    void applicationDidFinishLaunching();
    // A second launch or a desktop launcher asked for the window; always false, as the platform's
    // own reopen handling has nothing to add.
    bool applicationShouldHandleReopen();
    // Releases the hotkey, stops the local server, flushes defaults and logs. The caller ends the
    // process with status 0 afterwards.
    void applicationWillTerminate();

    // Whether the launch task has run to its end (tests and the launch benchmark).
    bool launchTaskFinished() const { return finished_; }

private:
    void runLaunchTask();
    void continueAfterPermissions();
    void finishLaunchTask();

    LaunchServices& services_;
    platform::UserDefaults& defaults_;
    Configuration configuration_;
    bool finished_ = false;
};

}  // namespace LorvanApp
