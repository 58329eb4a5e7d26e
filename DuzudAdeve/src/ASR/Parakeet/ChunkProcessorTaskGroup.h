#pragma once
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"

namespace DuzudAdeve {

// The chunk processor's child tasks: each chunk decodes on a thread of its own and reports only
// through its returned value. One stop source reaches every child; it fires when the caller's
// token does, when a child fails and when the group ends. The group never ends with a child still
// running: destruction cancels and joins them all, so an error leaves no worker behind.
class ChunkProcessorTaskGroup {
public:
    using Work = std::function<ChunkProcessor::TaskResult(std::stop_token)>;

    explicit ChunkProcessorTaskGroup(std::stop_token caller = {});
    ~ChunkProcessorTaskGroup();
    ChunkProcessorTaskGroup(const ChunkProcessorTaskGroup&) = delete;
    ChunkProcessorTaskGroup& operator=(const ChunkProcessorTaskGroup&) = delete;

    // `index` names the child for collection; it must be unique among running children.
    void start(int index, Work work);
    // Waits for the next child to finish and returns its value; a child's error is rethrown here
    // after the others were told to stop. Nothing when no child is running.
    std::optional<ChunkProcessor::TaskResult> next();
    // Stops every child and waits for all of them.
    void cancelAll();

private:
    struct Finished {
        int index = 0;
        std::optional<ChunkProcessor::TaskResult> result;
        std::exception_ptr error;
    };

    std::stop_source stop_;
    std::optional<std::stop_callback<std::function<void()>>> forwardCallerStop_;
    std::mutex mutex_;
    std::condition_variable finishedChanged_;
    std::deque<Finished> finished_;
    std::map<int, std::jthread> running_;
};

}  // namespace DuzudAdeve
