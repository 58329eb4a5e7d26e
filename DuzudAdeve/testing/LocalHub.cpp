/*
 * Runs a loopback HTTP server with two GET routes, one answering folder listings as JSON and one
 * answering file downloads, over an in-memory table of repositories. The setup methods fill that
 * table and queue misbehaviour; the handlers look up a file, take the next queued fault for its
 * path and either answer at once or shape the body that sendBody streams. Bodies are produced by
 * callbacks that run after the handler has returned, so they hold shared ownership of their file.
 * One mutex guards the table, the faults, the counters and the release flag, and a condition
 * variable wakes stalled bodies. Files must be added before their tag, listed size or LFS id is
 * changed.
 */
#include "DuzudAdeve/testing/LocalHub.h"

#include <fcntl.h>
#include <zlib.h>
#include <unistd.h>

#include "platform/foundation/JsonLibrary.h"

#include "platform/crypto/Digest.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

namespace DuzudAdeve::testing {

namespace {

// Builds a quoted ETag from a name hash, mixed with a content hash, and the size: a mixed hash of
// 42 and a size of 5 give "42-5", quotes included. std::hash values need to agree just within one
// run, so do not store these tags or compare them across programs.
std::string tagFor(const std::string& repo, const std::string& path, int64_t size, std::size_t content) {
    std::string tag = "\"";
    tag += std::to_string(std::hash<std::string>{}(repo + "/" + path) ^ content);
    tag += '-';
    tag += std::to_string(size);
    tag += '"';
    return tag;
}

using platform::crypto::Digest;

// Two updates hash the same bytes as one joined string would, without building that string. An
// empty prefix gives the plain digest of the content.
std::string hexDigest(Digest::Algorithm algorithm, const std::string& prefix, const std::string& content) {
    Digest digest(algorithm);
    digest.update(prefix);
    digest.update(content);
    return platform::crypto::hexString(digest.finish());
}

// What git names a file by: SHA-1 over "blob <size>", a NUL and the content.
std::string gitBlobId(const std::string& content) {
    // The NUL is built as a one-character string because appending the literal "\0" would add
    // nothing: a C string ends there. For the content "hello" the hashed bytes are "blob 5", the
    // NUL, then "hello".
    return hexDigest(Digest::Algorithm::sha1, "blob " + std::to_string(content.size()) + std::string(1, '\0'), content);
}

std::string quoted(const std::string& text) {
    std::string out;
    out += '"';
    out += text;
    out += '"';
    return out;
}

// Reads in pieces of 1 MiB, so a large benchmark file need not fit in memory.
std::string sha256OfFile(const std::filesystem::path& file) {
    Digest digest(Digest::Algorithm::sha256);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes still count. That is why gcount is used here and the stream is tested afterwards:
        // 2.5 MiB arrives as 1, 1 and 0.5 MiB.
        digest.update(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    return platform::crypto::hexString(digest.finish());
}

// A gzip stream of 1 GiB of zeros, made once: a small body that inflates a thousandfold.
const std::string& gzippedZeros() {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait for the first to finish compressing.
    static const std::string bomb = [] {
        constexpr std::size_t kInflated = std::size_t{1} << 30;
        z_stream z{};
        // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its
        // own format, which is what "Content-Encoding: gzip" promises.
        deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        std::string zeros(1 << 20, '\0');
        std::string out;
        std::string buffer(1 << 16, '\0');
        // Feeds the same 1 MiB block 1,024 times, so the full gigabyte is never held in memory.
        for (std::size_t fed = 0; fed < kInflated; fed += zeros.size()) {
            z.next_in = reinterpret_cast<Bytef*>(zeros.data());
            z.avail_in = static_cast<uInt>(zeros.size());
            // The last block, fed at 1,023 MiB, must carry Z_FINISH, or the stream would lack its
            // end and trailer.
            const int flush = fed + zeros.size() >= kInflated ? Z_FINISH : Z_NO_FLUSH;
            // A completely filled output buffer means deflate may have more to give. Leaving
            // earlier would drop output or unread input, since the next round resets next_in.
            do {
                z.next_out = reinterpret_cast<Bytef*>(buffer.data());
                z.avail_out = static_cast<uInt>(buffer.size());
                deflate(&z, flush);
                out.append(buffer.data(), buffer.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        return out;
    }();
    return bomb;
}

}  // namespace

LocalHub::LocalHub() {
    auto& routes = server_.routes();
    // Captures the repository, the revision and an optional folder with its leading slash. The
    // revision is one path segment and both handlers ignore it, so every revision shows the same
    // files.
    routes.Get(R"(/api/models/(.+)/tree/([^/]+)(/.*)?)",
               [this](const httplib::Request& q, httplib::Response& r) { serveTree(q, r); });
    routes.Get(R"(/(.+)/resolve/([^/]+)/(.+))",
               [this](const httplib::Request& q, httplib::Response& r) { serveFile(q, r); });
    // Started after both routes are in place, so the first request already finds them.
    server_.start();
}

LocalHub::~LocalHub() {
    // Must come before the stop: a body waiting on released_ holds its server thread until the
    // flag is set.
    releaseStalls();
    server_.stop();
}

// Adding a path again puts a new File in the table instead of editing the old one. A body already
// being sent keeps the old bytes, and an earlier listed size, LFS id or custom tag is gone.
void LocalHub::addFile(const std::string& repo, const std::string& path, std::string bytes) {
    auto file = std::make_shared<File>();
    file->size = static_cast<int64_t>(bytes.size());
    // Size and tag are taken from the bytes before the next line moves them away.
    file->etag = quoted(gitBlobId(bytes));
    file->bytes = std::move(bytes);
    std::lock_guard lock(mutex_);
    repos_[repo][path] = file;
}

void LocalHub::addFileFromDisk(const std::string& repo, const std::string& path, const std::filesystem::path& disk) {
    auto file = std::make_shared<File>();
    file->disk = disk;
    // The size is fixed here and later announced to clients, so the file on disk must keep its
    // length while the hub serves it.
    file->size = static_cast<int64_t>(std::filesystem::file_size(disk));
    // The content is not read, to keep adding large files cheap; the tag therefore depends on name
    // and size alone, and new content of equal length keeps the same tag.
    file->etag = tagFor(repo, path, file->size, 0);
    std::lock_guard lock(mutex_);
    repos_[repo][path] = file;
}

void LocalHub::setListedSize(const std::string& repo, const std::string& path, std::optional<int64_t> size) {
    std::lock_guard lock(mutex_);
    auto& file = repos_[repo][path];
    // Two fields tell three cases apart: a fresh File has the flag set and no value, so its true
    // size is listed; a value here replaces it; nullopt clears the flag and the listing omits the
    // size.
    file->hasListedSize = size.has_value();
    file->listedSize = size;
}

void LocalHub::storeInLfs(const std::string& repo, const std::string& path, std::optional<std::string> oid) {
    std::shared_ptr<File> file;
    {
        // The pointer is fetched under the lock, which is then dropped so that hashing a large
        // file does not hold up requests. The second lock covers just the update.
        std::lock_guard lock(mutex_);
        file = repos_[repo][path];
    }
    if (!oid) oid = file->disk ? sha256OfFile(*file->disk) : hexDigest(Digest::Algorithm::sha256, "", file->bytes);
    std::lock_guard lock(mutex_);
    file->lfsOid = oid;
    // The answer comes from storage that knows nothing of git: an opaque version stamp.
    file->etag = tagFor(repo, path, file->size, std::hash<std::string>{}(*oid));
}

void LocalHub::setETag(const std::string& repo, const std::string& path, std::string etag) {
    std::lock_guard lock(mutex_);
    repos_[repo][path]->etag = std::move(etag);
}

void LocalHub::setTreeStatus(int status, std::string body) {
    std::lock_guard lock(mutex_);
    treeAnswer_ = std::make_pair(status, std::move(body));
}

void LocalHub::setTreeFault(TreeFault fault) {
    std::lock_guard lock(mutex_);
    treeFault_ = fault;
}

void LocalHub::sendDrip(httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mutex_);
        // A byte, then a pause: far less than any stall window asks for, yet never silent.
        if (released_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stallsReleased_; })) return false;
        // The write can block on a slow client, so it must not hold the mutex the other requests
        // need.
        lock.unlock();
        return sink.write("[", 1);
    });
}

