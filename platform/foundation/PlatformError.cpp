/*
 * Turns libcurl results, errno values and URL-loading codes into one exception type. The factories
 * choose a domain and code through the mapping tables, compose the underlying message and hand
 * both to the constructor, which fixes what() at that moment. reason() and logDescription() work
 * later from the stored fields, one cutting the text down for display, the other adding domain and
 * code.
 */
#include "platform/foundation/PlatformError.h"

#include <curl/curl.h>

#include <cstring>

namespace platform {

namespace {

// Plain texts for the codes that arrive without a message of their own.
std::string plainReason(PlatformError::Domain domain, int code) {
    if (domain == PlatformError::Domain::url) {
        switch (static_cast<URLErrorCode>(code)) {
            case URLErrorCode::cancelled:
                return "The request was cancelled.";
            case URLErrorCode::timedOut:
                return "The request timed out.";
            case URLErrorCode::cannotConnectToHost:
                return "Could not connect to the server.";
            case URLErrorCode::cannotFindHost:
                return "The server's name could not be found.";
            case URLErrorCode::dataLengthExceedsMaximum:
                return "The answer is larger than allowed.";
            case URLErrorCode::badURL:
                return "The address is not valid.";
            default:
                return "The network request failed.";
        }
    }
    // In this domain the code is the errno value itself, so the system can name it.
    if (domain == PlatformError::Domain::posix) return std::strerror(code);
    return "The file operation failed.";
}

std::string describe(PlatformError::Domain domain, int code, const std::string& underlying) {
    return underlying.empty() ? plainReason(domain, code) : underlying;
}

}  // namespace

// For URL errors the fixed sentence wins over the underlying text, so a timeout reads "The request
// timed out." whatever libcurl said. Codes without a sentence of their own, such as
// networkConnectionLost, fall to the general one; comparing with the sentence for unknown detects
// that, and the underlying text is used if there is one.
std::string PlatformError::reason() const {
    if (domain_ == Domain::url) {
        const auto plain = plainReason(domain_, code_);
        return plain == plainReason(Domain::url, static_cast<int>(URLErrorCode::unknown)) && !underlying_.empty()
                   ? underlying_
                   : plain;
    }
    // Kernel errors read "operation: reason"; the reason is what follows the last colon.
    const auto colon = underlying_.rfind(": ");
    // Searching from the end keeps a path that itself contains ": " from cutting the reason short:
    // "open /a: b.wav: No such file or directory" still gives "No such file or directory".
    if (colon != std::string::npos) return underlying_.substr(colon + 2);
    return underlying_.empty() ? plainReason(domain_, code_) : underlying_;
}

std::string PlatformError::logDescription() const {
    std::string text = domainName(domain_) + " error " + std::to_string(code_);
    if (!underlying_.empty()) text += ": " + underlying_;
    return text;
}

std::string domainName(PlatformError::Domain d) {
    switch (d) {
        case PlatformError::Domain::url:
            return "NSURLErrorDomain";
        case PlatformError::Domain::posix:
            return "NSPOSIXErrorDomain";
        case PlatformError::Domain::file:
            return "NSCocoaErrorDomain";
    }
    return "unknown";
}

// The base is initialised first, so describe reads the message before the last initialiser moves
// it away. An empty message makes what() the plain reason.
PlatformError::PlatformError(Domain domain, int code, std::string underlying)
    : LocalizedError(describe(domain, code, underlying)),
      domain_(domain),
      code_(code),
      underlying_(std::move(underlying)) {}

// Absent outside the URL domain, where the same integer would mean something else.
std::optional<URLErrorCode> PlatformError::urlCode() const {
    if (domain_ != Domain::url) return std::nullopt;
    return static_cast<URLErrorCode>(code_);
}

// Several libcurl results may share one code, so the mapping cannot be reversed; the original
// result survives only as text in the underlying message.
URLErrorCode PlatformError::urlCodeForCurl(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            return URLErrorCode::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
            return URLErrorCode::cannotFindHost;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return URLErrorCode::dnsLookupFailed;
        case CURLE_COULDNT_CONNECT:
            return URLErrorCode::cannotConnectToHost;
        // Sending, receiving, a short body and an empty reply all count as a lost connection.
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return URLErrorCode::networkConnectionLost;
        // libcurl reports this when a callback of the application stops the transfer, hence
        // cancelled and not a network fault.
        case CURLE_ABORTED_BY_CALLBACK:
            return URLErrorCode::cancelled;
        case CURLE_URL_MALFORMAT:
            return URLErrorCode::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLErrorCode::unsupportedURL;
        case CURLE_TOO_MANY_REDIRECTS:
            return URLErrorCode::httpTooManyRedirects;
        case CURLE_SSL_CONNECT_ERROR:
            return URLErrorCode::secureConnectionFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
            return URLErrorCode::serverCertificateUntrusted;
        case CURLE_WRITE_ERROR:
            return URLErrorCode::cannotWriteToFile;
        case CURLE_BAD_CONTENT_ENCODING:
            return URLErrorCode::cannotDecodeContentData;
        case CURLE_WEIRD_SERVER_REPLY:
            return URLErrorCode::badServerResponse;
        case CURLE_FILESIZE_EXCEEDED:
            return URLErrorCode::dataLengthExceedsMaximum;
        default:
            return URLErrorCode::unknown;
    }
}

