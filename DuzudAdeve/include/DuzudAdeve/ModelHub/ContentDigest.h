#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace DuzudAdeve {

// A content hash a finished download must match: the listing's LFS object id (SHA-256 of the
// content) or a strong ETag that carries one, or a git blob id (SHA-1 over "blob <size>\0" and the
// content), which is what the hub's ETag of a file kept in git is.
struct ContentDigest {
    enum class Algorithm { sha256, gitBlobSHA1 };
    Algorithm algorithm = Algorithm::sha256;
    std::string hex;  // lower case
    bool operator==(const ContentDigest&) const = default;

    // 64 hex digits, nothing else.
    static std::optional<ContentDigest> fromLfsOid(const std::string& oid);
    // A strong tag of 40 (git blob id) or 64 (SHA-256) hex digits, quoted or not. A weak tag, or one of
    // any other form (a server's own version stamp), says nothing about the content.
    static std::optional<ContentDigest> fromETag(const std::string& etag);

    // "sha256 <hex>" or "git blob id <hex>".
    std::string description() const;
};

// Hashes content piece by piece as it arrives.
class ContentHasher {
public:
    // A git blob id covers the content's length first: `size` is the whole content's length, and
    // finish() gives nothing when another number of bytes came.
    ContentHasher(ContentDigest::Algorithm algorithm, int64_t size);
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    void update(const char* data, std::size_t size);
    // Feeds the first `length` bytes of a file; false when they cannot all be read.
    bool updateFromFile(const std::filesystem::path& file, int64_t length);
    std::optional<ContentDigest> finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
    ContentDigest::Algorithm algorithm_;
    int64_t size_;
    int64_t hashed_ = 0;
};

// Hashes a file on a thread of its own while another writes it, reading only the bytes announced as
// written (from the page cache), so that hashing costs the transfer nothing where a core is free.
class FollowingHasher {
public:
    // `written` bytes are in the file already (a resumed part) and are hashed first.
    FollowingHasher(std::filesystem::path file, ContentDigest::Algorithm algorithm, int64_t size, int64_t written);
    ~FollowingHasher();
    FollowingHasher(const FollowingHasher&) = delete;
    FollowingHasher& operator=(const FollowingHasher&) = delete;

    // `count` more bytes are in the file.
    void advance(int64_t count);
    // Hashes up to `finalSize` and gives the digest; nothing when the file could not be read so far.
    std::optional<ContentDigest> finish(int64_t finalSize);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The digest of a whole file; nothing when it cannot be read.
std::optional<ContentDigest> digestOfFile(const std::filesystem::path& file, ContentDigest::Algorithm algorithm);

}  // namespace DuzudAdeve