void LocalHub::sendEndless(httplib::Response& response, bool withLength) {
    auto provider = [this](size_t, httplib::DataSink& sink) {
        static const std::string block(1 << 16, 'x');
        {
            std::lock_guard lock(mutex_);
            // releaseStalls ends these bodies too, so the server can be stopped while a client is
            // still reading.
            if (stallsReleased_) return false;
            bytesServed_ += static_cast<int64_t>(block.size());
        }
        return sink.write(block.data(), block.size());
    };
    if (withLength) {
        // Announces 2^40 bytes. The wrapper exists because this overload passes an offset and a
        // length, neither of which matters when all blocks are alike.
        response.set_content_provider(std::size_t{1} << 40, "application/octet-stream",
                                      [provider](size_t offset, size_t, httplib::DataSink& sink) mutable {
                                          (void)offset;
                                          return provider(0, sink);
                                      });
    } else {
        response.set_chunked_content_provider("application/octet-stream", provider);
    }
}

void LocalHub::sendGzipBomb(httplib::Response& response, const char* type) {
    // The header tells the client to inflate the body; the length sent is that of the small
    // compressed form.
    response.set_header("Content-Encoding", "gzip");
    response.set_content(gzippedZeros(), type);
}

void LocalHub::inject(const std::string& path, Fault fault, std::optional<std::string> argument) {
    std::lock_guard lock(mutex_);
    faults_[path].push_back(Injected{fault, std::move(argument)});
}

