#pragma once
#include <cerrno>
#include <optional>
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace platform {

// The error codes of the URL-loading system, with their values, so rules written against them
// (retry, hub triage) classify libcurl failures the same way.
enum class URLErrorCode : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    resourceUnavailable = -1008,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    userAuthenticationRequired = -1013,
    zeroByteResource = -1014,
    cannotDecodeContentData = -1016,
    cannotParseResponse = -1017,
    fileDoesNotExist = -1100,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    cannotCreateFile = -3000,
    cannotWriteToFile = -3003,
    downloadDecodingFailedToComplete = -3007,
};

// File-system error codes of the platform's file layer (the subset the code base distinguishes).
enum class FileErrorCode : int {
    fileNoSuchFile = 4,
    fileLocking = 255,
    fileReadUnknown = 256,
    fileReadNoPermission = 257,
    fileReadNoSuchFile = 260,
    fileReadCorruptFile = 259,
    fileReadTooLarge = 263,
    fileWriteUnknown = 512,
    fileWriteNoPermission = 513,
    fileWriteFileExists = 516,
    fileWriteOutOfSpace = 640,
    fileWriteVolumeReadOnly = 642,
};

// A failure of the platform: a domain, a code within it and what lay underneath (libcurl's or the
// kernel's message). One table maps libcurl results and errno values onto these codes.
//
// What users read (what()) is the plain reason in this system's own words ("open /a.wav: No such
// file or directory"); the domain and code, which name the platform the application was first
// written for, belong in the log (logDescription()).
class PlatformError : public LocalizedError {
public:
    enum class Domain { url, posix, file };

    PlatformError(Domain domain, int code, std::string underlying);

    Domain domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& underlying() const { return underlying_; }
    // The reason alone, without the operation it stopped ("No such file or directory").
    std::string reason() const;
    // Domain, code and underlying message, for the log.
    std::string logDescription() const;

    bool isURL(URLErrorCode c) const { return domain_ == Domain::url && code_ == static_cast<int>(c); }
    std::optional<URLErrorCode> urlCode() const;

    // libcurl's CURLcode (an int here, so this header needs no libcurl) onto URL-loading codes.
    static PlatformError fromCurl(int curlCode, const std::string& detail = {});
    static URLErrorCode urlCodeForCurl(int curlCode);
    // A kernel error of an operation on a path; `writing` picks the write flavour of file codes.
    static PlatformError fromErrno(int err, const std::string& operation, bool writing = false);
    static std::optional<FileErrorCode> fileCodeForErrno(int err, bool writing);
    static PlatformError url(URLErrorCode c, const std::string& detail = {});

private:
    Domain domain_;
    int code_;
    std::string underlying_;
};

std::string domainName(PlatformError::Domain d);

}  // namespace platform
