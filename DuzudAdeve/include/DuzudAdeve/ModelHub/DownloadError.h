#pragma once
#include <exception>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// An HTTP status outside 2xx as an error object: domain "HTTP", the status as its code. The retry
// policy recognises server errors by exactly this type and code range.
class HTTPStatusError : public platform::LocalizedError {
public:
    explicit HTTPStatusError(int statusCode);
    int statusCode() const { return statusCode_; }

private:
    int statusCode_;
};

// What every hub request, file download and offline check throws.
class DownloadError : public platform::LocalizedError {
public:
    enum class Kind {
        rateLimited,
        downloadFailed,
        modelNotFound,
        htmlErrorResponse,
        invalidArtifact,
        stalled,
        networkDisabled,
        modelMissing,
        invalidResponse,
    };

    static DownloadError rateLimited(int statusCode, std::string message);
    static DownloadError downloadFailed(std::string path, std::exception_ptr underlying);
    static DownloadError modelNotFound(std::string path);
    static DownloadError htmlErrorResponse(std::string path, std::string snippet);
    static DownloadError invalidArtifact(std::string path, std::string reason);
    static DownloadError stalled(std::string path, double window);
    static DownloadError networkDisabled(std::string operation);
    static DownloadError modelMissing(std::string repo, std::vector<std::string> missing);
    static DownloadError invalidResponse();

    Kind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    // path, message, snippet, reason, operation or repository, by case
    const std::string& text() const { return text_; }
    const std::string& detail() const { return detail_; }
    double window() const { return window_; }
    const std::vector<std::string>& missing() const { return missing_; }
    const std::exception_ptr& underlying() const { return underlying_; }

private:
    DownloadError(Kind kind, std::string description);

    Kind kind_;
    int statusCode_ = 0;
    std::string text_;
    std::string detail_;
    double window_ = 0;
    std::vector<std::string> missing_;
    std::exception_ptr underlying_;
};

// The user-facing description of any error object (what() of a std::exception).
std::string describe(const std::exception_ptr& error);

}  // namespace DuzudAdeve