void LocalHub::releaseStalls() {
    std::lock_guard lock(mutex_);
    // Set under the mutex so a waiter cannot check the flag, miss the wake-up and then sleep. The
    // flag is not cleared again: later stalls and drips on this hub end at once.
    stallsReleased_ = true;
    released_.notify_all();
}

std::string LocalHub::etag(const std::string& repo, const std::string& path) const {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an unknown repository or path instead of adding an empty
    // entry.
    return repos_.at(repo).at(path)->etag;
}

std::vector<platform::testing::LoopbackServer::ReceivedRequest> LocalHub::fileRequests(const std::string& path) const {
    std::vector<platform::testing::LoopbackServer::ReceivedRequest> out;
    for (auto& r : server_.requests()) {
        auto at = r.path.find("/resolve/");
        if (at == std::string::npos) continue;
        // Skips the 9 characters of "/resolve/", then the revision:
        // "/org/name/resolve/main/a/b.bin" leaves "main/a/b.bin", and the part after its first
        // slash, "a/b.bin", is compared.
        auto rest = r.path.substr(at + 9);
        auto slash = rest.find('/');
        if (slash != std::string::npos && rest.substr(slash + 1) == path) out.push_back(r);
    }
    return out;
}

std::size_t LocalHub::listingRequests() const {
    std::size_t n = 0;
    // A paged listing counts once for each page fetched.
    for (auto& r : server_.requests()) n += r.path.starts_with("/api/models/") ? 1 : 0;
    return n;
}

// Counts the bodies of sendBody and sendEndless; drips, gzip bodies and short error answers are
// left out.
int64_t LocalHub::bytesServed() const {
    std::lock_guard lock(mutex_);
    return bytesServed_;
}

int LocalHub::maxConcurrentBodies() const {
    std::lock_guard lock(mutex_);
    return maxActiveBodies_;
}

// Takes one fault off the front of the queue for this path. The key has no repository, so the same
// path in two repositories shares one queue.
std::optional<LocalHub::Injected> LocalHub::nextFault(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end() || it->second.empty()) return std::nullopt;
    auto fault = it->second.front();
    it->second.pop_front();
    return fault;
}

