#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace LorvanCore {

// Applies `transform` to every element with at most max(width, 1) running at once and returns the
// results in input order. The first failure in completion order stops new starts, asks the running
// transformations to stop, waits for them to end, and is thrown. A caller's stop does the same and
// throws CancellationError when nothing failed first.
template <class E, class R>
std::vector<R> mapInParallel(const std::vector<E>& elements, int width,
                             const std::function<R(const E&, std::stop_token)>& transform,
                             std::stop_token caller = {}) {
    const std::size_t count = elements.size();
    std::vector<std::optional<R>> slots(count);
    if (count == 0) return {};

    std::stop_source children;
    std::stop_callback onCallerStop(caller, [&children] { children.request_stop(); });

    std::mutex mutex;
    std::condition_variable completed;
    std::vector<std::pair<std::size_t, std::exception_ptr>> finished;  // (index, error or null)
    std::vector<std::jthread> threads;
    threads.reserve(count);

    std::size_t next = 0, running = 0;
    auto start = [&] {
        if (next >= count) return;
        std::size_t index = next++;
        ++running;
        threads.emplace_back([&, index, token = children.get_token()] {
            std::exception_ptr error;
            try {
                slots[index].emplace(transform(elements[index], token));
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            finished.emplace_back(index, error);
            completed.notify_one();
        });
    };

    const std::size_t initial = std::min<std::size_t>(static_cast<std::size_t>(std::max(width, 1)), count);
    for (std::size_t i = 0; i < initial; ++i) start();

    std::exception_ptr firstError;
    while (running > 0) {
        std::vector<std::pair<std::size_t, std::exception_ptr>> batch;
        {
            std::unique_lock lock(mutex);
            completed.wait(lock, [&] { return !finished.empty(); });
            batch.swap(finished);
        }
        for (auto& [index, error] : batch) {
            --running;
            if (error && !firstError) {
                firstError = error;
                children.request_stop();
            }
            if (!firstError && !caller.stop_requested()) start();
        }
    }
    threads.clear();  // joins
    if (firstError) std::rethrow_exception(firstError);
    if (caller.stop_requested() && next < count) throw platform::CancellationError();

    std::vector<R> results;
    results.reserve(count);
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
}

// A passing failure worth a second attempt: a deadline that passed, or one of six network codes.
bool isWorthRetrying(const std::exception_ptr& error);
bool isWorthRetrying(const std::exception& error);

}  // namespace LorvanCore
