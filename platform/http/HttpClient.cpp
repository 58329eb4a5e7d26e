/*
 * Performs HTTP exchanges with libcurl, either into memory or into a file. Each call builds one
 * Transfer, which sets up its handles on construction and then loops in run() until the exchange
 * ends, times out or is stopped. libcurl calls back into the Transfer on that same thread with
 * headers, body pieces and progress. Callbacks never throw through libcurl: they store the
 * exception, return an abort value, and run() rethrows it. A download hooks onBody, picks file or
 * memory when the first body piece arrives, and gathers pieces into blocks for an OutputFile that
 * is flushed at the end.
 */
#include "platform/http/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <mutex>

#include "platform/foundation/IgnoringFailure.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Trimming.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Cap on the body of a download's answer that does not go to the file, 1 MiB. Bytes past it are
// dropped without failing the transfer, so the caller still gets the status.
constexpr std::size_t kMaxUnwrittenBody = 1 << 20;
// A download's body reaches its file in writes of up to this size: few system calls, yet small enough
// that a block is still in the core's cache when the kernel copies it into the file (1 MiB measured slower).
constexpr std::size_t kWriteBlock = 256 << 10;

// Several threads may build their first Transfer at once; call_once makes the others wait until
// the global setup is done.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returned as a pointer, not thrown, because its users run inside libcurl callbacks and hand it to
// Transfer::fail.
std::exception_ptr tooLarge(std::int64_t limit) {
    return std::make_exception_ptr(PlatformError::url(
        URLErrorCode::dataLengthExceedsMaximum, "The response is larger than " + std::to_string(limit) + " bytes."));
}

// What a body piece does once the final status is known.
enum class Sink { undecided, memory, file, discard };

// One exchange on its own easy handle, driven through a multi handle so a stop request can wake the
// wait at once instead of at libcurl's next progress tick.
class Transfer {
public:
    // Keeps only a reference to the request, which must therefore outlive the Transfer and stay
    // unchanged.
    Transfer(const HttpRequest& request, std::stop_token stop) : request_(request), stop_(std::move(stop)) {
        // Opened before any libcurl handle exists, so a missing file leaks none.
        if (request_.bodyFile) {
            bodyFD_ = ::open(request_.bodyFile->c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            if (bodyFD_ >= 0 && ::fstat(bodyFD_, &info) == 0) {
                // The size comes from the open descriptor, so it belongs to the very file that
                // readCallback will read even if the path is replaced meanwhile.
                bodySize_ = info.st_size;
            } else {
                // Saved first, since close may overwrite errno.
                const int error = errno;
                if (bodyFD_ >= 0) ::close(bodyFD_);
                throw PlatformError::fromErrno(error, "open " + request_.bodyFile->string());
            }
        }
        initialiseCurlOnce();
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (!easy_ || !multi_) throw PlatformError::url(URLErrorCode::unknown, "libcurl could not start");
        configure();
    }

    // The easy handle leaves the multi handle before either is cleaned up, and the header list is
    // freed only after the easy handle that points to it.
    ~Transfer() {
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
        if (headerList_) curl_slist_free_all(headerList_);
        if (bodyFD_ >= 0) ::close(bodyFD_);
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Receives each body piece of the final response; returns false to abort with a write error.
    std::function<bool(const char*, std::size_t)> onBody;

    void acceptCompressed() { curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, ""); }
    // Fewer, larger pieces for long bodies: one write call per piece instead of one per 16 KiB.
    void useLargeBuffer() { curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 512L * 1024L); }

    HttpResponse& response() { return response_; }