void LocalHub::serveTree(const httplib::Request& request, httplib::Response& response) {
    std::string repo = request.matches[1];
    std::string folder = request.matches[3];
    // Drops the leading slash, so "/a/b" becomes "a/b", the form in which paths are stored.
    if (!folder.empty()) folder = folder.substr(1);
    nlohmann::json entries = nlohmann::json::array();
    TreeFault fault;
    {
        std::lock_guard lock(mutex_);
        fault = treeFault_;
    }
    switch (fault) {
        case TreeFault::drip:
            return sendDrip(response);
        case TreeFault::gzipBomb:
            return sendGzipBomb(response, "application/json");
        // Below the (true) root listing: a folder naming itself, or one more folder inside, forever.
        case TreeFault::selfNamingFolder:
            // The root is listed normally, so the client finds a real folder to descend into
            // before the fault begins.
            if (folder.empty()) break;
            entries.push_back({{"type", "directory"}, {"path", folder}});
            return response.set_content(entries.dump(), "application/json");
        case TreeFault::endlessNesting:
            if (folder.empty()) break;
            entries.push_back({{"type", "directory"}, {"path", folder + "/d"}});
            return response.set_content(entries.dump(), "application/json");
        default:
            break;
    }
    {
        std::lock_guard lock(mutex_);
        // A fixed answer is checked after the faults above and before the ones below, so it gives
        // way to a drip or gzip body but wins over repeated entries and endless links.
        if (treeAnswer_) {
            response.status = treeAnswer_->first;
            response.set_content(treeAnswer_->second, "application/json");
            return;
        }
        // Paths are stored flat, so folders are derived from them. With folder "a", the file
        // "a/b/c.bin" leaves "b/c.bin" and yields the directory "a/b"; the set keeps further files
        // in it from listing it again.
        std::set<std::string> directories;
        auto found = repos_.find(repo);
        if (found != repos_.end()) {
            for (const auto& [path, file] : found->second) {
                std::string prefix = folder.empty() ? "" : folder + "/";
                if (!path.starts_with(prefix)) continue;
                std::string rest = path.substr(prefix.size());
                auto slash = rest.find('/');
                if (slash != std::string::npos) {
                    std::string directory = prefix + rest.substr(0, slash);
                    if (directories.insert(directory).second)
                        entries.push_back({{"type", "directory"}, {"path", directory}, {"oid", "0"}});
                    continue;
                }
                nlohmann::json entry = {{"type", "file"}, {"path", path}, {"oid", "1"}};
                if (file->hasListedSize) entry["size"] = file->listedSize.value_or(file->size);
                // The LFS record carries the true size even when the entry's own size was
                // overridden.
                if (file->lfsOid) entry["lfs"] = {{"oid", *file->lfsOid}, {"size", file->size}, {"pointerSize", 134}};
                entries.push_back(entry);
            }
        }
    }
    // Doubled before paging, so the copies count towards the page size and a pair can be split
    // between two pages.
    if (fault == TreeFault::repeatedEntries) {
        nlohmann::json twice = nlohmann::json::array();
        for (const auto& entry : entries) {
            twice.push_back(entry);
            twice.push_back(entry);
        }
        entries = twice;
    }
    // The cursor is a page number, not an entry index; a request without one gets page 0.
    std::size_t page = request.has_param("cursor") ? std::stoul(request.get_param_value("cursor")) : 0;
    // Repeats the full listing on each page and ignores the page size.
    if (fault == TreeFault::endlessNextLinks) {
        response.set_header(
            "Link", "<" + server_.url(request.path) + "?cursor=" + std::to_string(page + 1) + ">; rel=\"next\"");
        return response.set_content(entries.dump(), "application/json");
    }
    // A page size of 0 turns paging off. With 5 entries and a size of 2, page 0 holds entries 0
    // and 1 and links to cursor 1, while page 2 holds entry 4 and has no link, since 6 is not
    // below 5.
    if (pageSize_ > 0) {
        nlohmann::json slice = nlohmann::json::array();
        for (std::size_t i = page * pageSize_; i < entries.size() && i < (page + 1) * pageSize_; ++i)
            slice.push_back(entries[i]);
        if ((page + 1) * pageSize_ < entries.size()) {
            std::string link = "<";
            link += server_.url(request.path);
            link += "?cursor=" + std::to_string(page + 1) + ">; rel=\"next\"";
            response.set_header("Link", link);
        }
        entries = slice;
    }
    response.set_content(entries.dump(), "application/json");
}

