#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "LorvanApp/Controllers/Shell/AppDelegate.h"
#include "LorvanCore/Navigation/AppSection.h"
#include "platform/foundation/Clock.h"

namespace LorvanApp {

// The application's windows as bringing the main window forward needs them.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual bool hasMainWindow() = 0;
    // Handles "miravo://main": makes the main window. `activate` false: without taking focus.
    virtual void openMainWindowLink(bool activate) = 0;
    // Hides the tray's window and every floating panel that is shown.
    virtual void hidePanels() = 0;
    virtual bool otherAppIsFullScreen() = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Asks for focus (the window's own request and the window manager's active-window request).
    virtual void activateApplication() = 0;
    virtual bool isApplicationActive() = 0;
    // Shows the main window on the current desktop, restores it when minimized and raises it.
    virtual void bringMainWindowForward() = 0;
};

// Brings the main window to the front from anywhere: opens it when needed, waits for it, asks for
// focus, asks again when the window manager declined, and takes focus back once when it was lost
// right after opening. Main thread only; the waits run on the injected timers.
class MainWindowActivation {
public:
    using MainQueue = std::function<void(std::function<void()>)>;

    static constexpr std::chrono::milliseconds windowPoll{25};
    static constexpr int windowPollAttempts = 40;
    static constexpr std::chrono::milliseconds declineCheck{250};
    static constexpr std::chrono::milliseconds holdPeriod{1500};

    MainWindowActivation(WindowHost& host, std::function<void(LorvanCore::AppSection)> requestSection,
                         platform::TimerService& timers, MainQueue postToMain,
                         std::function<void(std::string_view)> logFile);
    ~MainWindowActivation();

    void show(std::optional<LorvanCore::AppSection> section = std::nullopt);
    // `then` may run up to three times: it must be safe to repeat.
    void activate(std::function<void()> then);
    // The host tells when the application lost focus.
    void applicationDidResignActive();
    // A window shown together with the main one (the settings asked for from the tray) stays in front:
    // `raise` runs after each bringing forward of the main window, the repeats included, until the
    // next show. It may run several times.
    void keepInFront(std::function<void()> raise);

private:
    struct Hold {
        std::function<void()> then;
    };
    void waitForWindow(int attempts, std::function<void()> then);
    void finishShow();
    void after(std::chrono::milliseconds delay, std::function<void()> job);

    WindowHost& host_;
    std::function<void(LorvanCore::AppSection)> requestSection_;
    platform::TimerService& timers_;
    MainQueue post_;
    std::function<void(std::string_view)> logFile_;
    std::vector<std::shared_ptr<Hold>> holds_;
    std::function<void()> inFront_;
    std::shared_ptr<MainWindowActivation*> self_;
};

}  // namespace LorvanApp
