/*
 * Turns a failed bucket answer into one error with a sentence for the user. from pulls the
 * service's code and message out of the body with tag, then picks the first matching case, and
 * describe keeps only the sentence.
 */
#include "LorvanCore/Sync/ObjectStorageError.h"

#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

ObjectStorageError::ObjectStorageError(int status, std::optional<std::string> code, std::string message)
    : platform::LocalizedError(message), status_(status), code_(std::move(code)), message_(std::move(message)) {}

std::optional<std::string> ObjectStorageError::tag(std::string_view name, std::string_view body) {
    // This is a plain text search, not an XML parser: an opening tag with attributes is not found,
    // and an empty element gives an empty string rather than none.
    if (!platform::text::isValidUTF8(body)) return std::nullopt;
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto start = body.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto textStart = start + open.size();
    const auto end = body.find(close, textStart);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(body.substr(textStart, end - textStart));
}

ObjectStorageError ObjectStorageError::from(int status, std::string_view body, const std::string& bucket) {
    const auto code = tag("Code", body);
    const auto serverMessage = tag("Message", body);
    // False for every name when the body held no code, as after a HEAD; the status alone then
    // decides.
    const auto is = [&](std::string_view wanted) { return code && *code == wanted; };
    std::string message;
    if (is("SignatureDoesNotMatch")) {
        message = "The secret key does not match the access key.";
    } else if (is("InvalidAccessKeyId")) {
        message = "The bucket does not know this access key.";
    } else if (is("NoSuchBucket") || (!code && status == 404)) {
        // A bare 404 counts as a missing bucket, but one with another code, such as NoSuchKey,
        // goes on to the later cases.
        message = "There is no bucket called \u201c" + bucket + "\u201d at this endpoint.";
    } else if (is("AuthorizationHeaderMalformed") || is("PermanentRedirect") || status == 301) {
        message = "The bucket is in another region, or wants the other address style.";
    } else if (is("RequestTimeTooSkewed")) {
        message = platform::PlatformWording::text(
            "This Mac's clock is too far off for the server to accept the request.");
    } else if (is("AccessDenied") || status == 403) {
        // The status test has to follow the specific codes, since a wrong signature or key id also
        // arrives as 403 and would otherwise get this vaguer sentence.
        message = "These keys may not use the bucket \u201c" + bucket + "\u201d.";
    } else if (serverMessage) {
        message = "The server answered " + std::to_string(status) + ": " + *serverMessage;
    } else {
        message = "The server answered " + std::to_string(status) + ".";
    }
    return {status, code, std::move(message)};
}

std::string ObjectStorageError::describe(int status, std::string_view body, const std::string& bucket) {
    return from(status, body, bucket).message();
}

}  // namespace LorvanCore
