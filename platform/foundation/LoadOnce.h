#pragma once
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// An engine loaded once for the process and then shared: the first caller loads it on its own
// thread, callers that arrive meanwhile wait for that load and get its engine or its failure, and
// after a failure the next caller starts over. Safe to use from several threads.
template <class T>
class LoadOnce {
public:
    using Loader = std::function<std::shared_ptr<T>()>;

    explicit LoadOnce(Loader loader) : loader_(std::move(loader)) {}
    LoadOnce(const LoadOnce&) = delete;
    LoadOnce& operator=(const LoadOnce&) = delete;

    // The loaded engine, loading it first when needed. Throws what the loader threw.
    std::shared_ptr<T> get() {
        std::unique_lock lock(mutex_);
        if (ready_) return ready_;
        if (loading_.valid()) {
            auto waiting = loading_;
            lock.unlock();
            return waiting.get();
        }
        std::promise<std::shared_ptr<T>> promise;
        loading_ = promise.get_future().share();
        lock.unlock();
        try {
            auto loaded = loader_();
            lock.lock();
            ready_ = loaded;
            loading_ = {};
            lock.unlock();
            promise.set_value(loaded);
            return loaded;
        } catch (...) {
            lock.lock();
            loading_ = {};
            lock.unlock();
            promise.set_exception(std::current_exception());
            throw;
        }
    }

    // The engine when it is loaded; never starts a load.
    std::shared_ptr<T> loaded() const {
        std::lock_guard lock(mutex_);
        return ready_;
    }

private:
    Loader loader_;
    mutable std::mutex mutex_;
    std::shared_ptr<T> ready_;
    std::shared_future<std::shared_ptr<T>> loading_;
};

}  // namespace platform
