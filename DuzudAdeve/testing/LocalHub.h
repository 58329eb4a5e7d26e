#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/testing/LoopbackServer.h"

namespace DuzudAdeve::testing {

// A model hub on 127.0.0.1 for tests and benchmarks: repository tree listings (paged on demand)
// and files with strong ETags and Range/If-Range support, made by the caller, misbehaving on demand.
// Like the real hub, a file kept in git answers with its git blob id as ETag, and a file kept in LFS
// storage is listed with the SHA-256 of its content (its answers then carry an opaque ETag).
class LocalHub {
public:
    enum class Fault {
        tooManyRequests,      // 429, with Retry-After when given
        unavailable,          // 503, with Retry-After when given
        cutHalfway,           // sends half the body, then closes the connection
        stall,                // sends the head, then nothing until released
        ignoreRange,          // answers 200 with the whole file to a Range request
        rangeNotSatisfiable,  // 416
        htmlPage,             // 200 with an HTML error page as text/html
        wrongSize,            // 200 with one byte too few
        notFound,             // 404
        serverError,          // 500
        stallHalfway,         // sends half the body, then nothing until released
        redirect,             // 302 to the address given as the argument
        corrupt,              // 200 with the whole file, its middle byte XOR 1: right size, wrong content
        drip,                 // 200, then a few bytes now and then, never the whole file, until released
        endlessBody,          // 200 announcing 1 TiB, then bytes without end until the client leaves
        endlessBodyNoLength,  // 200 without a length (chunked), then bytes without end
        gzipBomb,             // 200 gzip-encoded: a small body that inflates to 1 GiB of zeros
        wrongOffset,          // answers a Range request with 206 from byte 0 instead of the byte asked
    };

    // Listings that a hostile hub can send (every listing of every repository, once set).
    enum class TreeFault {
        none,
        selfNamingFolder,  // each folder below the root lists a folder of its own path inside itself
        endlessNesting,    // each folder below the root lists a sub-folder "d" inside itself, without end
        repeatedEntries,   // every entry twice
        endlessNextLinks,  // every page links to a "next" page with a cursor never seen before
        drip,              // the head, then a byte now and then, until released
        gzipBomb,          // a gzip-encoded body that inflates to 1 GiB of zeros
    };

    LocalHub();
    ~LocalHub();

    std::string baseURL() const { return server_.url(""); }
    platform::testing::LoopbackServer& server() { return server_; }

    // `repo` is "org/name"; `path` relative to the repository root.
    void addFile(const std::string& repo, const std::string& path, std::string bytes);
    // A file served from disk in pieces (large benchmark files).
    void addFileFromDisk(const std::string& repo, const std::string& path, const std::filesystem::path& file);
    // A file the listing shows without a size (or with another size than served).
    void setListedSize(const std::string& repo, const std::string& path, std::optional<int64_t> size);
    // Lists the file with an LFS object id: its content's SHA-256, or `oid` when given.
    void storeInLfs(const std::string& repo, const std::string& path, std::optional<std::string> oid = std::nullopt);
    void setETag(const std::string& repo, const std::string& path, std::string etag);
    void setPageSize(std::size_t entries) { pageSize_ = entries; }
    void setTreeStatus(int status, std::string body);  // answers every listing with this
    void setTreeFault(TreeFault fault);

    // The next requests of `path` (inside any repository) misbehave in this order. The argument is the
    // Retry-After value of a 429 or 503, or the target of a redirect.
    void inject(const std::string& path, Fault fault, std::optional<std::string> argument = std::nullopt);
    void releaseStalls();

    std::string etag(const std::string& repo, const std::string& path) const;
    // Requests whose path ends with "/resolve/<revision>/<path>".
    std::vector<platform::testing::LoopbackServer::ReceivedRequest> fileRequests(const std::string& path) const;
    std::size_t listingRequests() const;
    // Bytes sent in file bodies so far.
    int64_t bytesServed() const;
    // The most file bodies that were being sent at the same time.
    int maxConcurrentBodies() const;

private:
    struct File {
        std::string bytes;
        std::optional<std::filesystem::path> disk;
        int64_t size = 0;
        std::optional<int64_t> listedSize;
        bool hasListedSize = true;
        std::string etag;
        std::optional<std::string> lfsOid;
    };
    struct Injected {
        Fault fault;
        std::optional<std::string> argument;
    };

    void serveTree(const httplib::Request& request, httplib::Response& response);
    void serveFile(const httplib::Request& request, httplib::Response& response);
    std::optional<Injected> nextFault(const std::string& path);
    void sendBody(httplib::Response& response, std::shared_ptr<File> file, int64_t from, int64_t length,
                  int64_t cutAfter, int64_t stallAfter);

    platform::testing::LoopbackServer server_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stallsReleased_ = false;
    std::map<std::string, std::map<std::string, std::shared_ptr<File>>> repos_;
    std::map<std::string, std::deque<Injected>> faults_;
    std::size_t pageSize_ = 0;
    std::optional<std::pair<int, std::string>> treeAnswer_;
    TreeFault treeFault_ = TreeFault::none;

    void sendDrip(httplib::Response& response);
    void sendEndless(httplib::Response& response, bool withLength);
    void sendGzipBomb(httplib::Response& response, const char* type);
    int64_t bytesServed_ = 0;
    int activeBodies_ = 0;
    int maxActiveBodies_ = 0;
};

}  // namespace DuzudAdeve::testing
