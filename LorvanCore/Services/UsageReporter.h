#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Signal.h"
#include "platform/http/HttpClient.h"

namespace LorvanCore {

// Schedules and sends the daily usage ping: a first check a minute after start, then hourly, one ping
// in flight at most. Checks and answers are handled on the main thread (through `postToMain`); only
// the HTTP exchange runs in the background. It runs only where an updater is available, and none
// is on this platform, so the application's reporter stays idle unless configured otherwise.
class UsageReporter {
public:
    struct Configuration {
        std::string endpoint;
        std::string version;
        bool updaterAvailable = false;
        std::chrono::seconds firstCheck{60};
        std::chrono::seconds interval{3600};
    };
    using MainQueue = std::function<void(std::function<void()>)>;

    UsageReporter(platform::UserDefaults& defaults, std::function<bool()> countsAsActiveUser,
                  Configuration configuration, MainQueue postToMain,
                  std::shared_ptr<platform::HttpClient> http = nullptr,
                  platform::TimerService& timers = platform::TimerService::system(),
                  platform::AbsoluteClock& clock = platform::AbsoluteClock::system());
    ~UsageReporter();

    // The version the ping sends: the application's version, "?" when the build has none.
    static std::string currentVersion();

    void start();
    // Whether it ever sends a ping: only where an updater is available.
    bool sends() const { return configuration_.updaterAvailable; }
    // Main thread. True when a ping went out.
    bool pingIfDue();
    // After each answer (or failure) was handled, on the main thread.
    platform::Signal<> exchangeFinished;

private:
    struct Shared;
    void handle(int status, std::chrono::system_clock::time_point checkTime);

    platform::UserDefaults& defaults_;
    std::function<bool()> countsAsActiveUser_;
    Configuration configuration_;
    MainQueue postToMain_;
    // Shared with the request in flight, which may outlive the reporter. Null: the process's client.
    std::shared_ptr<platform::HttpClient> http_;
    platform::TimerService& timers_;
    platform::AbsoluteClock& clock_;
    bool sending_ = false;
    platform::TimerHandle first_;
    platform::TimerHandle repeating_;
    // Lets a late answer find out that the reporter is gone.
    std::shared_ptr<std::atomic<UsageReporter*>> self_;
};

}  // namespace LorvanCore
