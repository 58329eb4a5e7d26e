/*
 * Parses expected digests out of LFS object ids and ETags, and computes digests of local files, as
 * SHA-256 or as a git blob id. ContentHasher takes bytes in order and yields one digest;
 * digestOfFile runs it over a complete file. FollowingHasher runs it on its own thread over a file
 * that is still being written: the writer reports progress with advance, then finish names the
 * final size, waits for the thread and returns the digest. A read that falls short gives an empty
 * result instead of a digest.
 */
#include "DuzudAdeve/ModelHub/ContentDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Text.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

namespace {

// Gives the text in lower case, or nothing unless it is exactly `length` hex digits, so equal
// digests are equal strings.
std::optional<std::string> lowerHex(const std::string& text, std::size_t length) {
    if (text.size() != length) return std::nullopt;
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<ContentDigest> ContentDigest::fromLfsOid(const std::string& oid) {
    if (auto hex = lowerHex(oid, 64)) return ContentDigest{Algorithm::sha256, *hex};
    return std::nullopt;
}

std::optional<ContentDigest> ContentDigest::fromETag(const std::string& etag) {
    std::string tag = platform::text::trimmed(etag);
    // A weak tag promises equivalent content, not identical bytes, so it cannot stand for a
    // digest.
    if (tag.rfind("W/", 0) == 0) return std::nullopt;
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
    // The length tells the kind: 40 digits make a git blob id, 64 a SHA-256, and a tag of another
    // form gives nothing.
    if (auto hex = lowerHex(tag, 40)) return ContentDigest{Algorithm::gitBlobSHA1, *hex};
    if (auto hex = lowerHex(tag, 64)) return ContentDigest{Algorithm::sha256, *hex};
    return std::nullopt;
}

std::string ContentDigest::description() const {
    return (algorithm == Algorithm::sha256 ? "sha256 " : "git blob id ") + hex;
}

struct ContentHasher::Context {
    platform::crypto::Digest digest;
};

ContentHasher::ContentHasher(ContentDigest::Algorithm algorithm, int64_t size)
    : context_(std::make_unique<Context>(Context{platform::crypto::Digest(
          algorithm == ContentDigest::Algorithm::gitBlobSHA1 ? platform::crypto::Digest::Algorithm::sha1
                                                             : platform::crypto::Digest::Algorithm::sha256)})),
      algorithm_(algorithm),
      size_(size) {
    // A git blob id covers a header before the content, so the size must be known up front: for 12
    // bytes the header is "blob 12" and a NUL, 8 bytes in all.
    if (algorithm == ContentDigest::Algorithm::gitBlobSHA1) {
        // The header's terminating NUL belongs to what is hashed.
        std::string header = "blob " + std::to_string(size);
        context_->digest.update(header.c_str(), header.size() + 1);
    }
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::update(const char* data, std::size_t size) {
    context_->digest.update(data, size);
    hashed_ += static_cast<int64_t>(size);
}

// Hashes the first `length` bytes, or returns false if the file cannot be opened or ends early.
// Bytes read before a failure stay in the hash, so the hasher cannot be reused after false.
bool ContentHasher::updateFromFile(const fs::path& file, int64_t length) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> buffer(1 << 20);
    int64_t left = length;
    while (left > 0) {
        ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<int64_t>(left, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        update(buffer.data(), static_cast<std::size_t>(n));
        left -= n;
    }
    ::close(fd);
    return left == 0;
}

std::optional<ContentDigest> ContentHasher::finish() {
    // The header has already named size_, so another byte count would give an id that matches no
    // blob; SHA-256 has no such tie.
    if (algorithm_ == ContentDigest::Algorithm::gitBlobSHA1 && hashed_ != size_) return std::nullopt;
    return ContentDigest{algorithm_, platform::crypto::hexString(context_->digest.finish())};
}

// State shared by the writer's side and the hashing thread. `available` counts the bytes announced
// as readable, `hashed` those already consumed, and finalSize stays empty until finish is called.
struct FollowingHasher::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t available = 0;
    std::optional<int64_t> finalSize;
    bool stop = false;
    bool failed = false;
    int64_t hashed = 0;
    ContentHasher hasher;
    Shared(ContentDigest::Algorithm algorithm, int64_t size) : hasher(algorithm, size) {}
};

FollowingHasher::FollowingHasher(fs::path file, ContentDigest::Algorithm algorithm, int64_t size, int64_t written)
    : shared_(std::make_shared<Shared>(algorithm, size)) {
    // Bytes already in the file count as available at once, so a resumed transfer is still hashed
    // from byte 0.
    shared_->available = written;
    thread_ = std::thread([shared = shared_, file = std::move(file)] {
        // Opened at the first byte to read: a fresh transfer creates the file only after its answer.
        int fd = -1;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            int64_t until;
            {
                std::unique_lock lock(shared->mutex);
                // The last clause lets an empty file end: with 0 bytes hashed and a final size of
                // 0, no new bytes would ever wake the thread.
                shared->changed.wait(lock, [&] {
                    return shared->stop || shared->available > shared->hashed ||
                           (shared->finalSize && *shared->finalSize <= shared->hashed);
                });
                if (shared->stop || shared->hashed >= shared->finalSize.value_or(std::numeric_limits<int64_t>::max()))
                    break;
                // The bound is copied under the lock and the reads run without it, so advance does
                // not wait for the disk.
                until = shared->available;
            }
            // Only this thread moves `hashed` and touches the hasher.
            while (shared->hashed < until) {
                auto want = static_cast<std::size_t>(std::min<int64_t>(until - shared->hashed, 1 << 20));
                if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                // The offset comes from `hashed`, so after a short read the next turn carries on
                // at the right byte.
                ssize_t n = fd < 0 ? -1 : ::pread(fd, buffer.data(), want, shared->hashed);
                if (n < 0 && errno == EINTR) continue;
                // Reading nothing here means the file is shorter than announced, which counts as a
                // failure just like a read error.
                if (n <= 0) {
                    std::lock_guard lock(shared->mutex);
                    shared->failed = true;
                    shared->stop = true;
                    break;
                }
                shared->hasher.update(buffer.data(), static_cast<std::size_t>(n));
                std::lock_guard lock(shared->mutex);
                shared->hashed += n;
            }
        }
        if (fd >= 0) ::close(fd);
    });
}

// Without a prior finish this abandons the hash; the thread ends after the batch it has already
// begun, and the join waits for that.
FollowingHasher::~FollowingHasher() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Call this once the bytes are in the file, because the thread treats an early end of file as a
// failure.
void FollowingHasher::advance(int64_t count) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->available += count;
    }
    shared_->changed.notify_one();
}

std::optional<ContentDigest> FollowingHasher::finish(int64_t finalSize) {
    {
        std::lock_guard lock(shared_->mutex);
        // Bytes never reported through advance are still hashed: with 700 of 1000 reported, the
        // thread reads the other 300.
        shared_->available = std::max(shared_->available, finalSize);
        shared_->finalSize = finalSize;
    }
    shared_->changed.notify_one();
    if (thread_.joinable()) thread_.join();
    // After the join no other thread changes this state, so it is read without the lock. Having
    // hashed more than finalSize also gives nothing.
    if (shared_->failed || shared_->hashed != finalSize) return std::nullopt;
    return shared_->hasher.finish();
}

std::optional<ContentDigest> digestOfFile(const fs::path& file, ContentDigest::Algorithm algorithm) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    // The size is taken before reading because the git header needs it; a file that shrinks
    // meanwhile gives nothing, and bytes appended later are left out.
    ContentHasher hasher(algorithm, static_cast<int64_t>(size));
    if (!hasher.updateFromFile(file, static_cast<int64_t>(size))) return std::nullopt;
    return hasher.finish();
}

}  // namespace DuzudAdeve
