/*
 * Each factory builds one kind of download failure: it composes the full user-visible sentence
 * first and then stores the parts that went into it, so callers can show the text or inspect the
 * pieces. The path, repository, operation or rate-limit message goes into the same text field
 * whichever kind is built, and the kind tells which of these it holds. A lower-level cause is both
 * rendered into the sentence and kept as an exception pointer.
 */
#include "DuzudAdeve/ModelHub/DownloadError.h"

#include <cmath>

#include "platform/foundation/ErrorDescription.h"

namespace DuzudAdeve {

HTTPStatusError::HTTPStatusError(int statusCode)
    : LocalizedError("The operation couldn't be completed. (HTTP error " + std::to_string(statusCode) + ")"),
      statusCode_(statusCode) {}

// Lets downloadFailed put the cause into its sentence while the pointer itself stays available to
// callers.
std::string describe(const std::exception_ptr& error) {
    return platform::describe(error, "unknown error");
}

DownloadError::DownloadError(Kind kind, std::string description)
    : LocalizedError(std::move(description)), kind_(kind) {}

DownloadError DownloadError::rateLimited(int statusCode, std::string message) {
    // The sentence is built from message before message is moved into text_; the other factories
    // keep this order too, since a moved-from string has unspecified content.
    DownloadError e(Kind::rateLimited, "Hugging Face rate limit encountered: " + message);
    e.statusCode_ = statusCode;
    e.text_ = std::move(message);
    return e;
}

DownloadError DownloadError::downloadFailed(std::string path, std::exception_ptr underlying) {
    DownloadError e(Kind::downloadFailed, "Failed to download " + path + ": " + describe(underlying));
    e.text_ = std::move(path);
    e.underlying_ = std::move(underlying);
    return e;
}

DownloadError DownloadError::modelNotFound(std::string path) {
    DownloadError e(Kind::modelNotFound, "Model file not found: " + path);
    e.text_ = std::move(path);
    return e;
}

DownloadError DownloadError::htmlErrorResponse(std::string path, std::string snippet) {
    DownloadError e(Kind::htmlErrorResponse, "HuggingFace returned HTML instead of JSON for " + path +
                                                 " (rate limit or server issue): " + snippet);
    e.text_ = std::move(path);
    e.detail_ = std::move(snippet);
    return e;
}

DownloadError DownloadError::invalidArtifact(std::string path, std::string reason) {
    DownloadError e(Kind::invalidArtifact,
                    "Downloaded artifact for " + path + " is invalid (" + reason + "); refusing to cache it.");
    e.text_ = std::move(path);
    e.detail_ = std::move(reason);
    return e;
}

// The sentence shows whole seconds while window_ keeps the exact value: 30.7 prints as "30s", and
// a NaN or infinite window prints as "unknown s". Casting such a value to an integer would be
// undefined.
DownloadError DownloadError::stalled(std::string path, double window) {
    // A window that is no finite number has no whole seconds to print.
    std::string seconds =
        std::isfinite(window) ? std::to_string(static_cast<long long>(std::trunc(window))) : std::string("unknown ");
    DownloadError e(Kind::stalled, "Download of " + path + " stalled (no meaningful progress for " + seconds +
                                       "s); cancelled for retry.");
    e.text_ = std::move(path);
    e.window_ = window;
    return e;
}

DownloadError DownloadError::networkDisabled(std::string operation) {
    DownloadError e(Kind::networkDisabled, "DuzudAdeve offline mode: " + operation + " blocked");
    e.text_ = std::move(operation);
    return e;
}

DownloadError DownloadError::modelMissing(std::string repo, std::vector<std::string> missing) {
    std::string joined;
    // The separator goes before each name but the first, so {"a", "b"} becomes "a, b" and an empty
    // list adds nothing after the colon.
    for (size_t i = 0; i < missing.size(); ++i) joined += (i ? ", " : "") + missing[i];
    DownloadError e(Kind::modelMissing, "DuzudAdeve offline mode: required models missing for " + repo + ": " + joined);
    e.text_ = std::move(repo);
    e.missing_ = std::move(missing);
    return e;
}

DownloadError DownloadError::invalidResponse() {
    return DownloadError(Kind::invalidResponse, "Received an invalid response from Hugging Face.");
}

}  // namespace DuzudAdeve
