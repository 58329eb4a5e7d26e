// sway's control socket as a client meets it at its worst: a compositor that answers in pieces, late, with
// events before the reply, with something else than the protocol, or not at all; played by a socket server
// in this process, since a real compositor cannot be made to do these things. What a real sway answers is
// met by the push-to-talk tests in the real desktop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/SwayIpc.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using platform::SwayIpc;
using Kind = SwayIpc::Error::Kind;

// Six bytes of magic, then length and type as 32-bit numbers in the machine's own byte order, then
// the payload. "nop x" with type 0 gives 6 + 8 + 5 = 19 bytes.
std::string frame(std::uint32_t type, const std::string& payload) {
    std::string out = "i3-ipc";
    const std::uint32_t fields[2] = {static_cast<std::uint32_t>(payload.size()), type};
    out.append(reinterpret_cast<const char*>(fields), sizeof fields);
    return out + payload;
}

// One client served by a script: each step reads a request or writes bytes.
class ScriptedCompositor {
public:
    struct Connection {
        // Closed by the server thread as soon as the script returns, so a script that must keep
        // the client connected has to sleep at its end.
        int fd;
        // The next request's type and payload.
        std::pair<std::uint32_t, std::string> read() const {
            // 14 is the 6 bytes of magic and two 4-byte fields.
            std::string header(14, '\0');
            // When the client has gone, the type is one that no expectation here uses, so a
            // comparison fails instead of hanging.
            if (!all(header.data(), header.size())) return {~0u, ""};
            std::uint32_t fields[2];
            std::memcpy(fields, header.data() + 6, sizeof fields);
            std::string payload(fields[0], '\0');
            all(payload.data(), payload.size());
            return {fields[1], payload};
        }
        // MSG_NOSIGNAL turns a write to a client that has already left into an error; otherwise
        // SIGPIPE would end the whole test program.
        void write(const std::string& bytes) const { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    private:
        // A stream socket may hand over fewer bytes than asked for, hence the loop. A closed
        // connection (0) and an error (-1) both give false; a size of 0, as for an empty payload,
        // gives true without reading.
        bool all(char* data, std::size_t size) const {
            for (std::size_t got = 0; got < size;) {
                const auto n = ::recv(fd, data + got, size - got, 0);
                if (n <= 0) return false;
                got += static_cast<std::size_t>(n);
            }
            return true;
        }
    };

    // The socket is bound and listening before the thread starts, so a client can connect as soon
    // as the constructor returns; the kernel queues it until accept.
    explicit ScriptedCompositor(std::function<void(const Connection&)> script) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and its last byte is left alone, so the path stays terminated.
        std::strncpy(address.sun_path, path().c_str(), sizeof address.sun_path - 1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        thread_ = std::thread([this, script = std::move(script)] {
            const int client = ::accept(listener_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before a client came.
            if (client < 0) return;
            script(Connection{client});
            ::close(client);
        });
    }
    // shutdown wakes an accept that is still waiting, without which join would block when no
    // client ever connected. The descriptor is closed after the join, so the thread cannot be
    // using it any more.
    ~ScriptedCompositor() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string path() const { return (folder_.path() / "sway-ipc.sock").string(); }

private:
    // Socket paths are short: under /tmp, not the build tree.
    platform::testing::ScratchFolder folder_{"sway-ipc", std::filesystem::temp_directory_path()};
    int listener_ = -1;
    std::thread thread_;
};

// The event bit is what tells a pushed event from a reply, whose type is the plain number of its
// request.
constexpr std::uint32_t binding = SwayIpc::eventBit | 5;

TEST(SwayIpc, AReplyInPiecesWithEventsBeforeItIsWholeAndTheEventsAreKeptInOrder) {
    ScriptedCompositor compositor([](const auto& client) {
        EXPECT_EQ(client.read(), (std::pair<std::uint32_t, std::string>{2, R"(["binding"])"}));
        client.write(frame(2, R"({"success": true})"));
        EXPECT_EQ(client.read(), (std::pair<std::uint32_t, std::string>{0, "nop x"}));
        // 14 bytes of header and 19 of payload, 33 in all. The first cut, at 9, falls inside the
        // length field; the second, at 20, falls 6 bytes into the payload.
        const auto reply = frame(0, R"([{"success": true}])");
        client.write(frame(binding, "first") + frame(binding, "second") + reply.substr(0, 9));
        std::this_thread::sleep_for(50ms);
        client.write(reply.substr(9, 11));
        std::this_thread::sleep_for(50ms);
        // The end of the reply and the first 3 bytes of the next event share one write, so the
        // client has to keep what it read beyond the reply.
        client.write(reply.substr(20) + frame(binding, "third").substr(0, 3));
        std::this_thread::sleep_for(50ms);
        client.write(frame(binding, "third").substr(3));
        // Keeps the connection open for a while after the last bytes; returning closes it.
        std::this_thread::sleep_for(200ms);
    });
    SwayIpc ipc(compositor.path());
    // The server is a thread of this process, so the peer's credentials are our own.
    EXPECT_EQ(ipc.peer().pid, ::getpid());
    EXPECT_EQ(ipc.peer().uid, ::getuid());
    ASSERT_TRUE(ipc.subscribe({"binding"}, 2s));
    // "first" and "second" come in before this reply and "third" is completed after it, yet
    // nextEvent must give all three in that order.
    EXPECT_EQ(ipc.request(SwayIpc::Request::runCommand, "nop x", 2s), R"([{"success": true}])");
    std::vector<std::string> events;
    while (auto event = ipc.nextEvent(1s)) {
        EXPECT_TRUE(event->is(SwayIpc::Event::binding));
        events.push_back(event->payload);
        // Stops before a fourth wait, which would run into the script's close and throw.
        if (events.size() == 3) break;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"first", "second", "third"}));
}

