/*
 * Runs jobs on threads in three ways: a fixed pool fed from one locked queue, a group that counts
 * its running threads, and a plain detached thread. Pool workers sleep until a job or the stop
 * flag arrives, and leave only once the queue is empty.
 */
#include "platform/foundation/ThreadPool.h"

#include <algorithm>

#include "platform/foundation/Processors.h"

namespace platform {

ThreadPool::ThreadPool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
}

// Jobs already queued still run before the joins return. It must not run on one of the pool's own
// workers, which would then join itself.
ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
}

ThreadPool& ThreadPool::shared() {
    // As many as the processors this process may use (not the machine's), and a few at least: its jobs
    // are short, but one may wait on a file or a lock.
    static ThreadPool pool(std::max(4u, usableProcessorCount()));
    return pool;
}

void ThreadPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void ThreadPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Called without the lock, so a job may post further jobs and other workers go on
        // meanwhile.
        job();
    }
}

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) {}

void TaskGroup::spawn(std::function<void()> job) const {
    {
        std::lock_guard lock(state_->mutex);
        // Counted before the thread starts, so a wait right after spawn already sees the job.
        ++state_->running;
    }
    // The thread holds the state itself, so the group may be destroyed while the job runs.
    std::thread([state = state_, job = std::move(job)]() mutable {
        job();
        job = nullptr;
        std::lock_guard lock(state->mutex);
        --state->running;
        state->ended.notify_all();
    }).detach();
}

bool TaskGroup::wait(std::chrono::milliseconds bound) const {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, bound, [this] { return state_->running == 0; });
}

void detachedTask(std::function<void()> job) {
    std::thread(std::move(job)).detach();
}

}  // namespace platform
