#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/ThreadPool.h"

namespace LorvanCore {

// "<label> did not finish within <whole seconds>s."
class TimedOutError : public platform::LocalizedError {
public:
    TimedOutError(double seconds, std::string label);
    double seconds() const { return seconds_; }
    const std::string& label() const { return label_; }
    static std::string describe(double seconds, const std::string& label);

private:
    double seconds_;
    std::string label_;
};

namespace detail {

// Decides which of the operation, the deadline and the caller's cancellation came first.
// Shared by the waiting caller, the operation's thread and the timer; the first offer wins.
template <class T>
class DeadlineRace {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Outcome = std::variant<Value, std::exception_ptr>;

    void finish(Outcome outcome) {
        std::optional<std::stop_source> operation;
        platform::TimerHandle timer;
        {
            std::lock_guard lock(mutex_);
            if (result_) return;
            result_ = std::move(outcome);
            operation = std::exchange(operation_, std::nullopt);
            timer = std::exchange(timer_, {});
        }
        // Outside the lock: cancelling must not run into it again.
        if (operation) operation->request_stop();
        timer.cancel();
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        settled_.notify_all();
    }

    void install(std::stop_source operation, platform::TimerHandle timer) {
        {
            std::lock_guard lock(mutex_);
            if (!result_) {
                operation_ = std::move(operation);
                timer_ = std::move(timer);
                return;
            }
        }
        operation.request_stop();
        timer.cancel();
    }

    bool isSettled() {
        std::lock_guard lock(mutex_);
        return result_.has_value();
    }

    // Returns once the winner has also disarmed the timer: the caller may destroy the timer service
    // as soon as it has its answer.
    Outcome wait() {
        std::unique_lock lock(mutex_);
        settled_.wait(lock, [this] { return disarmed_; });
        return *result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable settled_;
    std::optional<Outcome> result_;
    bool disarmed_ = false;
    std::optional<std::stop_source> operation_;
    platform::TimerHandle timer_;
};

}  // namespace detail

// Runs `operation` on a thread of its own against a deadline. The first of the operation's end, the
// deadline and the caller's cancellation wins; the caller never waits for the loser, which is asked
// to stop through its stop token and whose late result is dropped. Throws the operation's own error
// unchanged, TimedOutError, or platform::CancellationError.
template <class T>
T withTimeout(double seconds, std::string label, std::function<T(std::stop_token)> operation,
              std::stop_token caller = {}, platform::TimerService& timers = platform::TimerService::system()) {
    using Race = detail::DeadlineRace<T>;
    auto race = std::make_shared<Race>();

    std::stop_callback onCallerCancel(caller,
                                      [race] { race->finish(std::make_exception_ptr(platform::CancellationError())); });

    std::stop_source operationStop;
    // Armed before the operation starts, so a caller cancelled on entry never runs it.
    const double clamped = seconds > 0 ? seconds : 0.0;
    const auto delay = std::chrono::nanoseconds(static_cast<std::uint64_t>(clamped * 1'000'000'000.0));
    auto timer = timers.schedule(
        delay, [race, seconds, label] { race->finish(std::make_exception_ptr(TimedOutError(seconds, label))); });
    race->install(operationStop, timer);

    platform::detachedTask([race, token = operationStop.get_token(), operation = std::move(operation)] {
        if (token.stop_requested()) {
            race->finish(std::make_exception_ptr(platform::CancellationError()));
            return;
        }
        try {
            if constexpr (std::is_void_v<T>) {
                operation(token);
                race->finish(std::monostate{});
            } else {
                race->finish(operation(token));
            }
        } catch (...) {
            race->finish(std::current_exception());
        }
    });

    auto outcome = race->wait();
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(outcome));
}

}  // namespace LorvanCore
