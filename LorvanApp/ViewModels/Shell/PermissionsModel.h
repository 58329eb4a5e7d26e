#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "platform/audio/AudioBackend.h"
#include "platform/foundation/Clock.h"

namespace platform {
class UserDefaults;
}

namespace LorvanApp {

// The two permissions push-to-talk and recording need, as the views see them. Here "microphone"
// means PipeWire shows this process a source to record (and, when it does not, why: nothing is
// connected, the server keeps it from us, or no server answers), and "accessibility" that the push-to-talk
// listener can watch the keyboard. The model polls every 1.5 s while either is missing, asking again
// only for what is missing and off the main thread, starts the hotkey when the listener becomes
// possible, and notices when asking seemed to do nothing. There is no privacy pane to open: the views
// show what to do instead (`settingsHint`).
class PermissionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the composition root")
    Q_PROPERTY(bool microphone READ microphone NOTIFY microphoneChanged)
    Q_PROPERTY(MicrophoneState microphoneState READ microphoneState NOTIFY microphoneChanged)
    // What the microphone's row says of its state, without a press: why it cannot record and what to do,
    // in the sidebar's and the capture's words ("No microphone is connected. Plug one in, …"); empty while
    // it can record. Nothing here answers a request for the microphone (PipeWire lets this process record
    // or it does not), so the row has no "Grant".
    Q_PROPERTY(QString microphoneStatus READ microphoneStatus NOTIFY microphoneChanged)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY accessibilityChanged)
    // What the keyboard's row says without a press while push-to-talk cannot hear the keyboard: why, and what
    // would let it (`KeyboardFacts`); empty while it can. Nothing to grant either.
    Q_PROPERTY(QString accessibilityStatus READ accessibilityStatus NOTIFY accessibilityChanged)
    Q_PROPERTY(bool accessibilityStuck READ accessibilityStuck NOTIFY accessibilityStuckChanged)
    // The permissions panel's fixed texts, by key ("microphone", "microphoneDetail", …).
    Q_PROPERTY(QVariantMap panelLabels READ panelLabels CONSTANT)

public:
    enum class SettingsPane { Microphone, Accessibility, AudioRecording };
    Q_ENUM(SettingsPane)
    // What the microphone check found: a source to record, or the cause there is none.
    enum class MicrophoneState { granted, refused, noDevice, noServer };
    Q_ENUM(MicrophoneState)

    // The platform checks; each may take a moment but never waits on the user.
    struct Probes {
        std::function<MicrophoneState()> microphone;
        std::function<bool()> accessibility;
        // Asks with the platform's prompt, where it has one; here the check again.
        std::function<void()> requestAccessibility;
        // While the keyboard cannot be watched: why, and what would let it (`KeyboardFacts::problem`). Unset,
        // the rows say only that it cannot.
        std::function<std::string()> keyboardProblem;
    };
    struct Hooks {
        std::function<void()> startHotkey;
        std::function<std::string()> signingIdentity;
        std::function<void(std::string_view)> logFile;
        // Runs a job on the main thread later; timer callbacks arrive on the timer service's thread.
        std::function<void(std::function<void()>)> postToMain;
        // Runs the poll's probes away from the main thread; unset, they run where the tick runs.
        std::function<void(std::function<void()>)> background;
    };

    static constexpr std::chrono::milliseconds pollInterval{1500};
    static constexpr std::chrono::seconds stuckAfter{10};

    PermissionsModel(Probes probes, Hooks hooks, platform::UserDefaults& defaults, platform::MonotonicClock& clock,
                     platform::TimerService& timers, QObject* parent = nullptr);
    ~PermissionsModel() override;

    bool microphone() const { return microphone_ == MicrophoneState::granted; }
    MicrophoneState microphoneState() const { return microphone_; }
    // The same, as the capture's check names it.
    platform::MicrophoneAccess microphoneAccess() const;
    // Nothing refuses the microphone, there is just none to record yet: setup may go on without it,
    // as without any device that is plugged in later.
    bool noMicrophoneYet() const {
        return microphone_ == MicrophoneState::noDevice || microphone_ == MicrophoneState::noServer;
    }
    QString microphoneStatus() const { return microphone() ? QString() : microphoneHint(microphone_); }
    bool accessibility() const { return accessibility_; }
    QString accessibilityStatus() const;
    bool accessibilityStuck() const { return accessibilityStuck_; }
    // Both permissions as the status rules read them.
    PermissionsSnapshot snapshot() const;
    bool isWatching() const { return static_cast<bool>(pollTimer_); }

    Q_INVOKABLE void refresh();
    static QVariantMap panelLabels();
    Q_INVOKABLE void startWatching();
    Q_INVOKABLE void requestAccessibility();
    // Whether access was asked for already: a request now shows what to do instead of asking.
    bool accessibilityAsked() const { return accessibilityAskedAt_.has_value(); }
    // No privacy database to reset here: forget the stuck state, ask again and say what to do.
    Q_INVOKABLE void resetAccessibility();
    // Shows what to do for that permission, or, once it is granted, what decides it (`settingsHintShown`).
    Q_INVOKABLE void openSettings(SettingsPane pane);
    // What the user does on this desktop to grant that permission; for the microphone, when the server
    // refuses it.
    Q_INVOKABLE static QString settingsHint(SettingsPane pane);
    // What the user does about a microphone the check did not find, by the cause it found.
    static QString microphoneHint(MicrophoneState state);
    // What decides that permission on this desktop, said while it is granted.
    static QString grantedHint(SettingsPane pane);

Q_SIGNALS:
    void microphoneChanged();
    void accessibilityChanged();
    void accessibilityStuckChanged();
    void settingsHintShown(const QString& hint);

private:
    void tick();
    // What a poll's probes found; nothing for a permission it did not ask about.
    void polled(std::optional<MicrophoneState> microphone, std::optional<bool> accessibility,
                std::optional<std::string> keyboardProblem);
    void apply(MicrophoneState microphone, bool accessibility, std::string keyboardProblem);
    std::string probeKeyboard(bool accessibility) const;
    void stopPolling();
    void storeIdentity();

    Probes probes_;
    Hooks hooks_;
    platform::UserDefaults& defaults_;
    platform::MonotonicClock& clock_;
    platform::TimerService& timers_;
    // Refused until the first check says otherwise.
    MicrophoneState microphone_ = MicrophoneState::refused;
    bool accessibility_ = false;
    std::string keyboardProblem_;
    bool accessibilityStuck_ = false;
    bool probing_ = false;
    std::optional<std::chrono::nanoseconds> accessibilityAskedAt_;
    platform::TimerHandle pollTimer_;
    // Lets a tick queued before the model went away find out.
    std::shared_ptr<PermissionsModel*> self_;
};

}  // namespace LorvanApp