    // Drives the exchange to its end and fills in the response, or throws. A stop outranks a
    // time-out or libcurl error found in the same round, but an exception stored by a callback
    // outranks both.
    void run() {
        if (stop_.stop_requested()) throw CancellationError();
        curl_multi_add_handle(multi_, easy_);
        lastActivity_ = SteadyClock::now();
        const auto started = lastActivity_;
        // The callback runs on whichever thread requests the stop; curl_multi_wakeup is the multi
        // call that libcurl allows from another thread. Leaving run() destroys the callback first,
        // so it cannot touch a multi handle that is already cleaned up.
        std::stop_callback wake(stop_, [this] { curl_multi_wakeup(multi_); });
        CURLcode result = CURLE_OK;
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi_, &running);
            // Checked before libcurl's own result, which would only say that a callback aborted.
            if (callbackError_) std::rethrow_exception(callbackError_);
            if (mc != CURLM_OK) throw PlatformError::url(URLErrorCode::unknown, curl_multi_strerror(mc));
            // There is just one easy handle, so zero running transfers means this one is over and
            // its result is waiting in the queue.
            if (running == 0) {
                int queued = 0;
                CURLMsg* msg = curl_multi_info_read(multi_, &queued);
                if (msg && msg->msg == CURLMSG_DONE) result = msg->data.result;
                break;
            }
            if (stop_.stop_requested()) throw CancellationError();
            auto now = SteadyClock::now();
            // The idle limit moves with each sign of activity, the total limit does not. With a
            // timeout of 60 s, a total of 90 s and the last bytes at 50 s, the deadline is
            // min(110, 90) = 90 s after the start.
            auto deadline = lastActivity_ + request_.timeout;
            if (request_.totalTimeout) deadline = std::min(deadline, started + *request_.totalTimeout);
            if (now >= deadline) {
                throw PlatformError::url(URLErrorCode::timedOut, "The request timed out.");
            }
            // The cast rounds down, so 0.4 ms left would give a wait of 0 and a busy loop; adding
            // 1 avoids that. The cap of 1000 below keeps the value within an int and has the loop
            // look again at least once a second.
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
            if (stop_.stop_requested()) throw CancellationError();
        }
        if (callbackError_) std::rethrow_exception(callbackError_);
        // A stop seen by the progress callback ends the transfer as "aborted": it is still a cancellation.
        if (result != CURLE_OK && stop_.stop_requested()) throw CancellationError();
        // Here writeCallback itself refused the piece after keeping the body up to the limit, so
        // the write error is the intended end.
        if (result == CURLE_WRITE_ERROR && truncated_) result = CURLE_OK;
        if (result != CURLE_OK) {
            // The errno of the failed file write says more than libcurl's general write error.
            if (result == CURLE_WRITE_ERROR && writeErrno_ != 0) {
                throw PlatformError::fromErrno(writeErrno_, "write downloaded data", true);
            }
            throw PlatformError::fromCurl(result, errorBuffer_);
        }
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        response_.status = static_cast<int>(status);
        char* effective = nullptr;
        // The string belongs to the easy handle, so it is copied into the response before the
        // handle goes away.
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective) response_.url = effective;
        response_.bodyTruncated = truncated_;
    }

    void failWrite(int err) { writeErrno_ = err; }
    // For use inside callbacks: the caller must also return its abort value, or libcurl carries on
    // until run() next looks at the stored exception.
    void fail(std::exception_ptr e) { callbackError_ = std::move(e); }

