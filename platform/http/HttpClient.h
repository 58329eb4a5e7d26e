#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/http/HttpHeaders.h"

namespace platform {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // A file sent as the body instead of `body`, streamed from disk with its size as Content-Length
    // (never chunked). The file must not change while it is sent.
    std::optional<std::filesystem::path> bodyFile;
    // The longest stretch with no bytes moving, connecting included (the platform's request time-out).
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    // A limit on the whole exchange; none by default, so a long download is never cut short.
    std::optional<std::chrono::milliseconds> totalTimeout;
    bool followRedirects = true;
    int maxRedirects = 16;
    // A proxy URL. None means a direct connection, whatever the environment's proxy variables say.
    std::optional<std::string> proxy;
    // The most body bytes to accept: for send() the body as decoded into memory, for download() the
    // whole file, a resumed part included. An answer that would pass it ends the exchange with
    // URLErrorCode::dataLengthExceedsMaximum; nothing past the limit is kept. None: no limit.
    std::optional<std::int64_t> maxBodyBytes;
    // send() only: a body that would pass maxBodyBytes ends the exchange with the answer so far (status,
    // headers and the body up to the limit, `bodyTruncated` set) instead of the error, for a caller that
    // must tell a server that answered from one that could not be reached.
    bool keepAnswerOverLimit = false;
    // send() only: called on the exchange's thread with the body bytes received so far (decoded).
    std::function<void(std::int64_t received)> onBodyProgress;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // of the final response, after redirects
    std::string body;     // for a download: the body of a response that was not written to the file
    std::string url;      // where the final response came from
    bool bodyTruncated = false;  // send() with keepAnswerOverLimit: the body stops at maxBodyBytes
};

struct HttpProgress {
    std::int64_t completed = 0;            // bytes of the file so far, a resumed part included
    std::optional<std::int64_t> expected;  // the whole file's size, when the server says it
};

struct DownloadOptions {
    // Continue a partial file at the destination by asking for the bytes after what it holds.
    bool resume = true;
    // Called on the downloading thread after each piece received; keep it short. Every byte it counts
    // is in the file when download() returns or throws.
    std::function<void(const HttpProgress&)> progress;
    // Called once the final response's status and headers are known, before any of its body is
    // written, so a caller can record what it needs to resume a transfer that breaks off later.
    std::function<void(const HttpResponse&)> onResponse;
    // Called on the downloading thread with each block of the body (pieces gathered up to 256 KiB) once
    // it is written to the file (never with a part that was on disk before), e.g. to hash the content
    // as it arrives.
    std::function<void(const char* data, std::size_t size)> onData;
};

struct DownloadResult {
    HttpResponse response;
    bool resumed = false;          // the server sent only the rest and it was appended
    std::int64_t bytesOnDisk = 0;  // the destination's size afterwards
};

// HTTP over libcurl. Each exchange uses a fresh connection and keeps no cookies, cache or credentials
// (an ephemeral session). Only http and https are allowed, redirects included. The URL's path goes out
// as written: "." and ".." segments are not removed (they may be part of a name, and of a signature).
//
// Errors: transport failures and time-outs throw PlatformError in the URL domain; a request whose stop
// token fires throws CancellationError. A status of any value is an answer, never an error.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // The response body is read into memory and decoded when the server compressed it. Running out of
    // memory for it is a PlatformError (dataLengthExceedsMaximum), never std::bad_alloc.
    virtual HttpResponse send(const HttpRequest& request, std::stop_token stop = {});

    // Streams a successful (2xx) body into `destination`, which the caller moves into place when the
    // transfer is complete. With `resume`, a file already there is continued through a Range request
    // when the server answers 206 from the right offset, and rewritten when it answers 200. Any other
    // status leaves the file untouched and its body (up to 1 MiB) in the response. A 206 that starts at
    // another offset than asked is a PlatformError (badServerResponse) that leaves the file untouched.
    // Writes are flushed to disk before returning.
    virtual DownloadResult download(const HttpRequest& request, const std::filesystem::path& destination,
                                    const DownloadOptions& options = {}, std::stop_token stop = {});

    static HttpClient& shared();
};

}  // namespace platform