// A wait that ends leaves the connection usable: the late reply is not taken for the next request's.
TEST(SwayIpc, ALateReplyIsDroppedWhenItComesAndTheNextRequestGetsItsOwn) {
    ScriptedCompositor compositor([](const auto& client) {
        client.read();
        // Both requests are read before anything is written, so the first has to time out at 100
        // ms on the client's side.
        client.read();
        std::this_thread::sleep_for(300ms);
        // Both replies have the same type and arrive in one write, so only their order shows which
        // request each belongs to.
        client.write(frame(12, R"({"name": "late"})") + frame(12, R"({"name": "default"})"));
        std::this_thread::sleep_for(300ms);
    });
    SwayIpc ipc(compositor.path());
    try {
        ipc.request(SwayIpc::Request::getBindingState, "", 100ms);
        ADD_FAILURE() << "no reply came, yet the request returned";
    } catch (const SwayIpc::Error& error) {
        EXPECT_EQ(error.kind(), Kind::timedOut);
    }
    EXPECT_EQ(ipc.request(SwayIpc::Request::getBindingState, "", 2s), R"({"name": "default"})");
}

TEST(SwayIpc, WhatIsNotTheProtocolOrNotThereIsSaidAsSuch) {
    struct Case {
        const char* name;
        std::function<void(const ScriptedCompositor::Connection&)> script;
        Kind kind;
    };
    // Each script reads the request first, so the failure belongs to the reply and not to the
    // sending. The HTTP line is 28 bytes, longer than a header, so the client has a full header to
    // judge.
    const std::vector<Case> cases{
        {"another protocol", [](const auto& c) { c.read(), c.write("HTTP/1.1 400 Bad Request\r\n\r\n"); },
         Kind::malformed},
        {"a length past the limit",
         [](const auto& c) {
             c.read();
             std::string header = "i3-ipc";
             // One byte past the limit, and no payload follows: the refusal has to come from the
             // length alone. The sleep keeps the socket open meanwhile, so the error is malformed
             // and not closed.
             const std::uint32_t fields[2] = {SwayIpc::maximumPayload + 1, 0};
             header.append(reinterpret_cast<const char*>(fields), sizeof fields);
             c.write(header);
             std::this_thread::sleep_for(200ms);
         },
         Kind::malformed},
        {"closed before the reply", [](const auto& c) { c.read(); }, Kind::closed},
        {"a reply to another request",
         [](const auto& c) {
             c.read();
             // A well-formed frame whose type, 4, is not that of the command asked for.
             c.write(frame(4, "{}"));
             std::this_thread::sleep_for(200ms);
         },
         Kind::malformed},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // A new server for each case, since one serves a single client. Connecting stays outside
        // the try block, so a failure to connect is not taken for the expected error. ipc is
        // destroyed first, before the server's destructor joins its thread.
        ScriptedCompositor compositor(one.script);
        SwayIpc ipc(compositor.path());
        try {
            ipc.request(SwayIpc::Request::runCommand, "nop", 2s);
            ADD_FAILURE() << "the request returned";
        } catch (const SwayIpc::Error& error) {
            EXPECT_EQ(error.kind(), one.kind) << error.what();
        }
    }
    platform::testing::ScratchFolder empty{"sway-ipc", std::filesystem::temp_directory_path()};
    // An empty path, and a socket name in a folder that exists but holds no such file. The
    // constructor itself has to throw.
    for (const std::string& path : {std::string(), (empty.path() / "sway-ipc.sock").string()}) {
        try {
            SwayIpc ipc(path);
            ADD_FAILURE() << "connected to " << path;
        } catch (const SwayIpc::Error& error) {
            EXPECT_EQ(error.kind(), Kind::unavailable) << error.what();
        }
    }
}

// A compositor that goes away while the connection waits for events ends the wait at once, not at its end.
TEST(SwayIpc, ACompositorThatQuitsEndsTheWaitForEvents) {
    ScriptedCompositor compositor([](const auto& client) {
        client.read();
        client.write(frame(2, R"({"success": true})"));
        // The close comes about 100 ms after the reply, when the client is normally already
        // waiting in nextEvent.
        std::this_thread::sleep_for(100ms);
    });
    SwayIpc ipc(compositor.path());
    ASSERT_TRUE(ipc.subscribe({"binding"}, 2s));
    const auto begun = std::chrono::steady_clock::now();
    try {
        ipc.nextEvent(10s);
        ADD_FAILURE() << "an event came from a compositor that sent none";
    } catch (const SwayIpc::Error& error) {
        EXPECT_EQ(error.kind(), Kind::closed);
    }
    // 5 s is far more than the 100 ms needed, for slow machines, yet clearly less than the 10 s
    // the wait would take if it ran to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
}

}  // namespace
