/*
 * Talks to the compositor over a non-blocking Unix socket, with poll() supplying the bounded
 * waits. Bytes read gather in input_, from which take() cuts whole messages; request() returns the
 * reply and queues events it meets on the way, and nextEvent() empties that queue before it reads
 * the socket. Both count down unanswered_ for late replies, so that these are not taken for the
 * answer to a newer request.
 */
#include "platform/desktop/SwayIpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Json.h"

namespace platform {

namespace {

constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
// Six magic bytes, then payload length and type at four bytes each: 14 in all. The array has no
// closing zero, so sizeof counts just the letters.
constexpr std::size_t headerSize = sizeof magic + 2 * sizeof(std::uint32_t);

// The time left as a poll() timeout. A passed deadline gives 0, which makes poll() look without
// waiting; a negative number would make it wait without end.
int milliseconds(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

}  // namespace

SwayIpc::SwayIpc(const std::string& socket) : socket_(socket) {
    sockaddr_un address{};
    // The path must leave room for the zero byte that ends it, which the zeroed address already
    // holds.
    if (socket.empty() || socket.size() >= sizeof address.sun_path)
        throw Error(Error::Kind::unavailable, "no sway socket is named");
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw Error(Error::Kind::unavailable, "no socket could be made for sway's");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.size());
    // A local socket connects at once or not at all.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Kept before close(), which may change errno.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw Error(Error::Kind::unavailable, error == ENOENT || error == ECONNREFUSED
                                                  ? "nothing listens on sway's socket " + socket
                                                  : "sway's socket " + socket + " could not be reached");
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        peer_.pid = credentials.pid;
        peer_.uid = credentials.uid;
    }
}

SwayIpc::~SwayIpc() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SwayIpc::sessionSocket() {
    const char* path = std::getenv("SWAYSOCK");
    return path ? path : "";
}

void SwayIpc::send(Request type, std::string_view payload, Deadline deadline) {
    if (payload.size() > maximumPayload) throw Error(Error::Kind::malformed, "the request to sway is too long");
    std::string message(magic, sizeof magic);
    const std::uint32_t fields[2] = {static_cast<std::uint32_t>(payload.size()), static_cast<std::uint32_t>(type)};
    message.append(reinterpret_cast<const char*>(fields), sizeof fields);
    message.append(payload);
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error here instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw Error(Error::Kind::closed, "sway closed its socket");
        pollfd wait{fd_, POLLOUT, 0};
        if (::poll(&wait, 1, milliseconds(deadline)) == 0)
            throw Error(Error::Kind::timedOut, "sway took no request within the wait");
    }
}

std::optional<SwayIpc::Message> SwayIpc::take() {
    if (input_.size() < headerSize) return std::nullopt;
    if (input_.compare(0, sizeof magic, magic, sizeof magic) != 0)
        throw Error(Error::Kind::malformed, "sway's socket does not speak its protocol");
    std::uint32_t fields[2];
    // Copied out because the fields start at offset 6, which is not aligned for 32-bit reads.
    std::memcpy(fields, input_.data() + sizeof magic, sizeof fields);
    // Judged from the header alone, before input_ gathers a payload of that size.
    if (fields[0] > maximumPayload) throw Error(Error::Kind::malformed, "sway sent a message too long to take");
    // With a 10-byte payload, 24 bytes are needed; at 20 nothing is removed and a later call
    // starts from the header again.
    if (input_.size() < headerSize + fields[0]) return std::nullopt;
    Message message{fields[1], input_.substr(headerSize, fields[0])};
    input_.erase(0, headerSize + fields[0]);
    return message;
}

std::optional<SwayIpc::Message> SwayIpc::receive(Deadline deadline) {
    for (;;) {
        // Looked at before the socket, as one recv() can bring several messages and the next may
        // be here already.
        if (auto message = take()) return message;
        char buffer[16384];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            input_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) throw Error(Error::Kind::closed, "sway closed its socket");
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw Error(Error::Kind::closed, "sway closed its socket");
        pollfd wait{fd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, milliseconds(deadline));
        if (ready == 0) return std::nullopt;
        if (ready < 0 && errno != EINTR) throw Error(Error::Kind::closed, "sway's socket could not be read");
    }
}

std::string SwayIpc::request(Request type, std::string_view payload, std::chrono::milliseconds wait) {
    // One deadline covers the sending and all the reading, so a stream of events cannot stretch
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    send(type, payload, deadline);
    for (;;) {
        auto message = receive(deadline);
        if (!message) {
            // Its reply may still come; it is not the next request's.
            ++unanswered_;
            throw Error(Error::Kind::timedOut, "sway did not answer within the wait");
        }
        if (message->isEvent()) {
            events_.push_back(std::move(*message));
            continue;
        }
        // Replies are matched by order, as they carry a type but no request number. After one
        // getTree timed out, the count is 1: the next request drops the first reply, leaving 0,
        // and returns the second.
        if (unanswered_ > 0) {
            --unanswered_;
            continue;
        }
        if (message->type != static_cast<std::uint32_t>(type))
            throw Error(Error::Kind::malformed, "sway answered another request than the one asked");
        return std::move(message->payload);
    }
}

bool SwayIpc::subscribe(const std::vector<std::string>& events, std::chrono::milliseconds wait) {
    // Parsing without exceptions turns bad JSON into a value that is no object, which reads as a
    // refusal.
    const auto reply =
        nlohmann::json::parse(request(Request::subscribe, nlohmann::json(events).dump(), wait), nullptr, false);
    return reply.is_object() && reply.value("success", false);
}

std::optional<SwayIpc::Message> SwayIpc::nextEvent(std::chrono::milliseconds wait) {
    if (!events_.empty()) {
        auto event = std::move(events_.front());
        events_.pop_front();
        return event;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto message = receive(deadline);
        if (!message || message->isEvent()) return message;
        // A reply nobody waits for any more (its request timed out) is no event.
        if (unanswered_ > 0) --unanswered_;
    }
}

}  // namespace platform
