#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>

#include "platform/foundation/PlatformError.h"

namespace platform {

namespace {

// Our environment with `overrides` set on top, as the strings execve takes.
std::vector<std::string> childEnvironment(const ChildProcess::Environment& overrides) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) {
            return text.size() > o.first.size() && text.starts_with(o.first) && text[o.first.size()] == '=';
        });
        if (!replaced) out.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
    return out;
}

// Closes every descriptor from 3 up except `keep` (async-signal-safe: used between fork and exec).
void closeInheritedDescriptors(int keep) {
    if (keep > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(std::max(keep + 1, 3)), ~0u, 0u);
}

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::launch(const std::filesystem::path& executable,
                                                   const std::vector<std::string>& arguments, ExitHandler onExit,
                                                   const Environment& environment) {
    // Everything the child needs is prepared before the fork: after it only async-signal-safe calls.
    std::vector<std::string> storage;
    storage.push_back(executable.string());
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string path = executable.string();
    std::vector<std::string> envStorage = childEnvironment(environment);
    std::vector<char*> envp;
    for (auto& s : envStorage) envp.push_back(s.data());
    envp.push_back(nullptr);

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
        // A child must never outlive the application, whatever ends it, and a server that ignores
        // SIGTERM would: the kernel sends SIGKILL when the launching thread ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // Our sockets, pipes and files stay ours: a child holding one would keep a port or a pipe
        // open after we let it go.
        closeInheritedDescriptors(errorPipe[1]);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // An ignored SIGPIPE (the application ignores it) would stay ignored across exec.
        signal(SIGPIPE, SIG_DFL);
        execve(path.c_str(), argv.data(), envp.data());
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
        // Wait without reaping first; reap under the lock, so the pid is never signalled once it
        // could belong to another process, and a waiter that sees `running` false finds it gone.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        int status = 0;
        {
            std::lock_guard lock(state->mutex);
            while (waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
            }
            state->running = false;
        }
        state->exited.notify_all();
        if (onExit) onExit(status);
        {
            std::lock_guard lock(state->mutex);
            state->reported = true;
        }
        state->exited.notify_all();
    }).detach();
    return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::~ChildProcess() {
    terminate();
}

bool ChildProcess::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

bool ChildProcess::sendSignal(int number) const {
    std::lock_guard lock(state_->mutex);
    return state_->running && kill(state_->pid, number) == 0;
}

void ChildProcess::waitUntilExit() const {
    std::unique_lock lock(state_->mutex);
    state_->exited.wait(lock, [&] { return state_->reported; });
}

void ChildProcess::terminateAndWait(std::chrono::milliseconds grace) {
    std::unique_lock lock(state_->mutex);
    if (!state_->running) return;
    if (!state_->terminateRequested) kill(state_->pid, SIGTERM);
    state_->terminateRequested = true;
    if (!state_->exited.wait_for(lock, grace, [&] { return !state_->running; })) kill(state_->pid, SIGKILL);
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