// Streams `length` bytes of the file starting at `from`. cutAfter and stallAfter count from the
// start of that slice, not of the file, and -1 turns either off.
void LocalHub::sendBody(httplib::Response& response, std::shared_ptr<File> file, int64_t from, int64_t length,
                        int64_t cutAfter, int64_t stallAfter) {
    {
        std::lock_guard lock(mutex_);
        // Counted when the answer is prepared; the release callback at the end takes it off again,
        // whether or not the body was completed.
        maxActiveBodies_ = std::max(maxActiveBodies_, ++activeBodies_);
    }
    response.set_content_provider(
        static_cast<size_t>(length), "application/octet-stream",
        [this, file, from, length, cutAfter, stallAfter](size_t offset, size_t, httplib::DataSink& sink) {
            int64_t position = static_cast<int64_t>(offset);
            if (stallAfter >= 0 && position >= stallAfter) {
                std::unique_lock lock(mutex_);
                // Holds this server thread until releaseStalls, then ends the connection without
                // the remaining bytes.
                released_.wait(lock, [this] { return stallsReleased_; });
                return false;
            }
            const int64_t limit = stallAfter >= 0 ? stallAfter : cutAfter;
            // The full length was already announced, so stopping here shows the client a truncated
            // transfer. With a length of 10 and a cut at 5, the first call sends 5 bytes and the
            // second, at offset 5, ends it.
            if (limit >= 0 && position >= limit) return false;
            int64_t end = limit >= 0 ? std::min(length, limit) : length;
            // At most 1 MiB goes out per call; the server calls again with the advanced offset
            // until the length is reached.
            int64_t chunk = std::min<int64_t>(end - position, 1 << 20);
            std::string buffer;
            if (file->disk) {
                buffer.resize(static_cast<size_t>(chunk));
                int fd = ::open(file->disk->c_str(), O_RDONLY | O_CLOEXEC);
                ssize_t n = fd >= 0 ? ::pread(fd, buffer.data(), buffer.size(), from + position) : -1;
                if (fd >= 0) ::close(fd);
                if (n <= 0) return false;
                // pread may return fewer bytes than asked. Sending just those is enough, because
                // the next call resumes at the offset reached.
                buffer.resize(static_cast<size_t>(n));
            } else {
                buffer = file->bytes.substr(static_cast<size_t>(from + position), static_cast<size_t>(chunk));
            }
            // Counted before the write: a client that has read the last byte may ask before this thread runs on.
            {
                std::lock_guard lock(mutex_);
                bytesServed_ += static_cast<int64_t>(buffer.size());
            }
            if (sink.write(buffer.data(), buffer.size())) return true;
            std::lock_guard lock(mutex_);
            // The client did not take this piece, so the early count is undone.
            bytesServed_ -= static_cast<int64_t>(buffer.size());
            return false;
        },
        [this](bool) {
            std::lock_guard lock(mutex_);
            --activeBodies_;
        });
}