private:
    void configure() {
        // curl_easy_setopt is variadic and converts nothing, so each value must already have the
        // exact type its option reads: long (hence 1L), curl_off_t or a pointer.
        auto set = [this](CURLoption option, auto value) { curl_easy_setopt(easy_, option, value); };
        // Stays empty if libcurl fails without writing a message.
        errorBuffer_[0] = '\0';
        set(CURLOPT_ERRORBUFFER, errorBuffer_);
        set(CURLOPT_URL, request_.url.c_str());
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_PROXY, request_.proxy ? request_.proxy->c_str() : "");
        set(CURLOPT_FOLLOWLOCATION, request_.followRedirects ? 1L : 0L);
        set(CURLOPT_MAXREDIRS, static_cast<long>(request_.maxRedirects));
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.timeout.count()));
        set(CURLOPT_FORBID_REUSE, 1L);
        // A signed request is signed over its path as written; removing dot segments would send it
        // elsewhere than what was signed, and name another object than the key.
        set(CURLOPT_PATH_AS_IS, 1L);

        // The order of the branches matters: a body file wins over `body` whatever the method. A
        // method such as DELETE takes the POSTFIELDS branch only when it has a body. libcurl does
        // not copy POSTFIELDS data, which is one more reason the request must stay alive.
        const std::string& method = request_.method;
        if (request_.bodyFile) {
            set(CURLOPT_UPLOAD, 1L);
            set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bodySize_));
            set(CURLOPT_READFUNCTION, &Transfer::readCallback);
            set(CURLOPT_READDATA, this);
            set(CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
            // CURLOPT_UPLOAD implies PUT, so only other methods need their name set.
            if (method != "PUT") set(CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "GET") {
            set(CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            set(CURLOPT_NOBODY, 1L);
        } else if (method == "POST" || !request_.body.empty() || method == "PUT" || method == "PATCH") {
            set(CURLOPT_POSTFIELDS, request_.body.data());
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
            // POSTFIELDS implies POST; the custom request changes just the method name and still
            // sends the body.
            if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            set(CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        for (const auto& [name, value] : request_.headers.fields()) {
            // An empty value needs the "Name;" form, or libcurl would drop the header.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            // curl_slist_append copies the text, so the temporary line may go.
            headerList_ = curl_slist_append(headerList_, line.c_str());
        }
        // libcurl would otherwise add a form content type and a 100-continue wait of its own.
        if (!request_.headers.contains("Content-Type")) headerList_ = curl_slist_append(headerList_, "Content-Type:");
        // A name with a colon and nothing after it tells libcurl to leave out the header it would
        // add itself.
        if (!request_.headers.contains("Expect")) headerList_ = curl_slist_append(headerList_, "Expect:");
        set(CURLOPT_HTTPHEADER, headerList_);

        set(CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
        set(CURLOPT_XFERINFODATA, this);
    }

    // libcurl passes one complete header line per call, without a terminating NUL, so the length
    // must come from size * count.
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        self->lastActivity_ = SteadyClock::now();
        if (line.starts_with("HTTP/")) {
            // A new response begins (a redirect or an interim 1xx came before): only the last one counts.
            self->response_.headers.clear();
            // For "HTTP/1.1 404 Not Found" the rest is "404 Not Found"; from_chars stops at the
            // space and gives 404. A line without a number leaves 0.
            auto space = line.find(' ');
            int status = 0;
            if (space != std::string_view::npos) {
                auto rest = line.substr(space + 1);
                std::from_chars(rest.data(), rest.data() + rest.size(), status);
            }
            self->response_.status = status;
            return size * count;
        }
        // Only the first colon separates, so a value such as a URL keeps its own. The blank line
        // that ends the headers has no colon and is skipped.
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            self->response_.headers.add(std::string(text::trimming(line.substr(0, colon), " \t\r\n")),
                                        std::string(text::trimming(line.substr(colon + 1), " \t\r\n")));
        }
        return size * count;
    }

    // Returning fewer bytes than were offered makes libcurl end the transfer with
    // CURLE_WRITE_ERROR; run() then finds the real reason in callbackError_, truncated_ or
    // writeErrno_.
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        self->lastActivity_ = SteadyClock::now();
        std::size_t bytes = size * count;
        try {
            // A download takes this way, so the limit and progress handling below serve send()
            // alone.
            if (self->onBody) return self->onBody(data, bytes) ? bytes : 0;
            auto& body = self->response_.body;
            if (self->request_.maxBodyBytes &&
                static_cast<std::int64_t>(body.size() + bytes) > *self->request_.maxBodyBytes) {
                const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, *self->request_.maxBodyBytes));
                if (!self->request_.keepAnswerOverLimit) {
                    self->fail(tooLarge(*self->request_.maxBodyBytes));
                    return 0;
                }
                // With a limit of 100, 90 bytes held and a piece of 30, this adds min(30, 100 -
                // 90) = 10. The inner min keeps the unsigned subtraction from wrapping.
                body.append(data, std::min(bytes, limit - std::min(limit, body.size())));
                self->truncated_ = true;
                return 0;
            }
            body.append(data, bytes);
            if (self->request_.onBodyProgress) self->request_.onBodyProgress(static_cast<std::int64_t>(body.size()));
            return bytes;
        } catch (const std::bad_alloc&) {
            self->fail(std::make_exception_ptr(PlatformError::url(URLErrorCode::dataLengthExceedsMaximum,
                                                                  "Not enough memory for the response body.")));
            return 0;
        } catch (...) {
            // Also catches what the caller's own callbacks throw, such as onBodyProgress or those
            // a download runs through onBody.
            self->fail(std::current_exception());
            return 0;
        }
    }

    // A return of 0 at the end of the file tells libcurl that the body is complete. An interrupted
    // read is retried; any other error is stored and aborts the upload.
    static std::size_t readCallback(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        for (;;) {
            const ssize_t got = ::read(self->bodyFD_, data, size * count);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EINTR) continue;
            self->fail(std::make_exception_ptr(
                PlatformError::fromErrno(errno, "read " + self->request_.bodyFile->string())));
            return CURL_READFUNC_ABORT;
        }
    }

    // libcurl also calls this while nothing moves, so only a changed byte count renews the
    // activity time; otherwise a stalled transfer would never time out. A non-zero return aborts
    // the transfer.
    static int progressCallback(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        auto* self = static_cast<Transfer*>(user);
        if (downloaded + uploaded != self->movedBytes_) {
            self->movedBytes_ = downloaded + uploaded;
            self->lastActivity_ = SteadyClock::now();
        }
        return self->stop_.stop_requested() ? 1 : 0;
    }

    const HttpRequest& request_;
    std::stop_token stop_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE];
    HttpResponse response_;
    SteadyClock::time_point lastActivity_;
    // Downloaded plus uploaded bytes at the last progress call.
    curl_off_t movedBytes_ = 0;
    int writeErrno_ = 0;
    bool truncated_ = false;
    int bodyFD_ = -1;
    off_t bodySize_ = 0;
    std::exception_ptr callbackError_;
};

