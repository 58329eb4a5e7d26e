// The streamed transfer of one download attempt and its stall watchdog.
#include <mutex>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/DownloadTimers.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::FileDownloader {

namespace {

// What the transfer thread and the watchdog share.
struct WatchState {
    // Guards the two byte counts and the two flags; the stop source does its own synchronization.
    std::mutex mutex;
    int64_t bytesWritten = 0;
    int64_t bytesAtWindowStart = 0;
    bool finished = false;
    bool stalled = false;
    std::stop_source cancel;
};

}  // namespace

// Runs one transfer that either the caller's token or the watchdog can end. A stall is reported as
// DownloadError::stalled, whatever the client threw when it was cancelled; other failures reach
// the caller unchanged.
platform::HttpResponse streamDownload(const platform::HttpRequest& request, const fs::path& destination,
                                      int64_t resumeOffset, const std::string& path, int64_t minStallBytes,
                                      double stallWindow, const std::optional<SessionConfiguration>& configuration,
                                      const ByteCallback& onProgress,
                                      const std::function<void(const platform::HttpResponse&)>& onResponse,
                                      const DataCallback& onData, std::stop_token stop) {
    // A cancellation before the transfer starts is the task runtime's own.
    if (stop.stop_requested()) throw platform::CancellationError();
    HTTPSession session(configuration ? *configuration : HFClient::session().configuration());
    auto state = std::make_shared<WatchState>();
    // Passes the caller's stop on to the state's own source, so the client has one token to watch
    // for both causes.
    std::stop_callback forward(stop, [state] { state->cancel.request_stop(); });

    platform::TimerHandle watchdog;
    // A minimum below 1 or a window of zero or less switches the watchdog off.
    if (minStallBytes >= 1 && stallWindow > 0) {
        // A weak pointer, so a late tick finds nothing to do once the state is gone.
        std::weak_ptr<WatchState> weak = state;
        auto window = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(stallWindow));
        watchdog = downloadTimers().scheduleRepeating(window, [weak, minStallBytes, stallWindow, path] {
            auto s = weak.lock();
            if (!s) return;
            {
                std::lock_guard lock(s->mutex);
                if (s->finished || s->stalled) return;
                // The first window counts from 0, so the resumed prefix counts toward it.
                int64_t progress = s->bytesWritten - s->bytesAtWindowStart;
                // Starts the next window at the current count. With a minimum of 1000, going from
                // 0 to 5000 bytes passes, and going on to 5400 is a gain of 400 and counts as a
                // stall.
                s->bytesAtWindowStart = s->bytesWritten;
                if (progress >= minStallBytes) return;
                s->stalled = true;
            }
            logger().warning("Download of " + path + " stalled (<" + std::to_string(minStallBytes) + " bytes in " +
                             std::to_string(static_cast<long long>(stallWindow)) + "s); cancelling for retry.");
            // Called after the lock is released, since request_stop runs the registered stop
            // callbacks on this thread.
            s->cancel.request_stop();
        });
    }

    platform::DownloadOptions options;
    options.resume = resumeOffset > 0;
    options.onResponse = onResponse;
    options.onData = onData;
    // Captures by reference, which holds because the options and the captured variables live in
    // this same call.
    options.progress = [&](const platform::HttpProgress& progress) {
        {
            std::lock_guard lock(state->mutex);
            state->bytesWritten = progress.completed;
        }
        // Runs outside the lock, so a slow callback does not block the watchdog. An unknown total
        // is passed as -1.
        if (onProgress) onProgress(progress.completed, progress.expected.value_or(-1));
    };

    std::optional<platform::DownloadResult> result;
    std::exception_ptr failure;
    try {
        result = session.download(request, destination, options, state->cancel.get_token());
    } catch (...) {
        // Held back rather than thrown at once, because the watchdog must be shut down and the
        // stall flag read first.
        failure = std::current_exception();
    }
    watchdog.cancel();
    bool stalled;
    {
        std::lock_guard lock(state->mutex);
        // Setting this and reading stalled under one lock settles the race: a tick that comes
        // later sees finished and returns without cancelling.
        state->finished = true;
        stalled = state->stalled;
    }
    // Checked before failure, which in a stall is merely the result of the watchdog's own
    // cancellation.
    if (stalled) throw DownloadError::stalled(path, stallWindow);
    if (failure) std::rethrow_exception(failure);
    // HTTP status codes start at 100, so a lower value means no real response came back.
    if (result->response.status < 100) throw DownloadError::invalidResponse();
    return std::move(result->response);
}

}  // namespace DuzudAdeve::FileDownloader
