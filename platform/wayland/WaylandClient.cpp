#include "platform/wayland/WaylandClient.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <future>

namespace platform {

namespace {
// How long after its deadline a caller still waits for a job: its waits end at the deadline, then it returns.
constexpr auto jobGrace = std::chrono::milliseconds(250);
}  // namespace

WaylandClient::WaylandClient(std::string display, Handlers handlers)
    : display_(std::move(display)), handlers_(std::move(handlers)) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0 || stop_ < 0) {
        setState(State::absent);
        return;
    }
    // The first connection is made at once, off the caller's thread: the first question finds it made.
    enqueue({[](WaylandConnection*) {}, Clock::now() + firstConnectBound});
    thread_ = std::thread([this] { run(); });
}

WaylandClient::~WaylandClient() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    for (int fd : {wake_, stop_})
        if (fd >= 0) ::close(fd);
}

void WaylandClient::setState(State state) {
    {
        std::lock_guard lock(stateMutex_);
        state_ = state;
    }
    stateChanged_.notify_all();
}

WaylandClient::State WaylandClient::settled(Clock::time_point deadline) const {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait_until(lock, deadline, [this] { return state_.load() != State::connecting; });
    return state_.load();
}

void WaylandClient::enqueue(Job job) {
    {
        std::lock_guard lock(jobsMutex_);
        jobs_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

bool WaylandClient::call(std::function<bool(WaylandConnection&)> job, Clock::time_point deadline) {
    if (!thread_.joinable()) return false;
    // The job may outlive this call: what it answers into is shared.
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    enqueue({[job = std::move(job), answer](WaylandConnection* connection) {
                 answer->set_value(connection && job(*connection));
             },
             deadline});
    if (result.wait_until(deadline + jobGrace) != std::future_status::ready) return false;
    return result.get();
}

void WaylandClient::post(std::function<void(WaylandConnection&)> job, Clock::time_point deadline) {
    if (!thread_.joinable()) return;
    enqueue({[job = std::move(job)](WaylandConnection* connection) {
                 if (connection) job(*connection);
             },
             deadline});
}

void WaylandClient::watch(int fd, short events, Clock::time_point deadline, Ready ready) {
    watches_.push_back({fd, events, deadline, std::move(ready)});
}

bool WaylandClient::connect(Clock::time_point deadline) {
    if (connection_ && !connection_->broken()) return true;
    dropConnection();
    connection_ = WaylandConnection::open(display_, deadline, stop_);
    if (!connection_) {
        setState(State::absent);
        return false;
    }
    if (handlers_.connected) handlers_.connected(*connection_);
    setState(connection_->broken() ? State::absent : State::connected);
    return !connection_->broken();
}

void WaylandClient::dropConnection() {
    if (!connection_) return;
    if (handlers_.lost) handlers_.lost();
    connection_.reset();
    setState(State::absent);
}

void WaylandClient::run() {
    // The roads write into other programs' pipes from here: a reader that went away makes a write fail with
    // EPIPE, and ends nothing.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (!stopping_) {
        std::deque<Job> jobs;
        {
            std::lock_guard lock(jobsMutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) {
            if (stopping_) break;
            // A caller that has given up on the job is not surprised by it afterwards.
            const bool due = Clock::now() < job.deadline;
            job.run(due && connect(job.deadline) ? connection_.get() : nullptr);
        }
        if (stopping_) break;
        idle();
    }
    // What the roads made goes before the connection, on this thread.
    dropConnection();
    watches_.clear();
}

// Between jobs: what the compositor sends is dispatched and the watched files served, until a job comes.
void WaylandClient::idle() {
    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    auto until = Clock::now() + std::chrono::minutes(1);
    for (const auto& w : watches_) {
        fds.push_back({w.fd, w.events, 0});
        until = std::min(until, w.deadline);
    }
    bool alive = false;
    if (connection_ && !connection_->broken()) {
        alive = connection_->dispatchOnce(until, fds);
        if (!alive && !connection_->interrupted()) dropConnection();
    }
    if (!alive) {
        fds.push_back({stop_, POLLIN, 0});
        int ready;
        do {
            ready = ::poll(fds.data(), fds.size(), remainingMs(until));
        } while (ready < 0 && errno == EINTR);
        fds.pop_back();
    }
    std::uint64_t count;
    while (::read(wake_, &count, sizeof count) > 0) {
    }
    // The watches are told in the order they were made. Those made meanwhile (a request dispatched above) and
    // those a watch makes are told the next time.
    std::vector<Watch> current;
    current.swap(watches_);
    const auto now = Clock::now();
    for (std::size_t i = 0; i < current.size(); ++i) {
        auto& w = current[i];
        const short revents = i + 1 < fds.size() ? fds[i + 1].revents : 0;
        if (i + 1 >= fds.size()) {
            watches_.push_back(std::move(w));
            continue;
        }
        if (!revents && now < w.deadline) {
            watches_.push_back(std::move(w));
            continue;
        }
        if (const auto next = w.ready(revents); next && revents) {
            w.deadline = *next;
            watches_.push_back(std::move(w));
        }
    }
}

}  // namespace platform
