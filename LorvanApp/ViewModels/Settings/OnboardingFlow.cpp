/*
 * Decides from the stored defaults whether the setup sheet is due, and carries out what opening or
 * ending it involves. Both ways in go through present(), which sets the mode before emitting
 * changed(), so listeners read the flag and the mode together. The ways out lower the flag and
 * emit first, and only then start the hotkey and other services through the hooks. A hook left
 * empty is skipped.
 */
#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"

#include "LorvanApp/ViewModels/Shell/ShellKeys.h"
#include "platform/defaults/UserDefaults.h"

namespace LorvanApp {

OnboardingFlow::OnboardingFlow(platform::UserDefaults& defaults, Hooks hooks, QObject* parent)
    : QObject(parent), defaults_(defaults), hooks_(std::move(hooks)) {}

bool OnboardingFlow::shouldPresent(const platform::UserDefaults& defaults) {
    if (defaults.boolean(ShellKeys::onboardingCompleted)) return false;
    // Someone who used the main window before the assistant existed is not sent through it.
    if (!defaults.boolean(ShellKeys::hasSeenMainWindow)) return true;
    // With the main window seen but setup unfinished, only a setup that was begun comes back:
    // started true and completed false, as after later(), gives true at the next launch.
    return defaults.boolean(ShellKeys::onboardingStarted);
}

bool OnboardingFlow::needsPermissionsAgain(bool ready, const platform::UserDefaults& defaults,
                                           std::string_view identity) {
    if (ready) return false;
    const auto stored = defaults.string(ShellKeys::permissionsIdentity);
    if (!stored || *stored != identity) return true;
    return defaults.boolean(ShellKeys::permissionsWereReady);
}

void OnboardingFlow::show() {
    defaults_.set(ShellKeys::onboardingStarted, true);
    present(false);
}

void OnboardingFlow::showPermissions() {
    // With this identity stored and the flag false, needsPermissionsAgain() returns false for the
    // same identity until the flag is set to true elsewhere.
    defaults_.set(ShellKeys::permissionsIdentity, hooks_.signingIdentity ? hooks_.signingIdentity() : std::string());
    defaults_.set(ShellKeys::permissionsWereReady, false);
    present(true);
}

void OnboardingFlow::present(bool permissionsOnly) {
    permissionsOnly_ = permissionsOnly;
    if (hooks_.watchPermissions) hooks_.watchPermissions();
    presented_ = true;
    Q_EMIT changed();
    if (hooks_.showMainWindow) hooks_.showMainWindow();
}

void OnboardingFlow::hide() {
    presented_ = false;
    Q_EMIT changed();
}

void OnboardingFlow::finish() {
    defaults_.set(ShellKeys::onboardingCompleted, true);
    defaults_.set(ShellKeys::hasSeenMainWindow, true);
    hide();
    if (hooks_.logFile) hooks_.logFile("setup finished");
    if (hooks_.startHotkey) hooks_.startHotkey();
    if (hooks_.startMeetingWatcher) hooks_.startMeetingWatcher();
    if (hooks_.fetchSpeakerModels) hooks_.fetchSpeakerModels();
}

void OnboardingFlow::later() {
    // Copied before the reset below; the member read afterwards would be false, and the meeting
    // watcher would start after a permissions-only sheet too.
    const bool permissionsOnly = permissionsOnly_;
    presented_ = false;
    permissionsOnly_ = false;
    Q_EMIT changed();
    if (hooks_.startHotkey) hooks_.startHotkey();
    if (!permissionsOnly && hooks_.startMeetingWatcher) hooks_.startMeetingWatcher();
}

void OnboardingFlow::permissionsDone() {
    presented_ = false;
    permissionsOnly_ = false;
    Q_EMIT changed();
    if (hooks_.startHotkey) hooks_.startHotkey();
}

void OnboardingFlow::setUpSummaries() {
    finish();
    if (hooks_.configureSummary) hooks_.configureSummary();
}

}  // namespace LorvanApp
