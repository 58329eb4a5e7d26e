// The streamed transfer of one download attempt and its stall watchdog.
#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/src/ModelHub/DownloadTimers.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::FileDownloader {

// Runs one attempt and returns the response even for HTTP error statuses such as 404; judging
// those is left to the caller. Stalls, transfer errors and unusable responses are thrown.
platform::HttpResponse streamDownload(const platform::HttpRequest& request, const fs::path& destination,
                                      int64_t resumeOffset, const std::string& path, const DownloadConfig& config,
                                      const std::optional<SessionConfiguration>& configuration,
                                      const ByteCallback& onProgress,
                                      const std::function<void(const platform::HttpResponse&)>& onResponse,
                                      const DataCallback& onData, std::stop_token stop) {
    // A cancellation before the transfer starts is the task runtime's own.
    if (stop.stop_requested()) throw platform::CancellationError();
    // Without an explicit configuration the shared client's one is used, but in a session
    // belonging to this call.
    HTTPSession session(configuration ? *configuration : HFClient::session().configuration());
    StallWatchdog watchdog(*config.timers, path, config.minStallBytes, config.stallWindow, stop);

    platform::DownloadOptions options;
    // Only whether the offset is positive matters here; the number itself is not passed on.
    options.resume = resumeOffset > 0;
    options.onResponse = onResponse;
    options.onData = onData;
    options.progress = [&](const platform::HttpProgress& progress) {
        // The watchdog is fed on every report, even when the caller gave no progress callback. An
        // unknown expected size is passed on as -1.
        watchdog.progressed(progress.completed);
        if (onProgress) onProgress(progress.completed, progress.expected.value_or(-1));
    };

    std::optional<platform::DownloadResult> result;
    std::exception_ptr failure;
    try {
        result = session.download(request, destination, options, watchdog.token());
    } catch (...) {
        failure = std::current_exception();
    }
    // Asked before the failure is looked at, so a stall surfaces as stalled, which isRetryable()
    // accepts, and not as whatever error the interrupted transfer threw.
    if (watchdog.finish()) throw DownloadError::stalled(path, config.stallWindow);
    if (failure) std::rethrow_exception(failure);
    if (result->response.status < 100) throw DownloadError::invalidResponse();
    return std::move(result->response);
}

// Fetches a whole answer into memory under the same stall watch. The request is taken by value
// because its body-progress hook is replaced here.
platform::HttpResponse fetchBounded(const HTTPSession& session, platform::HttpRequest request,
                                    const std::string& description, const DownloadConfig& config,
                                    std::stop_token stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
    StallWatchdog watchdog(*config.timers, description, config.minStallBytes, config.stallWindow, stop);
    request.onBodyProgress = [&watchdog](std::int64_t received) { watchdog.progressed(received); };
    std::optional<platform::HttpResponse> response;
    std::exception_ptr failure;
    try {
        response = session.data(std::move(request), watchdog.token());
    } catch (const std::bad_alloc&) {
        failure = std::make_exception_ptr(DownloadError::downloadFailed(
            description, std::make_exception_ptr(platform::LocalizedError("not enough memory for the answer"))));
    } catch (...) {
        failure = std::current_exception();
    }
    if (watchdog.finish()) throw DownloadError::stalled(description, config.stallWindow);
    if (failure) std::rethrow_exception(failure);
    // The response is present here, since a missing one means a failure was stored and rethrown
    // above. Its status is not examined.
    return std::move(*response);
}

}  // namespace DuzudAdeve::FileDownloader
