#include "platform/desktop/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/PlatformError.h"

namespace platform {

namespace {

constexpr const char* socketName = "instance.socket";
constexpr const char* lockName = "instance.lock";
// A client that neither finishes its request nor goes away is dropped after this long, so one
// stuck peer cannot hold the listener.
constexpr int clientTimeoutMs = 2000;

[[noreturn]] void fail(const std::string& operation) {
    throw PlatformError::fromErrno(errno, operation);
}

std::optional<sockaddr_un> address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(addr.sun_path)) return std::nullopt;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

// The folder must be ours and closed to everyone else: the socket's safety rests on it.
void ensurePrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("mkdir " + folder.string());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) fail("stat " + folder.string());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        throw PlatformError::fromErrno(EACCES, "private folder " + folder.string());
    }
}

// The peer of a Unix socket runs as this user.
bool peerIsOwnUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer closes its side, at most `limit` bytes; nothing on a timeout or error.
std::optional<std::string> readAll(int fd, std::size_t limit, int timeoutMs) {
    std::string text;
    char buffer[4096];
    while (text.size() <= limit) {
        if (!waitFor(fd, POLLIN, timeoutMs)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path SingleInstance::defaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::filesystem::path(runtime) / "Miravo";
    return std::filesystem::path("/tmp") / ("Miravo-" + std::to_string(::getuid()));
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder, std::string executable,
                                                      RequestHandler onRequest) {
    ensurePrivateFolder(folder);
    const auto lockPath = folder / lockName;
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) fail("open " + lockPath.string());
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lockFd);
        if (error == EWOULDBLOCK) return nullptr;
        errno = error;
        fail("lock " + lockPath.string());
    }
    // Holding the lock, any socket here is a dead copy's.
    const auto socketPath = folder / socketName;
    ::unlink(socketPath.c_str());
    const auto addr = address(socketPath);
    const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!addr || listenFd < 0 ||
        ::bind(listenFd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listenFd, 8) != 0) {
        const int error = addr ? errno : ENAMETOOLONG;
        if (listenFd >= 0) ::close(listenFd);
        ::close(lockFd);
        errno = error;
        fail("listen on " + socketPath.string());
    }
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0) {
        ::close(listenFd);
        ::close(lockFd);
        fail("eventfd");
    }
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(lockFd, listenFd, stopFd, socketPath, std::move(executable), std::move(onRequest)));
}

SingleInstance::SingleInstance(int lockFd, int listenFd, int stopFd, std::filesystem::path socketPath,
                               std::string executable, RequestHandler onRequest)
    : lockFd_(lockFd),
      listenFd_(listenFd),
      stopFd_(stopFd),
      socketPath_(std::move(socketPath)),
      executable_(std::move(executable)),
      onRequest_(std::move(onRequest)) {
    listener_ = std::jthread([this] { serve(); });
}

SingleInstance::~SingleInstance() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
    if (listener_.joinable()) listener_.join();
    ::unlink(socketPath_.c_str());
    ::close(listenFd_);
    ::close(stopFd_);
    ::close(lockFd_);  // releases the lock last, once the socket is gone
}

void SingleInstance::serve() {
    for (;;) {
        pollfd entries[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (entries[1].revents) return;
        if (!(entries[0].revents & POLLIN)) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (peerIsOwnUser(client)) answer(client);
        ::close(client);
    }
}

void SingleInstance::answer(int client) {
    auto text = readAll(client, maximumRequest * 4, clientTimeoutMs);
    if (!text) return;
    std::size_t start = 0;
    while (start < text->size()) {
        const auto end = text->find('\n', start);
        const std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.size() <= maximumRequest) onRequest_(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    writeAll(client, std::to_string(::getpid()) + "\n" + executable_ + "\n");
}

std::optional<SingleInstance::RunningCopy> SingleInstance::sendToRunningCopy(const std::filesystem::path& folder,
                                                                             const std::vector<std::string>& requests) {
    const auto addr = address(folder / socketName);
    if (!addr) return std::nullopt;
    // The running copy may hold the lock and not listen yet (starting) or any more (ending).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) == 0) {
            std::optional<RunningCopy> copy;
            std::string message;
            for (const auto& request : requests) {
                if (request.size() <= maximumRequest && request.find('\n') == std::string::npos)
                    message += request + "\n";
            }
            if (peerIsOwnUser(fd) && writeAll(fd, message) && ::shutdown(fd, SHUT_WR) == 0) {
                if (auto reply = readAll(fd, 4 * 4096, clientTimeoutMs)) {
                    const auto newline = reply->find('\n');
                    char* end = nullptr;
                    const long pid = std::strtol(reply->c_str(), &end, 10);
                    if (newline != std::string::npos && end == reply->c_str() + newline && pid > 0) {
                        std::string executable = reply->substr(newline + 1);
                        if (!executable.empty() && executable.back() == '\n') executable.pop_back();
                        copy = RunningCopy{static_cast<pid_t>(pid), std::move(executable)};
                    }
                }
            }
            ::close(fd);
            return copy;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        waitFor(-1, 0, 20);  // a short pause before the next try
    }
}

}  // namespace platform
