/*
 * Holds the last known state of the microphone and the keyboard listener and signals the views
 * when it changes. refresh() probes at once on the calling thread. Watching goes a longer way: the
 * timer posts tick() to the main thread, tick() hands the probes to the background, and their
 * results are posted back to polled(). Both ways end in apply(), which compares, stores and
 * signals. The model's fields are touched only in the calls on the main thread, so they need no
 * lock, and polling ends once both permissions are there.
 */
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"

#include "LorvanApp/ViewModels/Shell/DesktopPermissions.h"
#include "LorvanApp/ViewModels/Shell/ShellKeys.h"
#include "inject/HotkeyMonitor.h"
#include "platform/audio/AudioBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlatformWording.h"

namespace LorvanApp {

// self_ is a shared cell holding this pointer. Queued callbacks keep weak references to the cell
// instead of capturing the model.
PermissionsModel::PermissionsModel(Probes probes, Hooks hooks, platform::UserDefaults& defaults,
                                   platform::MonotonicClock& clock, platform::TimerService& timers, QObject* parent)
    : QObject(parent),
      probes_(std::move(probes)),
      hooks_(std::move(hooks)),
      defaults_(defaults),
      clock_(clock),
      timers_(timers),
      self_(std::make_shared<PermissionsModel*>(this)) {}

// Cancelling the timer does not take back callbacks already posted to the main thread. Those find
// the cell gone, or the pointer in it null if one of them still holds the cell, and do nothing.
PermissionsModel::~PermissionsModel() {
    pollTimer_.cancel();
    *self_ = nullptr;
}

// Accessibility is probed first because its result decides whether the keyboard's problem is asked
// for. Unlike polled(), this neither starts the hotkey nor stores the identity.
void PermissionsModel::refresh() {
    const bool accessibility = probes_.accessibility();
    apply(probes_.microphone(), accessibility, probeKeyboard(accessibility));
}

std::string PermissionsModel::probeKeyboard(bool accessibility) const {
    if (accessibility || !probes_.keyboardProblem) return {};
    return probes_.keyboardProblem();
}

QString PermissionsModel::accessibilityStatus() const {
    if (accessibility_) return {};
    if (keyboardProblem_.empty()) return settingsHint(SettingsPane::Accessibility);
    return QString::fromStdString(keyboardProblem_);
}

void PermissionsModel::apply(MicrophoneState microphone, bool accessibility, std::string keyboardProblem) {
    bool stuck = false;
    // Stuck means strictly more than 10 s since the request: asked at 100 s, it is still false at
    // 110 s and true at 111 s. Without a request, or once the keyboard can be watched, it is
    // false.
    if (!accessibility && accessibilityAskedAt_) stuck = clock_.now() - *accessibilityAskedAt_ > stuckAfter;
    // Each value is stored before its signal, so a slot that reads it back gets the new one. The
    // values handled further down are still the old ones at that moment.
    if (microphone != microphone_) {
        microphone_ = microphone;
        Q_EMIT microphoneChanged();
    }
    // A changed problem text signals too, even if the flag stays the same, because
    // accessibilityStatus shares this signal.
    if (accessibility != accessibility_ || keyboardProblem != keyboardProblem_) {
        accessibility_ = accessibility;
        keyboardProblem_ = std::move(keyboardProblem);
        Q_EMIT accessibilityChanged();
    }
    if (stuck != accessibilityStuck_) {
        accessibilityStuck_ = stuck;
        Q_EMIT accessibilityStuckChanged();
    }
}

QVariantMap PermissionsModel::panelLabels() {
    // No accessibility permission here: what this desktop asks for the key and the paste.
    const auto keyboard = DesktopPermissions::current();
    return {{"microphone", QStringLiteral("Microphone")},
            {"microphoneDetail", QStringLiteral("Required to hear your dictation.")},
            {"accessibility", QString::fromStdString(keyboard.title)},
            {"accessibilityDetail", QString::fromStdString(keyboard.detail)},
            {"meetingAudio", QStringLiteral("Recording a meeting asks once for permission to record this computer's "
                                            "audio.")}};
}

// Calling this while a poll runs changes nothing. The timer's callback runs on another thread, so
// it captures only the weak cell and a copy of the post hook, and looks at the model after the hop
// to the main thread.
void PermissionsModel::startWatching() {
    if (pollTimer_) return;
    std::weak_ptr<PermissionsModel*> weak = self_;
    auto post = hooks_.postToMain;
    pollTimer_ = timers_.scheduleRepeating(pollInterval, [weak, post] {
        post([weak] {
            auto self = weak.lock();
            if (self && *self) (*self)->tick();
        });
    });
}

void PermissionsModel::tick() {
    if (!pollTimer_ || probing_) return;  // a tick queued before the poll ended, or one still asking
    // Stays set until polled() runs, so a probe slower than the 1.5 s interval does not pile up
    // further jobs.
    probing_ = true;
    const bool askMicrophone = !microphone();
    const bool askAccessibility = !accessibility_;
    std::weak_ptr<PermissionsModel*> weak = self_;
    // The job owns copies of the probes and the post hook, because it may run off the main thread
    // and outlive the model.
    auto job = [probes = probes_, post = hooks_.postToMain, weak, askMicrophone, askAccessibility] {
        std::optional<MicrophoneState> microphone;
        std::optional<bool> accessibility;
        std::optional<std::string> keyboardProblem;
        if (askMicrophone) microphone = probes.microphone();
        if (askAccessibility) accessibility = probes.accessibility();
        // The reason is asked for only when this same job has just found the keyboard unwatchable.
        if (accessibility && !*accessibility && probes.keyboardProblem) keyboardProblem = probes.keyboardProblem();
        post([weak, microphone, accessibility, keyboardProblem] {
            auto self = weak.lock();
            if (self && *self) (*self)->polled(microphone, accessibility, keyboardProblem);
        });
    };
    if (hooks_.background) hooks_.background(std::move(job));
    else job();
}

void PermissionsModel::polled(std::optional<MicrophoneState> found, std::optional<bool> accessibility,
                              std::optional<std::string> keyboardProblem) {
    // Cleared before the early return below. If a result arriving after the poll ended left it
    // set, every tick of a later poll would return at once.
    probing_ = false;
    if (!pollTimer_) return;
    // Read before apply() overwrites it; the comparison further down needs the old value to see
    // the change.
    const bool hadAccessibility = accessibility_;
    const bool nowAccessible = accessibility.value_or(accessibility_);
    // A permission that was not asked about keeps its present value. With the microphone granted
    // and only the keyboard probed, found is empty and the microphone stays granted. A watchable
    // keyboard drops any earlier problem text.
    apply(found.value_or(microphone_), nowAccessible,
          nowAccessible ? std::string() : keyboardProblem.value_or(keyboardProblem_));
    if (microphone() && accessibility_) storeIdentity();
    // Only the change from missing to present starts the hotkey, so later polls that still wait
    // for the microphone do not start it again.
    if (!hadAccessibility && accessibility_) {
        hooks_.logFile("push-to-talk key: can be heard now");
        hooks_.startHotkey();
    }
    if (microphone() && accessibility_) stopPolling();
}

// The empty handle makes isWatching() false, makes ticks still queued return early, and lets
// startWatching() schedule anew.
void PermissionsModel::stopPolling() {
    pollTimer_.cancel();
    pollTimer_ = {};
}

void PermissionsModel::storeIdentity() {
    defaults_.set(ShellKeys::permissionsIdentity, hooks_.signingIdentity());
    defaults_.set(ShellKeys::permissionsWereReady, true);
}

// The first call notes the time and asks; later ones show the hint and leave the time alone, so
// the stuck delay counts from the first request. Both make sure that the poll runs.
void PermissionsModel::requestAccessibility() {
    if (!accessibilityAskedAt_) {
        accessibilityAskedAt_ = clock_.now();
        probes_.requestAccessibility();
        hooks_.logFile("push-to-talk key: checked again (there is no permission to ask for here)");
    } else {
        openSettings(SettingsPane::Accessibility);
    }
    startWatching();
}

void PermissionsModel::resetAccessibility() {
    hooks_.logFile("push-to-talk key: checked again (there is no permission entry to reset here)");
    if (accessibilityStuck_) {
        accessibilityStuck_ = false;
        Q_EMIT accessibilityStuckChanged();
    }
    // Starts the stuck delay afresh: after a reset at 30 s, the state cannot be stuck again until
    // 40 s have passed.
    accessibilityAskedAt_ = clock_.now();
    probes_.requestAccessibility();
    openSettings(SettingsPane::Accessibility);
    startWatching();
}

void PermissionsModel::openSettings(SettingsPane pane) {
    if (pane == SettingsPane::Microphone) {
        Q_EMIT settingsHintShown(microphoneHint(microphone_));
        return;
    }
    // The model keeps no state for audio recording, so that pane gets its settings hint whatever
    // the case.
    const bool granted = pane == SettingsPane::Accessibility && accessibility_;
    Q_EMIT settingsHintShown(granted ? grantedHint(pane) : settingsHint(pane));
}

platform::MicrophoneAccess PermissionsModel::microphoneAccess() const {
    switch (microphone_) {
        case MicrophoneState::granted:
            return platform::MicrophoneAccess::available;
        case MicrophoneState::noDevice:
            return platform::MicrophoneAccess::noDevice;
        case MicrophoneState::noServer:
            return platform::MicrophoneAccess::noServer;
        case MicrophoneState::refused:
            break;
    }
    return platform::MicrophoneAccess::refused;
}

PermissionsSnapshot PermissionsModel::snapshot() const {
    // Fills the first three fields in their declared order. microphoneMissing keeps its default,
    // refused, even when the microphone is granted, so it has meaning only while the microphone
    // flag is false.
    PermissionsSnapshot p{microphone(), accessibility_, accessibilityStuck_};
    if (!accessibility_) p.keyboardProblem = accessibilityStatus().toStdString();
    if (microphone_ == MicrophoneState::noDevice) p.microphoneMissing = MicrophoneMissing::noDevice;
    if (microphone_ == MicrophoneState::noServer) p.microphoneMissing = MicrophoneMissing::noServer;
    return p;
}

// The added sentences begin with a space because they follow directly on the text from
// microphoneProblem().
QString PermissionsModel::microphoneHint(MicrophoneState state) {
    switch (state) {
        // The state in the words the sidebar and the capture say it, then what to do.
        case MicrophoneState::noDevice:
            return QString::fromStdString(platform::microphoneProblem(platform::MicrophoneAccess::noDevice)) +
                   QStringLiteral(
                       " Plug one in, or choose one as the input in your desktop's sound settings; Miravo finds it as "
                       "soon as it is there.");
        case MicrophoneState::noServer:
            return QString::fromStdString(platform::microphoneProblem(platform::MicrophoneAccess::noServer)) +
                   QStringLiteral(
                       " Miravo records through PipeWire; start it for this session (most desktops start it at "
                       "login), and Miravo finds the microphone by itself.");
        case MicrophoneState::granted:
            return grantedHint(SettingsPane::Microphone);
        case MicrophoneState::refused:
            break;
    }
    return settingsHint(SettingsPane::Microphone);
}

QString PermissionsModel::grantedHint(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::Microphone:
            return QStringLiteral(
                "Miravo can record from the microphone now. Your desktop's privacy settings (or the sandbox's "
                "PipeWire permission) decide that, and its sound settings choose which input is heard.");
        case SettingsPane::Accessibility:
            return QStringLiteral("Push-to-talk can watch the keyboard now.");
        case SettingsPane::AudioRecording:
            break;
    }
    return settingsHint(pane);
}

// The accessibility pane returns its text directly, while the other two pass through
// PlatformWording first. The view is read only after the switch, which is fine because it points
// at string literals.
QString PermissionsModel::settingsHint(SettingsPane pane) {
    std::string_view original;
    switch (pane) {
        case SettingsPane::Microphone:
            original = "Microphone access denied. Grant it in System Settings > Privacy & Security > Microphone.";
            break;
        case SettingsPane::Accessibility:
            // No permission to grant here: what the session lacks, as the row says it.
            return QString::fromStdString(LorvanInject::HotkeyMonitor::keyboardProblem({}, platform::isWaylandSession()));
        case SettingsPane::AudioRecording:
            original =
                "Miravo needs permission to record this computer's audio. Grant it in System Settings > Privacy & "
                "Security > Audio Recording, or use the meeting app's own audio.";
            break;
    }
    const auto text = platform::PlatformWording::text(original);
    // The length is passed along because a string view need not end in a NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace LorvanApp
