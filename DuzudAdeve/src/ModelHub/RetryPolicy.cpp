/*
 * Decides which download errors are worth another attempt, recognises cancellations buried in
 * wrapped errors, and runs an operation with exponential back-off. withRetry() unwraps a
 * RetryAfterHint to get the real error and the server's suggested delay, asks isRetryable() about
 * that error, and then waits or rethrows. The exception_ptr overloads go through inspect(), which
 * rethrows the stored error to reach its concrete type.
 */
#include "DuzudAdeve/ModelHub/RetryPolicy.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/src/ModelHub/DownloadTimers.h"
#include "platform/foundation/PlatformError.h"

namespace DuzudAdeve {

using platform::PlatformError;
using platform::URLErrorCode;

// The description is made from the member because the parameter has already been moved from;
// underlying_ must therefore be declared before description_.
RetryAfterHint::RetryAfterHint(std::exception_ptr underlying, double retryAfter)
    : underlying_(std::move(underlying)), retryAfter_(retryAfter), description_(describe(underlying_)) {}

namespace RetryPolicy {

namespace {

// A null pointer, or a thrown object not derived from std::exception, yields false. The reference
// passed to f is meant for use during the call only.
template <class F>
bool inspect(const std::exception_ptr& error, F&& f) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return f(e);
    } catch (...) {
        return false;
    }
}

constexpr int kUserCancelled = 3072;

}  // namespace

bool isRetryable(const std::exception& error) {
    if (auto* p = dynamic_cast<const PlatformError*>(&error)) {
        // Platform errors outside the URL domain, such as file errors, are final.
        if (p->domain() != PlatformError::Domain::url) return false;
        switch (static_cast<URLErrorCode>(p->code())) {
            case URLErrorCode::timedOut:
            case URLErrorCode::cannotFindHost:
            case URLErrorCode::cannotConnectToHost:
            case URLErrorCode::networkConnectionLost:
            case URLErrorCode::dnsLookupFailed:
            case URLErrorCode::resourceUnavailable:
            case URLErrorCode::notConnectedToInternet:
            case URLErrorCode::secureConnectionFailed:
                return true;
            default:
                return false;
        }
    }
    if (auto* d = dynamic_cast<const DownloadError*>(&error)) {
        switch (d->kind()) {
            case DownloadError::Kind::rateLimited:
            case DownloadError::Kind::stalled:
            case DownloadError::Kind::invalidArtifact:
                return true;
            case DownloadError::Kind::downloadFailed:
                // The wrapped cause decides: a 503 is retried, while a 404 or a cause that is no
                // HTTPStatusError is not.
                return inspect(d->underlying(), [](const std::exception& u) {
                    auto* status = dynamic_cast<const HTTPStatusError*>(&u);
                    return status && status->statusCode() >= 500 && status->statusCode() <= 599;
                });
            default:
                return false;
        }
    }
    return false;
}

bool isRetryable(const std::exception_ptr& error) {
    return inspect(error, [](const std::exception& e) { return isRetryable(e); });
}

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const platform::CancellationError*>(&error)) return true;
    std::set<const void*> seen;
    const std::exception* current = &error;
    std::exception_ptr holder;  // keeps the current underlying error alive while we look at it
    // Walks down the chain of underlying errors; remembering visited addresses stops the loop if a
    // chain leads back to itself.
    while (current && seen.insert(current).second) {
        if (auto* p = dynamic_cast<const PlatformError*>(current)) {
            if (p->isURL(URLErrorCode::cancelled)) return true;
            if (p->domain() == PlatformError::Domain::file && p->code() == kUserCancelled) return true;
        }
        std::exception_ptr next;
        if (auto* d = dynamic_cast<const DownloadError*>(current)) next = d->underlying();
        else if (auto* h = dynamic_cast<const RetryAfterHint*>(current)) next = h->underlying();
        if (!next) return false;
        const std::exception* found = nullptr;
        try {
            std::rethrow_exception(next);
        } catch (const std::exception& e) {
            found = &e;
        } catch (...) {
            return false;  // no error of ours below this one
        }
        // current will point into the exception owned by next, which goes out of scope at the end
        // of this pass, so ownership moves to holder first.
        holder = next;
        current = found;
    }
    return false;
}

bool isCancellation(const std::exception_ptr& error) {
    return inspect(error, [](const std::exception& e) { return isCancellation(e); });
}

// Attempts are numbered from 1. The last error, or the first one not worth retrying, is rethrown
// without its RetryAfterHint wrapper.
void withRetry(const std::string& label, int maxAttempts, double minBackoff, const AppLogger& logger,
               platform::TimerService& timers, const std::function<void(int attempt)>& operation,
               std::stop_token stop) {
    if (maxAttempts < 1) throw std::invalid_argument("withRetry needs at least one attempt");
    if (!std::isfinite(minBackoff) || minBackoff < 0) throw std::invalid_argument("withRetry needs a finite back-off");
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr error;
        double hint = 0;
        try {
            operation(attempt);
            return;
        } catch (const RetryAfterHint& h) {
            error = h.underlying();
            hint = h.retryAfter();
        } catch (...) {
            error = std::current_exception();
        }
        if (attempt == maxAttempts || !isRetryable(error)) std::rethrow_exception(error);
        // Doubles with each attempt: a minimum of 1 second gives 1, 2, then 4.
        double backoff = minBackoff * std::pow(2.0, attempt - 1);
        // The server can lengthen the wait to at most 30 seconds: a hint of 45 on attempt 3 waits
        // 30 rather than 4. The back-off itself is not capped, and a NaN hint counts as none.
        double cappedHint = std::isnan(hint) ? 0 : std::min(hint, 30.0);
        double wait = std::max(backoff, cappedHint);
        // Beyond what any caller passes; refuse rather than overflow the nanosecond count.
        if (!(wait < 1e9)) std::rethrow_exception(error);
        // From here wait is below 1e9 seconds, so the product with 1e9 fits in a long long. The
        // negated comparison above also catches NaN and infinity from the power.
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.1f", wait);
        logger.warning("Download attempt " + std::to_string(attempt) + " for " + label + " failed: " + describe(error) +
                       ". Retrying in " + seconds + "s" + (cappedHint > backoff ? " (server Retry-After)" : "") + ".");
        sleepFor(timers, std::chrono::nanoseconds(static_cast<long long>(wait * 1e9)), stop);
    }
}

}  // namespace RetryPolicy

}  // namespace DuzudAdeve
