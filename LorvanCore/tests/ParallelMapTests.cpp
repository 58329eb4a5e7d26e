/*
 * Checks a parallel map that keeps the input order, limits how many elements run at once and stops
 * on the first failure, and then the rule for which errors deserve another try. The timing tests
 * steer the workers through a gate: each worker announces its start and blocks until the test
 * opens its number, so the order of events does not hang on luck.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "LorvanCore/Services/Deadline.h"
#include "LorvanCore/Services/ParallelMap.h"
#include "platform/foundation/PlatformError.h"

using namespace LorvanCore;
using namespace std::chrono_literals;

namespace {

// Lets a test decide when each element completes.
class Gate {
public:
    void open(int i) {
        std::lock_guard lock(m_);
        open_.insert(i);
        cv_.notify_all();
    }
    // Returns once element i is opened or a stop is requested. A stop request does not notify the
    // condition variable by itself, so a caller passing a token must arrange for wake() to be
    // called.
    void waitFor(int i, std::stop_token token = {}) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return open_.count(i) || token.stop_requested(); });
    }
    void noteStarted(int i) {
        std::lock_guard lock(m_);
        started_.push_back(i);
        cv_.notify_all();
    }
    // Waits for at least n starts, so it also returns when more have begun.
    void waitStarted(size_t n) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return started_.size() >= n; });
    }
    std::vector<int> started() {
        std::lock_guard lock(m_);
        return started_;
    }
    void wake() { cv_.notify_all(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::set<int> open_;
    std::vector<int> started_;
};

TEST(MapInParallel, EmptyInputNeverCallsTheTransformation) {
    std::atomic<int> calls{0};
    auto r = mapInParallel<int, int>({}, 3, [&](const int&, std::stop_token) {
        calls++;
        return 0;
    });
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(calls, 0);
}

TEST(MapInParallel, KeepsInputOrderAndNeverExceedsTheWidth) {
    // Widths below one must act as one, and 50 is more than the 30 elements there are.
    for (int width : {-1, 0, 1, 2, 3, 50}) {
        std::atomic<int> inFlight{0}, peak{0};
        std::vector<int> input(30);
        for (int i = 0; i < 30; ++i) input[i] = i;
        auto r = mapInParallel<int, int>(input, width, [&](const int& v, std::stop_token) {
            int now = ++inFlight;
            int p = peak;
            // Raises the peak to this worker's count. A failed exchange reloads p, so the loop
            // ends as soon as another thread has recorded a value at least as high.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds((30 - v) * 50));  // later elements finish first
            --inFlight;
            return v * 2;
        });
        for (int i = 0; i < 30; ++i) ASSERT_EQ(r[i], i * 2);
        EXPECT_LE(peak, std::max(width, 1)) << "width " << width;
        if (width <= 1) {
            EXPECT_EQ(peak, 1);
        }
    }
}

TEST(MapInParallel, ThirdElementStartsOnlyAfterAnEarlierOneCompletes) {
    Gate gate;
    std::vector<int> input{0, 1, 2, 3};
    // The map blocks the calling thread until all elements are done, so the gate has to be worked
    // from a second one.
    std::thread opener([&] {
        gate.waitStarted(2);
        // Gives a third element time to start wrongly before the count is checked.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(gate.started().size(), 2u);
        // Opening the second element while the first still blocks shows that any completion frees
        // a place, not just that of the oldest.
        gate.open(1);
        gate.waitStarted(3);
        EXPECT_EQ(gate.started()[2], 2);
        gate.open(0);
        gate.open(2);
        gate.open(3);
    });
    auto r = mapInParallel<int, int>(input, 2, [&](const int& v, std::stop_token) {
        gate.noteStarted(v);
        gate.waitFor(v);
        return v;
    });
    opener.join();
    EXPECT_EQ(r, input);
}

TEST(MapInParallel, FirstFailureCancelsTheRunningAndWaitsForThem) {
    Gate gate;
    std::atomic<bool> firstEnded{false};
    std::vector<int> input{0, 1, 2, 3};
    try {
        mapInParallel<int, int>(input, 2, [&](const int& v, std::stop_token token) -> int {
            gate.noteStarted(v);
            if (v == 1) {
                // Makes sure the first element is already running when this one fails; otherwise
                // there might be nothing to cancel.
                gate.waitStarted(2);
                throw std::runtime_error("second failed");
            }
            std::stop_callback wake(token, [&] { gate.wake(); });
            gate.waitFor(v, token);  // only cancellation ends it
            std::this_thread::sleep_for(10ms);
            firstEnded = true;
            // This error comes after the first failure and must not replace it: the caller sees
            // "second failed".
            throw platform::CancellationError();
        });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "second failed");
    }
    // True only if the map waited for the cancelled worker, including its 10 ms pause, before
    // throwing. Returning earlier would leave it using references to locals that are gone.
    EXPECT_TRUE(firstEnded);
    EXPECT_EQ(gate.started().size(), 2u);  // the third and fourth never started
}

TEST(IsWorthRetrying, TimeOutsAndTheSixNetworkCodesOnly) {
    using platform::PlatformError;
    using platform::URLErrorCode;
    EXPECT_TRUE(isWorthRetrying(TimedOutError(0, "x")));
    EXPECT_FALSE(isWorthRetrying(platform::CancellationError()));
    for (auto code : {URLErrorCode::timedOut, URLErrorCode::notConnectedToInternet, URLErrorCode::networkConnectionLost,
                      URLErrorCode::cannotConnectToHost, URLErrorCode::dnsLookupFailed, URLErrorCode::cannotFindHost}) {
        EXPECT_TRUE(isWorthRetrying(PlatformError::url(code))) << static_cast<int>(code);
    }
    for (auto code : {URLErrorCode::cancelled, URLErrorCode::secureConnectionFailed, URLErrorCode::badServerResponse,
                      URLErrorCode::badURL}) {
        EXPECT_FALSE(isWorthRetrying(PlatformError::url(code))) << static_cast<int>(code);
    }
    // Only the deadline error and the listed URL codes count; a time-out that arrives as a plain
    // errno does not.
    EXPECT_FALSE(isWorthRetrying(PlatformError::fromErrno(ETIMEDOUT, "x")));
    EXPECT_FALSE(isWorthRetrying(std::runtime_error("refused")));
    EXPECT_TRUE(isWorthRetrying(std::make_exception_ptr(TimedOutError(1, "x"))));
    EXPECT_TRUE(isWorthRetrying(std::make_exception_ptr(PlatformError::fromCurl(28))));  // curl's time-out
}

}  // namespace