void LocalHub::serveFile(const httplib::Request& request, httplib::Response& response) {
    platform::testing::LoopbackServer::ignoreRange(request);
    std::string repo = request.matches[1];
    std::string path = request.matches[3];
    std::shared_ptr<File> file;
    {
        std::lock_guard lock(mutex_);
        auto r = repos_.find(repo);
        if (r != repos_.end()) {
            auto f = r->second.find(path);
            if (f != r->second.end()) file = f->second;
        }
    }
    // Taken before the file is known to exist, so a request that ends in 404 uses up a fault as
    // well.
    auto fault = nextFault(path);
    auto plain = [&](int status, const std::string& body, const char* type) {
        response.status = status;
        if (fault && fault->argument) response.set_header("Retry-After", *fault->argument);
        response.set_content(body, type);
    };
    if (fault) {
        switch (fault->fault) {
            case Fault::drip:
                return sendDrip(response);
            case Fault::endlessBody:
                return sendEndless(response, true);
            case Fault::endlessBodyNoLength:
                return sendEndless(response, false);
            case Fault::gzipBomb:
                return sendGzipBomb(response, "application/octet-stream");
            case Fault::tooManyRequests:
                return plain(429, "{\"error\":\"rate limited\"}", "application/json");
            case Fault::unavailable:
                return plain(503, "unavailable", "text/plain");
            case Fault::rangeNotSatisfiable:
                return plain(416, "", "text/plain");
            case Fault::htmlPage:
                return plain(200, "<!DOCTYPE html><html><body>Gateway error</body></html>", "text/html; charset=UTF-8");
            case Fault::notFound:
                return plain(404, "{\"error\":\"not found\"}", "application/json");
            case Fault::serverError:
                return plain(500, "oops", "text/plain");
            case Fault::redirect:
                response.status = 302;
                response.set_header("Location", fault->argument.value_or(""));
                return;
            // The remaining faults need a real file and change its range, bytes or length further
            // down.
            default:
                break;
        }
    }
    if (!file) return plain(404, "{\"error\":\"Entry not found\"}", "application/json");
    response.set_header("ETag", file->etag);
    response.set_header("Accept-Ranges", "bytes");
    int64_t from = 0;
    auto range = request.get_header_value("Range");
    auto ifRange = request.get_header_value("If-Range");
    // Honours the open-ended form "bytes=N-" alone; other forms, or an If-Range that differs from
    // the current tag, get the whole file with 200.
    bool honourRange = !range.empty() && range.starts_with("bytes=") && range.ends_with("-") &&
                       (ifRange.empty() || ifRange == file->etag) && !(fault && fault->fault == Fault::ignoreRange);
    if (honourRange) {
        // Removes "bytes=" and the final dash: "bytes=100-" has 10 characters, so 3 are kept,
        // "100". For a file of 1,000 bytes the answer is "bytes 100-999/1000" with 900 bytes of
        // body.
        from = std::stoll(range.substr(6, range.size() - 7));
        // Includes from == size: resuming a file that is already complete gets 416.
        if (from >= file->size) return plain(416, "", "text/plain");
        if (fault && fault->fault == Fault::wrongOffset) from = 0;
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(file->size - 1) +
                                                 "/" + std::to_string(file->size));
    } else {
        response.status = 200;
    }
    int64_t length = file->size - from;
    int64_t cutAfter = -1;
    int64_t stallAfter = -1;
    // Half of what this answer would send, not of the file: a resume with 900 bytes left is cut
    // after 450.
    if (fault && fault->fault == Fault::cutHalfway) cutAfter = length / 2;
    if (fault && fault->fault == Fault::stall) stallAfter = 0;
    if (fault && fault->fault == Fault::stallHalfway) stallAfter = length / 2;
    if (fault && fault->fault == Fault::corrupt && !file->disk) {
        // The copy keeps the stored file intact, so a repeated request gets correct bytes. A range
        // that starts past the middle does not include the changed byte.
        auto damaged = std::make_shared<File>(*file);
        damaged->bytes[damaged->bytes.size() / 2] ^= 0x01;
        return sendBody(response, damaged, from, length, -1, -1);
    }
    if (fault && fault->fault == Fault::wrongSize) {
        auto shorter = std::make_shared<File>(*file);
        // The announced length shrinks with the bytes, so the transfer itself looks complete; the
        // client can notice by comparing with the listed size or a digest.
        shorter->bytes = file->bytes.substr(0, file->bytes.size() - 1);
        shorter->size -= 1;
        return sendBody(response, shorter, 0, shorter->size, -1, -1);
    }
    sendBody(response, file, from, length, cutAfter, stallAfter);
}

}  // namespace DuzudAdeve::testing
