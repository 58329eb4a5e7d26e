#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A child program started from an argument vector (never through a shell), with standard input
// inherited, standard output and error discarded and no other descriptor of ours. The child is
// killed (SIGKILL, which it cannot ignore) when the thread that launched it ends, and so whenever the
// application ends, crashed or not: launch from a thread that lives as long as the child should.
class ChildProcess {
public:
    // Called once on a watcher thread when the child has exited, with its wait status.
    using ExitHandler = std::function<void(int waitStatus)>;
    // Variables set in the child's environment on top of ours ("NAME", "value").
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Throws PlatformError (POSIX domain) when the program cannot be started.
    static std::shared_ptr<ChildProcess> launch(const std::filesystem::path& executable,
                                                const std::vector<std::string>& arguments, ExitHandler onExit,
                                                const Environment& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return state_->pid; }
    bool isRunning() const;

    // Sends `number` to the child, as long as it has not been reaped; false once it has (its pid may be
    // another process's by then) or when the kill fails. Signal it through this, not through pid().
    bool sendSignal(int number) const;

    // Asks the child to end (SIGTERM) and kills it (SIGKILL) when it is still there after the grace
    // period. Returns at once.
    void terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // The same, waiting: returns once the child has exited and been reaped. For shutdown, where a
    // grace thread would die with the application before it could kill.
    void terminateAndWait(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // Blocks until the child has exited and the exit handler has returned, so that what the handler
    // recorded can be read. Dropping the object ends a child still running, gracefully.
    void waitUntilExit() const;

private:
    // Shared with the watcher and the grace-period threads, which may outlive this object.
    struct State {
        pid_t pid = 0;
        std::mutex mutex;
        std::condition_variable exited;
        bool running = true;  // while true the pid is not reaped, so signalling it is safe
        bool terminateRequested = false;
        bool reported = false;  // the exit handler has returned
    };
    explicit ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace platform
