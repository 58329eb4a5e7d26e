#pragma once
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// A stream of values handed from a producer to one consumer on another thread, with unbounded
// buffering: the producer never blocks. It ends normally or with an error. A termination handler, when
// set, runs once: when the stream ends or when its consumer releases it, whichever comes first.
template <class T>
class AsyncThrowingStream {
public:
    // Producer side. Values after the end are dropped.
    void yield(T value) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            buffer_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    void finish(std::exception_ptr error = nullptr) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
            error_ = error;
        }
        changed_.notify_all();
        terminate();
    }
    // Set before the producer starts; runs at once when the stream has already terminated.
    void setTerminationHandler(std::function<void()> handler) {
        {
            std::lock_guard lock(mutex_);
            if (!terminated_) {
                onTermination_ = std::move(handler);
                return;
            }
        }
        if (handler) handler();
    }

    // Consumer side: the next value; none once the stream ended normally; the error (thrown once,
    // after every buffered value) when it ended with one. A stop request throws CancellationError.
    std::optional<T> next(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [&] { return !buffer_.empty() || finished_; });
        if (!buffer_.empty()) {
            T value = std::move(buffer_.front());
            buffer_.pop_front();
            return value;
        }
        if (!finished_) throw platform::CancellationError();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return std::nullopt;
    }
    // Consumer side: no more values are wanted. Runs the termination handler once.
    void release() { terminate(); }

private:
    void terminate() {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (terminated_) return;
            terminated_ = true;
            handler = std::move(onTermination_);
        }
        if (handler) handler();
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> buffer_;
    bool finished_ = false;
    bool terminated_ = false;
    std::exception_ptr error_;
    std::function<void()> onTermination_;
};

}  // namespace DuzudAdeve