// Accepts only a whole, non-negative number: "", "12x", "-5" and values beyond 64 bits all give
// nullopt.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// An empty total means the server did not give a usable size.
struct ContentRange {
    std::int64_t first = 0;
    std::optional<std::int64_t> total;
};

// "bytes 100-199/200" or "bytes 100-199/*".
std::optional<ContentRange> parseContentRange(const std::string& value) {
    std::string_view v = value;
    if (!v.starts_with("bytes ")) return std::nullopt;
    v.remove_prefix(6);
    auto dash = v.find('-');
    auto slash = v.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
    auto first = parseInteger(std::string(text::trimming(v.substr(0, dash), " \t\r\n")));
    if (!first) return std::nullopt;
    ContentRange range{*first, std::nullopt};
    auto total = std::string(text::trimming(v.substr(slash + 1), " \t\r\n"));
    if (total != "*") range.total = parseInteger(total);
    return range;
}

// Owns the download's descriptor. The destructor only closes it, for the paths that end in an
// exception; finish() is what flushes and reports errors.
class OutputFile {
public:
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    void open(const std::filesystem::path& path, bool append) {
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        fd_ = ::open(path.c_str(), flags, 0644);
        if (fd_ < 0) throw PlatformError::fromErrno(errno, "open " + path.string(), true);
        // An appended file starts counting at its present end, so writeback hints cover new bytes
        // only.
        written_ = kicked_ = append ? std::max<off_t>(0, ::lseek(fd_, 0, SEEK_END)) : 0;
    }
    bool isOpen() const { return fd_ >= 0; }
    // Returns 0 or the errno of the failed write.
    int write(const char* data, std::size_t size) {
        // write may take only part of the data, so the loop goes on from where it stopped.
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            written_ += n;
        }
        // Start writing back what has piled up while more arrives, so the flush at the end finds little
        // left to do. Only a hint: a failure here shows at that flush.
        if (written_ - kicked_ >= kWritebackStep) {
            ::sync_file_range(fd_, kicked_, written_ - kicked_, SYNC_FILE_RANGE_WRITE);
            // With full 256 KiB blocks this point is reached once every 32 writes.
            kicked_ = written_;
        }
        return 0;
    }
    void finish(const std::filesystem::path& path) {
        if (fd_ < 0) return;
        int fd = fd_;
        // Cleared before the close, so the destructor cannot close the same number again after it
        // may have been given to another file.
        fd_ = -1;
        if (::fdatasync(fd) != 0) {
            int err = errno;
            ::close(fd);
            throw PlatformError::fromErrno(err, "flush " + path.string(), true);
        }
        if (::close(fd) != 0) throw PlatformError::fromErrno(errno, "close " + path.string(), true);
    }

private:
    static constexpr off_t kWritebackStep = 8 << 20;
    int fd_ = -1;
    off_t written_ = 0;  // the file's length so far
    // Writeback has already been requested for everything before this offset.
    off_t kicked_ = 0;
};

// A missing path and anything but a regular file count as 0, which makes download() start from the
// beginning.
std::int64_t existingSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

HttpClient& HttpClient::shared() {
    static HttpClient client;
    return client;
}

HttpResponse HttpClient::send(const HttpRequest& request, std::stop_token stop) {
    Transfer transfer(request, std::move(stop));
    transfer.acceptCompressed();
    transfer.run();
    return std::move(transfer.response());
}

