#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/Clock.h"

namespace DuzudAdeve {

// Thrown by a downloader instead of the plain error when the server sent a usable Retry-After value;
// withRetry unwraps it, so callers above it never see the hint.
class RetryAfterHint : public std::exception {
public:
    RetryAfterHint(std::exception_ptr underlying, double retryAfter);
    const std::exception_ptr& underlying() const { return underlying_; }
    double retryAfter() const { return retryAfter_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::exception_ptr underlying_;
    double retryAfter_;
    std::string description_;
};

namespace RetryPolicy {

// Transient failures: the URL-loading codes of a lost or unreachable network, rate limits, stalls,
// invalid artifacts and HTTP 5xx inside downloadFailed.
bool isRetryable(const std::exception& error);
bool isRetryable(const std::exception_ptr& error);
// A task cancellation, or a cancelled request anywhere down the chain of underlying errors.
bool isCancellation(const std::exception& error);
bool isCancellation(const std::exception_ptr& error);

// Runs `operation` (given the attempt number, from 1) until it succeeds, a failure is not transient
// or `maxAttempts` is reached. Waits minBackoff * 2^(attempt-1), or a server's Retry-After (at most 30 s)
// when longer; the wait runs on `timers` and ends with a cancellation on a stop request.
void withRetry(const std::string& label, int maxAttempts, double minBackoff, const AppLogger& logger,
               platform::TimerService& timers, const std::function<void(int attempt)>& operation,
               std::stop_token stop = {});

template <class T>
T withRetry(const std::string& label, int maxAttempts, double minBackoff, const AppLogger& logger,
            platform::TimerService& timers, const std::function<T(int attempt)>& operation, std::stop_token stop = {}) {
    std::optional<T> result;
    withRetry(
        label, maxAttempts, minBackoff, logger, timers, [&](int attempt) { result.emplace(operation(attempt)); },
        stop);
    return std::move(*result);
}

}  // namespace RetryPolicy

}  // namespace DuzudAdeve
