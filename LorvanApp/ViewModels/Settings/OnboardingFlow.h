#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform {
class UserDefaults;
}

namespace LorvanApp {

// Whether the setup assistant shows at launch, in which mode, and what ending setup does. The
// assistant's progress lives in five user-defaults keys (`ShellKeys`); the three that mark setup only
// ever become true. Main thread only.
class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(bool presented READ presented NOTIFY changed)
    Q_PROPERTY(bool permissionsOnly READ permissionsOnly NOTIFY changed)

public:
    struct Hooks {
        // The identity the desktop's permissions belong to (here the application's own).
        std::function<std::string()> signingIdentity;
        // Asks the permissions again and keeps asking until both are granted.
        std::function<void()> watchPermissions;
        // Brings the main window up without changing its section; the sheet lies over it.
        std::function<void()> showMainWindow;
        std::function<void()> startHotkey;
        std::function<void()> startMeetingWatcher;
        // Fetches the speaker-separation models on a worker when they are missing; returns at once.
        std::function<void()> fetchSpeakerModels;
        // Opens the settings where the summary model is chosen.
        std::function<void()> configureSummary;
        std::function<void(std::string_view)> logFile;
    };

    OnboardingFlow(platform::UserDefaults& defaults, Hooks hooks, QObject* parent = nullptr);

    // The full assistant is due at launch: setup never finished, and either the main window was never
    // used or setup was started before.
    static bool shouldPresent(const platform::UserDefaults& defaults);
    // The permissions-only assistant is due: not `ready`, and the permissions were recorded for
    // another identity, never recorded, or recorded as ready and lost since.
    static bool needsPermissionsAgain(bool ready, const platform::UserDefaults& defaults, std::string_view identity);

    bool presented() const { return presented_; }
    bool permissionsOnly() const { return permissionsOnly_; }

    void show();
    // Records the identity as not ready first, so one loss brings the step back once.
    void showPermissions();
    // "Finish setup": marks setup finished, hides the sheet, starts the hotkey and the meeting watcher
    // and fetches the speaker models in the background.
    Q_INVOKABLE void finish();
    // "Set up later": hides the sheet and starts what the launch held back; setup stays unfinished.
    Q_INVOKABLE void later();
    // "Done" of the permissions-only assistant.
    Q_INVOKABLE void permissionsDone();
    // "Set up summaries": setup is finished first, then the settings open on the summary model.
    Q_INVOKABLE void setUpSummaries();

Q_SIGNALS:
    void changed();

private:
    void present(bool permissionsOnly);
    void hide();

    platform::UserDefaults& defaults_;
    Hooks hooks_;
    bool presented_ = false;
    bool permissionsOnly_ = false;
};

}  // namespace LorvanApp