DownloadResult HttpClient::download(const HttpRequest& original, const std::filesystem::path& destination,
                                    const DownloadOptions& options, std::stop_token stop) {
    // A copy, because a Range header may be added. It is declared before the Transfer that refers
    // to it and so is destroyed after it.
    HttpRequest request = original;
    const std::int64_t offset = options.resume ? existingSize(destination) : 0;
    // A Range set by the caller is kept. With 500 bytes on disk the added one is "bytes=500-",
    // which asks for everything from the 501st byte on.
    if (offset > 0 && !request.headers.contains("Range")) {
        request.headers.set("Range", "bytes=" + std::to_string(offset) + "-");
    }

    Transfer transfer(request, std::move(stop));
    transfer.useLargeBuffer();
    DownloadResult result;
    OutputFile file;
    Sink sink = Sink::undecided;
    HttpProgress progress;

    // Runs at the first body piece, or after run() if none came, when the final headers are
    // complete. It opens the file only after its checks, so a refused answer leaves the file as it
    // was.
    auto decide = [&] {
        const HttpResponse& r = transfer.response();
        if (options.onResponse) options.onResponse(r);
        if (r.status == 206 && offset > 0) {
            auto range = r.headers.value("Content-Range");
            auto parsed = range ? parseContentRange(*range) : std::nullopt;
            // Appending a part that starts elsewhere would leave a gap or repeated bytes in the
            // file.
            if (!parsed || parsed->first != offset) {
                throw PlatformError::url(URLErrorCode::badServerResponse,
                                         "The server resumed from another offset than asked.");
            }
            file.open(destination, true);
            result.resumed = true;
            progress.completed = offset;
            progress.expected = parsed->total;
            return Sink::file;
        }
        // A 200 carries the whole content even if a range was asked for, so the partial file is
        // truncated and counting restarts at 0.
        if (r.status >= 200 && r.status < 300) {
            file.open(destination, false);
            progress.completed = 0;
            if (auto length = r.headers.value("Content-Length")) progress.expected = parseInteger(*length);
            // Reached with nothing on disk, for example when the caller set its own Range.
            // Content-Length then covers just the part sent, so the total from Content-Range
            // replaces it.
            if (r.status == 206) {
                if (auto range = r.headers.value("Content-Range")) {
                    if (auto parsed = parseContentRange(*range)) progress.expected = parsed->total;
                }
            }
            return Sink::file;
        }
        return Sink::memory;
    };

    // libcurl hands the body over in pieces of 16 KiB whatever its receive buffer holds; written one by
    // one they cost a system call each and wake whoever follows the file (the hub's hasher) as often.
    // Pieces gather here and go to the file, and to onData, a block at a time.
    std::string staged;
    auto writeStaged = [&]() -> int {
        if (staged.empty()) return 0;
        if (int err = file.write(staged.data(), staged.size()); err != 0) return err;
        if (options.onData) options.onData(staged.data(), staged.size());
        // Clearing keeps the capacity, so the next block needs no new allocation.
        staged.clear();
        return 0;
    };

    transfer.onBody = [&](const char* data, std::size_t size) {
        if (sink == Sink::undecided) sink = decide();
        if (sink == Sink::memory) {
            auto& body = transfer.response().body;
            // Still returns true when bytes are dropped, so the exchange ends normally.
            body.append(data, std::min(size, kMaxUnwrittenBody - std::min(kMaxUnwrittenBody, body.size())));
            return true;
        }
        // `completed` includes the resumed part, so the limit applies to the whole file.
        if (request.maxBodyBytes && progress.completed + static_cast<std::int64_t>(size) > *request.maxBodyBytes) {
            transfer.fail(tooLarge(*request.maxBodyBytes));
            return false;
        }
        // Written before the new piece is added: with 16 KiB pieces, 16 fill the block and the
        // 17th triggers the write.
        if (staged.size() + size > kWriteBlock) {
            if (int err = writeStaged(); err != 0) {
                transfer.failWrite(err);
                return false;
            }
        }
        if (staged.capacity() < kWriteBlock) staged.reserve(kWriteBlock);
        staged.append(data, size);
        // Counts bytes that may still be staged; the writes after run(), on success and on
        // failure, bring the file up to this number.
        progress.completed += static_cast<std::int64_t>(size);
        if (options.progress) options.progress(progress);
        return true;
    };

    try {
        transfer.run();
    } catch (...) {
        // What arrived before the failure stays in the file, for a later resume.
        if (sink == Sink::file) {
            // The transfer's own error is the one to report; a resume only gets less to reuse.
            ignoringFailure([&] { writeStaged(); });
        }
        throw;
    }
    // An empty successful body writes no piece, yet the file must still say what the server sent.
    if (sink == Sink::undecided) sink = decide();
    if (sink == Sink::file) {
        // The last partial block must go out before finish() flushes and closes the file.
        if (int err = writeStaged(); err != 0) throw PlatformError::fromErrno(err, "write downloaded data", true);
        file.finish(destination);
    }
    result.response = std::move(transfer.response());
    // Measured on disk, so after an answer that was not written it reports what the existing file
    // holds.
    result.bytesOnDisk = existingSize(destination);
    return result;
}

}  // namespace platform
