#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/foundation/PlatformError.h"

namespace platform {

std::shared_ptr<ChildProcess> ChildProcess::launch(const std::filesystem::path& executable,
                                                   const std::vector<std::string>& arguments, ExitHandler onExit) {
    // Everything the child needs is prepared before the fork: after it only async-signal-safe calls.
    std::vector<std::string> storage;
    storage.push_back(executable.string());
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string path = executable.string();

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) throw PlatformError::fromErrno(errno, "pipe");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        close(errorPipe[0]);
        close(errorPipe[1]);
        throw PlatformError::fromErrno(err, "fork");
    }
    if (pid == 0) {
        // A child must never outlive the application, whatever ends it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(path.c_str(), argv.data());
        const int err = errno;
        (void)!write(errorPipe[1], &err, sizeof err);
        _exit(127);
    }
    close(errorPipe[1]);
    int childError = 0;
    ssize_t n;
    do n = read(errorPipe[0], &childError, sizeof childError);
    while (n < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        waitpid(pid, nullptr, 0);
        throw PlatformError::fromErrno(childError, "launch " + path);
    }
    auto state = std::make_shared<State>();
    state->pid = pid;
    std::thread([state, onExit = std::move(onExit)] {
        // Wait without reaping first, so the pid stays ours until `running` is false.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
        {
            std::lock_guard lock(state->mutex);
            state->running = false;
        }
        int status = 0;
        while (waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {}
        state->exited.notify_all();
        if (onExit) onExit(status);
    }).detach();
    return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::~ChildProcess() { terminate(); }

bool ChildProcess::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void ChildProcess::waitUntilExit() const {
    std::unique_lock lock(state_->mutex);
    state_->exited.wait(lock, [&] { return !state_->running; });
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    std::lock_guard lock(state_->mutex);
    if (!state_->running || state_->terminateRequested) return;
    state_->terminateRequested = true;
    kill(state_->pid, SIGTERM);
    std::thread([state = state_, deadline = std::chrono::steady_clock::now() + grace] {
        std::unique_lock lock(state->mutex);
        if (!state->exited.wait_until(lock, deadline, [&] { return !state->running; })) kill(state->pid, SIGKILL);
    }).detach();
}

}  // namespace platform