PlatformError PlatformError::fromCurl(int curlCode, const std::string& detail) {
    std::string underlying = curl_easy_strerror(static_cast<CURLcode>(curlCode));
    // libcurl's own message often ends in the sentence its code already says: said once.
    std::string said = detail;
    // With libcurl's sentence S, a detail of "host x: S" is cut to "host x" and the message
    // becomes "S (host x)". A detail equal to S adds nothing.
    if (const std::string tail = ": " + underlying; said.ends_with(tail)) said.resize(said.size() - tail.size());
    if (!said.empty() && said != underlying) underlying += " (" + said + ")";
    return PlatformError(Domain::url, static_cast<int>(urlCodeForCurl(curlCode)), underlying);
}

PlatformError PlatformError::url(URLErrorCode c, const std::string& detail) {
    return PlatformError(Domain::url, static_cast<int>(c), detail);
}

// `writing` matters only for a missing file, a refused permission and a file too large; the other
// listed values give a write code either way. No value means the errno has no file code.
std::optional<FileErrorCode> PlatformError::fileCodeForErrno(int err, bool writing) {
    switch (err) {
        case ENOENT:
            return writing ? FileErrorCode::fileNoSuchFile : FileErrorCode::fileReadNoSuchFile;
        case EACCES:
        case EPERM:
            return writing ? FileErrorCode::fileWriteNoPermission : FileErrorCode::fileReadNoPermission;
        case EEXIST:
            return FileErrorCode::fileWriteFileExists;
        case ENOSPC:
        case EDQUOT:
            return FileErrorCode::fileWriteOutOfSpace;
        case EROFS:
            return FileErrorCode::fileWriteVolumeReadOnly;
        case EFBIG:
            return writing ? FileErrorCode::fileWriteUnknown : FileErrorCode::fileReadTooLarge;
        default:
            return std::nullopt;
    }
}

// Keeps the "operation: reason" form that reason() splits again. ENOENT while reading becomes a
// file error with code 260; an errno outside the table, such as EIO, keeps its own number in the
// posix domain.
PlatformError PlatformError::fromErrno(int err, const std::string& operation, bool writing) {
    std::string underlying = operation + ": " + std::strerror(err);
    if (auto code = fileCodeForErrno(err, writing)) {
        return PlatformError(Domain::file, static_cast<int>(*code), underlying);
    }
    return PlatformError(Domain::posix, err, underlying);
}

}  // namespace platform
