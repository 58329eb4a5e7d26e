#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/WaylandConnection.h"

namespace platform {

// A connection to the compositor on a thread of its own, for a road that talks to the compositor (the clipboard,
// the virtual keyboard): its jobs run there one after another, and between them the thread dispatches what the
// compositor sends and serves the files it watches. It connects at once in the background and again at the first
// job after the compositor went away (a compositor restarted, a session resumed). Every wait ends at a deadline,
// and quitting ends them all at once.
class WaylandClient {
public:
    using Clock = WaylandConnection::Clock;
    // What the road keeps for each connection: made on the client's thread when it connects, and given up when
    // the connection broke, before it is closed.
    struct Handlers {
        std::function<void(WaylandConnection&)> connected;
        std::function<void()> lost;
    };
    enum class State { connecting, connected, absent };

    // An empty display name means $WAYLAND_DISPLAY; a path names a socket anywhere.
    explicit WaylandClient(std::string display, Handlers handlers = {});
    // Returns within a moment whatever the compositor does.
    ~WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;

    // Runs the job on the client's thread with a connection (made first where the last one is gone, within the
    // deadline), and waits for it. False when no compositor answered in time, the job said false, or the job had
    // not ended shortly after the deadline: its result is then dropped. A job whose deadline passed while it
    // waited its turn is not run. Its waits are the job's to bound by the same deadline.
    bool call(std::function<bool(WaylandConnection&)> job, Clock::time_point deadline);
    // The same, without waiting for it.
    void post(std::function<void(WaylandConnection&)> job, Clock::time_point deadline);

    // What the last attempt found; no wait.
    State state() const { return state_.load(); }
    // Waits while the first attempt is still connecting, up to the deadline.
    State settled(Clock::time_point deadline) const;

    // Told the events that came on a watched file; returns the next deadline to go on watching, or nothing.
    using Ready = std::function<std::optional<Clock::time_point>(short revents)>;
    // On the client's thread: while the thread is between jobs, `ready` is told the events that come on `fd`,
    // or 0 at the deadline, after which the watch ends. It ends too when `ready` returns nothing, and with the
    // client.
    void watch(int fd, short events, Clock::time_point deadline, Ready ready);

    // How long the background connection at the start may take.
    static constexpr std::chrono::seconds firstConnectBound{5};

private:
    struct Job {
        std::function<void(WaylandConnection*)> run;
        Clock::time_point deadline;
    };
    struct Watch {
        int fd;
        short events;
        Clock::time_point deadline;
        Ready ready;
    };
    void enqueue(Job job);
    void run();
    bool connect(Clock::time_point deadline);
    void dropConnection();
    void idle();
    void setState(State state);

    std::string display_;
    Handlers handlers_;
    std::unique_ptr<WaylandConnection> connection_;
    std::vector<Watch> watches_;
    std::atomic<State> state_{State::connecting};
    mutable std::mutex stateMutex_;
    mutable std::condition_variable stateChanged_;

    int wake_ = -1;
    int stop_ = -1;
    std::mutex jobsMutex_;
    std::deque<Job> jobs_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace platform
