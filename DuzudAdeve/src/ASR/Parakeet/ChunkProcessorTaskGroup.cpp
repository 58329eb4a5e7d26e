/*
 * Runs each piece of work on its own jthread and hands results back in the order they finish,
 * through a mutex-guarded queue. A started thread queues its outcome and signals; next() waits on
 * the queue, joins the thread that reported, then returns its value or rethrows its error.
 */
#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessorTaskGroup.h"

namespace DuzudAdeve {

ChunkProcessorTaskGroup::ChunkProcessorTaskGroup(std::stop_token caller) {
    if (caller.stop_possible())
        forwardCallerStop_.emplace(caller, std::function<void()>([this] { stop_.request_stop(); }));
}

ChunkProcessorTaskGroup::~ChunkProcessorTaskGroup() {
    // Goes first: resetting the callback waits for one that is running on another thread, so none
    // can touch stop_ during teardown.
    forwardCallerStop_.reset();
    cancelAll();
}

void ChunkProcessorTaskGroup::start(int index, Work work) {
    running_.emplace(index, std::jthread([this, index, work = std::move(work), stop = stop_.get_token()] {
                         Finished outcome{index, std::nullopt, nullptr};
                         try {
                             outcome.result = work(stop);
                         } catch (...) {
                             outcome.error = std::current_exception();
                         }
                         std::lock_guard lock(mutex_);
                         finished_.push_back(std::move(outcome));
                         finishedChanged_.notify_all();
                     }));
}

std::optional<ChunkProcessor::TaskResult> ChunkProcessorTaskGroup::next() {
    if (running_.empty()) return std::nullopt;
    Finished outcome;
    {
        std::unique_lock lock(mutex_);
        finishedChanged_.wait(lock, [this] { return !finished_.empty(); });
        outcome = std::move(finished_.front());
        finished_.pop_front();
    }
    running_.erase(outcome.index);  // joins the finished thread
    if (outcome.error) {
        stop_.request_stop();
        std::rethrow_exception(outcome.error);
    }
    return std::move(outcome.result);
}

void ChunkProcessorTaskGroup::cancelAll() {
    stop_.request_stop();
    // Joins without mutex_ held, because a finishing child needs it to queue its outcome. The
    // queue is cleared afterwards, when no child can add to it.
    running_.clear();  // each jthread joins as it goes
    std::lock_guard lock(mutex_);
    finished_.clear();
}

}  // namespace DuzudAdeve
