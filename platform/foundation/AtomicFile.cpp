#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/AtomicReplace.h"

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/foundation/PlatformError.h"

namespace platform {

std::filesystem::path temporarySibling(const std::filesystem::path& destination) {
    static std::atomic<unsigned long long> counter{0};
    // Appending (rather than "." + name) also sidesteps a false -Wrestrict of GCC 12 at -O2.
    std::string name(".tmp-");
    name += std::to_string(getpid()) + "-" + std::to_string(counter++);
    return destination.parent_path() / name;
}

namespace {

void writeAndRename(const std::filesystem::path& destination, std::string_view bytes, bool syncFirst,
                    NewFileAccess access) {
    const mode_t mode = access == NewFileAccess::shared ? 0666 : 0600;
    std::filesystem::path temp;
    int fd = -1;
    // A name someone else left behind is never written through; the next one is tried.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = temporarySibling(destination);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw PlatformError::fromErrno(errno, "open " + temp.string(), true);
    auto failWith = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw PlatformError::fromErrno(err, std::string(what) + " " + temp.string(), true);
    };
    // Blocks taken up front: renaming over a file while the new content still waits for its blocks
    // makes the file system start writing it out inside the rename. Not every file system can.
    if (!syncFirst && !bytes.empty()) (void)::fallocate(fd, 0, 0, static_cast<off_t>(bytes.size()));
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            failWith("write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (syncFirst && ::fsync(fd) != 0) failWith("fsync");
    // Keep the permissions an existing file had; a new one has those it was created with.
    struct stat st {};
    if (::stat(destination.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw PlatformError::fromErrno(err, "close " + temp.string(), true);
    }
    if (::rename(temp.c_str(), destination.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw PlatformError::fromErrno(err, "rename " + destination.string(), true);
    }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes, NewFileAccess access) {
    writeAndRename(destination, bytes, true, access);
}

HeldContent& HeldContent::operator=(HeldContent&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void HeldContent::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

HeldContent replaceFileAtomically(const std::filesystem::path& destination, std::string_view bytes) {
    // Missing (the first write) holds nothing.
    HeldContent old(::open(destination.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    writeAndRename(destination, bytes, false, NewFileAccess::owner);
    return old;
}

void syncToDisk(const std::filesystem::path& file) {
    auto sync = [](const std::filesystem::path& path, int flags) {
        int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw PlatformError::fromErrno(errno, "open " + path.string(), true);
        const int failed = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        if (failed != 0) throw PlatformError::fromErrno(failed, "fsync " + path.string(), true);
    };
    sync(file, 0);
    // The folder holds the name the rename gave the content.
    const auto folder = file.parent_path();
    sync(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY);
}

std::optional<std::string> readFileContents(const std::filesystem::path& path) {
    // A folder opens as a stream whose end lies at a huge offset, so it is refused before the size is read.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const auto size = in.tellg();
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

}  // namespace platform
