#include "LorvanCore/Sync/FileDigest.h"

#include <fcntl.h>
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

struct Hashes {
    platform::crypto::Digest sha256{platform::crypto::Digest::Algorithm::sha256};
    platform::crypto::Digest md5{platform::crypto::Digest::Algorithm::md5};
    std::int64_t size = 0;

    void update(const char* data, std::size_t length) {
        // A whole chunk's two hashes run side by side, so a file takes as long as the slower hash rather
        // than both (the upload waits for this pass before it sends); a small piece is not worth a thread.
        if (length >= chunkSize / 4) {
            auto side = std::async(std::launch::async, [&] { sha256.update(data, length); });
            md5.update(data, length);
            side.get();
        } else {
            sha256.update(data, length);
            md5.update(data, length);
        }
        size += static_cast<std::int64_t>(length);
    }
    FileDigest finish() { return {size, SigV4::hex(sha256.finish()), SigV4::hex(md5.finish())}; }
};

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
    Hashes hashes;
    std::vector<char> buffer(chunkSize);
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw platform::PlatformError::fromErrno(errno, "read " + file.string());
        }
        if (got == 0) break;
        hashes.update(buffer.data(), static_cast<std::size_t>(got));
    }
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
