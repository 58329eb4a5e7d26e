#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform {

// A fixed set of worker threads taking jobs in submission order. `shared()` is the process-wide
// pool for short background jobs; work that may block for long gets a pool (or queue) of its own.
class ThreadPool {
public:
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    static ThreadPool& shared();

    std::size_t size() const { return workers_.size(); }

    void post(std::function<void()> job);

    template <class F>
    auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Jobs on threads of their own that their owner can wait for before it ends the process: a job left
// running into the exit touches what the exit tears down. Copies share one group, so a copy can be
// handed out as the spawner of work that outlives the owner's scope. A job's captures are released
// before the group counts it as ended.
class TaskGroup {
public:
    TaskGroup();

    // Safe from any thread, also from within a job of the group.
    void spawn(std::function<void()> job) const;
    // Waits up to `bound` for every job (those started meanwhile too); whether none runs now.
    bool wait(std::chrono::milliseconds bound) const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        std::size_t running = 0;
    };
    std::shared_ptr<State> state_;
};

// Starts a job on a thread of its own that nobody joins: the job must own (share) all it touches.
// Used where the caller must never wait for the work, as when a deadline abandons an operation.
void detachedTask(std::function<void()> job);

// Lets go of `owner` (a unique or shared pointer) on a thread of its own. For an owner whose
// destructor joins the very thread that is dropping it, which would otherwise wait for itself.
template <class Owner>
void releaseOnAnotherThread(Owner& owner) {
    std::thread([held = std::move(owner)]() mutable { held.reset(); }).detach();
}

}  // namespace platform
