#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One connection to sway's control socket (the i3 IPC protocol, which other wlroots compositors speak
// too): requests with their replies, and the events the connection subscribed to. Every wait is bounded by
// the caller's deadline; a reply or event that comes in pieces is kept until it is whole, so a wait that
// ends early loses nothing. Used by one thread at a time.
class SwayIpc {
public:
    enum class Request : std::uint32_t {
        runCommand = 0,
        getWorkspaces = 1,
        subscribe = 2,
        getOutputs = 3,
        getTree = 4,
        getVersion = 7,
        getBindingModes = 8,
        getConfig = 9,
        sendTick = 10,
        getBindingState = 12,
        getInputs = 100,
        getSeats = 101,
    };
    // Events carry this bit in their type; the rest is the event's number (binding = 5, shutdown = 6).
    static constexpr std::uint32_t eventBit = 0x80000000u;
    enum class Event : std::uint32_t { workspace = 0, output = 1, mode = 2, window = 3, binding = 5, shutdown = 6, tick = 7 };

    struct Message {
        std::uint32_t type = 0;
        std::string payload;
        bool isEvent() const { return (type & eventBit) != 0; }
        bool is(Event event) const { return type == (eventBit | static_cast<std::uint32_t>(event)); }
    };

    // Who serves the socket, as the kernel says.
    struct Peer {
        pid_t pid = 0;
        uid_t uid = 0;
    };

    class Error : public std::runtime_error {
    public:
        enum class Kind {
            // No such socket, or nothing listens on it.
            unavailable,
            // The compositor did not answer within the wait.
            timedOut,
            // The compositor closed the connection (it quit or restarted).
            closed,
            // What came is not the protocol.
            malformed,
        };
        Error(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // Longest message taken; a bigger one is malformed (a tree of thousands of windows stays far below).
    static constexpr std::uint32_t maximumPayload = 64u << 20;

    // Connects to `socket`. Throws Error (unavailable).
    explicit SwayIpc(const std::string& socket);
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // The session's socket ($SWAYSOCK); empty where none is named.
    static std::string sessionSocket();

    const std::string& socket() const { return socket_; }
    Peer peer() const { return peer_; }

    // Sends one request and waits up to `wait` for its reply's payload. Events that come before the reply
    // (on a connection that subscribed) are kept, in order, for nextEvent(). Throws Error.
    std::string request(Request type, std::string_view payload, std::chrono::milliseconds wait);
    // Subscribes this connection to the events named ("binding", "shutdown"); false when sway refuses.
    // Throws Error.
    bool subscribe(const std::vector<std::string>& events, std::chrono::milliseconds wait);
    // The next event, if one comes within `wait`. Throws Error (closed, malformed).
    std::optional<Message> nextEvent(std::chrono::milliseconds wait);

private:
    using Deadline = std::chrono::steady_clock::time_point;
    void send(Request type, std::string_view payload, Deadline deadline);
    // One whole message, or nothing when the deadline passed first.
    std::optional<Message> receive(Deadline deadline);
    std::optional<Message> take();

    std::string socket_;
    int fd_ = -1;
    Peer peer_;
    std::string input_;
    std::deque<Message> events_;
    // Requests whose wait ended before their reply came: their replies are dropped when they come.
    unsigned unanswered_ = 0;
};

}  // namespace platform
