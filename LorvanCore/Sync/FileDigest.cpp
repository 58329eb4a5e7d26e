#include "LorvanCore/Sync/FileDigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <vector>

#include "LorvanCore/Sync/SigV4.h"
#include "platform/crypto/Digest.h"
#include "platform/defaults/DefaultsValue.h"
#include "platform/foundation/PlatformError.h"

namespace LorvanCore {

namespace {

constexpr std::size_t chunkSize = 1 << 20;
// Below this a second thread costs more than the hash it takes over.
constexpr std::int64_t sideBySideFrom = 256 << 10;

struct Hashes {
    platform::crypto::Digest sha256{platform::crypto::Digest::Algorithm::sha256};
    platform::crypto::Digest md5{platform::crypto::Digest::Algorithm::md5};
    std::int64_t size = 0;

    void update(const char* data, std::size_t length) {
        sha256.update(data, length);
        md5.update(data, length);
        size += static_cast<std::int64_t>(length);
    }
    FileDigest finish() { return {size, SigV4::hex(sha256.finish()), SigV4::hex(md5.finish())}; }
};

// Hands the whole file to `take` a chunk at a time through its own buffer and, for a regular file, its
// own offsets, so two readers of one descriptor never wait for each other; gives the bytes read.
template <class Take>
std::int64_t readChunks(int fd, bool positioned, const std::filesystem::path& file, Take&& take) {
    std::vector<char> buffer(chunkSize);
    std::int64_t offset = 0;
    while (true) {
        const ssize_t got =
            positioned ? ::pread(fd, buffer.data(), buffer.size(), offset) : ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw platform::PlatformError::fromErrno(errno, "read " + file.string());
        }
        if (got == 0) return offset;
        take(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

FileDigest FileDigest::of(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw platform::PlatformError::fromErrno(errno, "open " + file.string());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw platform::PlatformError::fromErrno(errno, "read " + file.string());
    if (S_ISREG(info.st_mode) && info.st_size >= sideBySideFrom) {
        // The upload waits for this pass: SHA-256 reads the file on a second thread while MD5, the slower,
        // reads it here, so the pass takes about as long as MD5 alone.
        platform::crypto::Digest sha256(platform::crypto::Digest::Algorithm::sha256);
        const auto into = [&](platform::crypto::Digest& digest) {
            return readChunks(fd, true, file, [&](const char* data, std::size_t length) { digest.update(data, length); });
        };
        auto side = std::async(std::launch::async, [&] { return into(sha256); });
        platform::crypto::Digest md5(platform::crypto::Digest::Algorithm::md5);
        const std::int64_t size = into(md5);
        // Both hashes must describe the same bytes, or the bucket refuses the signature.
        if (side.get() != size)
            throw platform::PlatformError::fromErrno(EIO, "read " + file.string() + " (it changed while it was read)");
        return {size, SigV4::hex(sha256.finish()), SigV4::hex(md5.finish())};
    }
    Hashes hashes;
    readChunks(fd, S_ISREG(info.st_mode), file,
               [&](const char* data, std::size_t length) { hashes.update(data, length); });
    return hashes.finish();
}

FileDigest FileDigest::of(std::string_view data) {
    Hashes hashes;
    hashes.update(data.data(), data.size());
    return hashes.finish();
}

std::string FileDigest::md5Base64() const {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < md5.size(); i += 2) {
        const int high = hexDigit(md5[i]);
        const int low = hexDigit(md5[i + 1]);
        if (high >= 0 && low >= 0) bytes += static_cast<char>(high * 16 + low);
    }
    return platform::base64Encode(bytes);
}

}  // namespace LorvanCore
