/*
 * Runs the launch as one fixed sequence over LaunchServices and the stored defaults, and the
 * shutdown steps at its end. The synchronous steps lead into the launch task, which stops early
 * while setup is pending and otherwise settles permissions, warms up and starts the remaining
 * services. The microphone request and the warm-up go on through callbacks that capture this
 * object, so it must outlive them.
 */
#include "LorvanApp/Controllers/Shell/AppDelegate.h"

#include "platform/defaults/UserDefaults.h"

namespace LorvanApp {

AppDelegate::AppDelegate(LaunchServices& services, platform::UserDefaults& defaults, Configuration configuration)
    : services_(services), defaults_(defaults), configuration_(std::move(configuration)) {}

void AppDelegate::applicationDidFinishLaunching() {
    // The move is offered only when no running copy took over. In both cases the launch ends
    // before anything is started or stored.
    if (services_.deferToRunningCopy() || services_.offerMoveToApplications()) {
        services_.terminate();
        return;
    }
    services_.refreshEndpointModels();
    services_.setActivationPolicy(ActivationPolicy::accessory);
    services_.installDockRuleObservers();
    // No menu bar slot to ask for: tray hosts place their items themselves, so no position is stored.
    services_.startUpdater();
    services_.startUsageReporter();
    services_.moveOldCredentials();
    services_.setApplicationIcon();
    runLaunchTask();
}

void AppDelegate::runLaunchTask() {
    if (auto model = services_.localModelToStart()) services_.startLocalModel(*model);
    services_.refreshPermissions();
    services_.startWatchingPermissions();

    const std::string version = configuration_.version.value_or("development");
    const bool setupPending = services_.setupNotFinished();
    // There are no permissions of the other platform's to say here: what the keyboard and microphone checks found.
    configuration_.logFile("launch " + version + " from " + configuration_.bundlePath + ": " +
                           services_.permissionFacts() + "; setup " + (setupPending ? "not finished" : "done"));

    // Read before the new version overwrites it, or the comparison below would always find them
    // equal. On a first launch there is neither a version nor a seen window, so nothing counts as
    // an update.
    std::optional<std::string> previous = defaults_.string(Keys::lastLaunchedVersion);
    if (!previous && defaults_.boolean(Keys::hasSeenMainWindow)) previous = "an earlier version";
    defaults_.set(Keys::lastLaunchedVersion, version);
    if (previous && *previous != version) {
        configuration_.logFile("updated from " + *previous + " to " + version);
        services_.showMainWindow();
    }

    // While setup is pending there is no warm-up, meeting watcher or permission request; finished_
    // is set here because finishLaunchTask is never reached.
    if (setupPending) {
        if (services_.accessibilityGranted()) services_.startHotkey();
        services_.showSetupAssistant();
        services_.scanForInterruptedMeetings();
        services_.startSync();
        finished_ = true;
        return;
    }

    if (services_.microphoneGranted() && services_.accessibilityGranted()) {
        defaults_.set(Keys::permissionsIdentity, services_.signingIdentity());
        defaults_.set(Keys::permissionsWereReady, true);
    } else if (services_.needsPermissionsAgain()) {
        services_.showPermissionsStep();
    } else if (!services_.microphoneGranted()) {
        // Accessibility is asked for after the microphone's answer, and the launch goes on
        // whatever that answer is. The return below keeps continueAfterPermissions from running
        // twice.
        services_.requestMicrophone([this](bool) {
            services_.refreshPermissions();
            if (!services_.accessibilityGranted()) services_.requestAccessibility();
            continueAfterPermissions();
        });
        return;
    } else {
        services_.requestAccessibility();
    }
    continueAfterPermissions();
}

void AppDelegate::continueAfterPermissions() {
    // A failed warm-up leaves its error with the dictation controller; the rest still starts.
    services_.warmUp([this] { finishLaunchTask(); });
}

void AppDelegate::finishLaunchTask() {
    services_.startHotkey();
    services_.startMeetingWatcher();
    services_.scanForInterruptedMeetings();
    services_.startSync();
    // The stored flag makes this a one-time opening; runLaunchTask also reads it when no version
    // is stored.
    if (!defaults_.boolean(Keys::hasSeenMainWindow)) {
        defaults_.set(Keys::hasSeenMainWindow, true);
        services_.showMainWindow();
    }
    services_.announceReady();
    finished_ = true;
}

bool AppDelegate::applicationShouldHandleReopen() {
    configuration_.logFile("reopened from Finder or Spotlight; showing the window");
    services_.showMainWindow();
    return false;
}

void AppDelegate::applicationWillTerminate() {
    services_.stopHotkey();
    services_.stopLocalModel();
    services_.flushDefaults();
    // Logs are flushed last, so lines written by the steps above are included.
    services_.flushLogs();
}

}  // namespace LorvanApp
