#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/foundation/LocalizedError.h"
#include "platform/http/HttpClient.h"

namespace LorvanSTT {

// What a downloaded model file must look like before it may carry the model's name.
struct ModelFileExpectation {
    enum class Format { ggml, gguf };  // Whisper models / local text models
    Format format = Format::ggml;
    // The catalogue's size of the file; 0 when the catalogue gives none (a user's link).
    std::int64_t catalogueBytes = 0;
};

// A body that arrived whole by HTTP's measure but is no model file: an error page, an empty or cut
// body, a compressed body nobody decoded. what() says which, in words for the user.
class InvalidModelFile : public platform::LocalizedError {
public:
    explicit InvalidModelFile(const std::string& reason)
        : platform::LocalizedError("The server did not send a usable model file (" + reason + ").") {}
};

// Fetches one model file into the models folder so that a half-written file never carries the model's
// name: the body goes to a hidden temporary file beside its destination, its size is checked against
// the length the server announced, and only then is it renamed into place.
struct ModelFileDownload {
    ModelFileDownload() = delete;

    // Bytes received so far and the announced total (absent when the server gives no length).
    using Progress = std::function<void(std::int64_t received, std::optional<std::int64_t> expected)>;

    // The staged temporary file when the server answered 2xx with the whole body; nothing for any other
    // answer (the body is discarded). Transport errors throw PlatformError, a short body throws
    // PlatformError (networkConnectionLost), a body that fails `expected` InvalidModelFile, a fired
    // stop token CancellationError; nothing is left in the folder in any of these cases.
    static std::optional<std::filesystem::path> fetch(platform::HttpClient& client, const std::string& url,
                                                      const std::filesystem::path& folder, const std::string& fileName,
                                                      const ModelFileExpectation& expected, const Progress& progress,
                                                      std::stop_token stop);

    // Throws InvalidModelFile unless `file`, received with `response`, can be the model `expected`
    // describes: not empty, not marked as HTML or as compressed, starting with the format's magic
    // number, and not far below the catalogue's size (a body cut short where no length was announced).
    static void verify(const std::filesystem::path& file, const platform::HttpResponse& response,
                       const ModelFileExpectation& expected);

    // Renames a staged file onto `destination`, replacing an older file of that name in one step.
    // Throws PlatformError; the staged file is removed either way.
    static void install(const std::filesystem::path& staged, const std::filesystem::path& destination);

    // Deletes staged files that a crashed or killed process left in `folder`: hidden ".<name>.<id>.download"
    // files not written to for `idle`. A live transfer writes all the time, so it is never taken for one.
    // Returns how many were removed; errors are ignored (the sweep is housekeeping).
    static int removeAbandoned(const std::filesystem::path& folder, std::chrono::seconds idle = std::chrono::hours(1));
};

}  // namespace LorvanSTT
