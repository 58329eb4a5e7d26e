#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/http/HttpClient.h"

namespace LorvanCore {

// Fetches one model file into the models folder so that a half-written file never carries the model's
// name: the body goes to a hidden temporary file beside its destination, its size is checked against
// the length the server announced, and only then is it renamed into place.
struct ModelFileDownload {
    ModelFileDownload() = delete;

    // Bytes received so far and the announced total (absent when the server gives no length).
    using Progress = std::function<void(std::int64_t received, std::optional<std::int64_t> expected)>;

    // The staged temporary file when the server answered 2xx with the whole body; nothing for any other
    // answer (the body is discarded). Transport errors throw PlatformError, a short body throws
    // PlatformError (networkConnectionLost), a fired stop token CancellationError; nothing is left in
    // the folder in any of these cases.
    static std::optional<std::filesystem::path> fetch(platform::HttpClient& client, const std::string& url,
                                                      const std::filesystem::path& folder,
                                                      const std::string& fileName, const Progress& progress,
                                                      std::stop_token stop);

    // Renames a staged file onto `destination`, replacing an older file of that name in one step.
    // Throws PlatformError; the staged file is removed either way.
    static void install(const std::filesystem::path& staged, const std::filesystem::path& destination);

    // Deletes staged files that a crashed or killed process left in `folder`: hidden ".<name>.<id>.download"
    // files not written to for `idle`. A live transfer writes all the time, so it is never taken for one.
    // Returns how many were removed; errors are ignored (the sweep is housekeeping).
    static int removeAbandoned(const std::filesystem::path& folder,
                               std::chrono::seconds idle = std::chrono::hours(1));
};

}  // namespace LorvanCore
