/*
 * Runs the port queries against real loopback sockets: one listening in this process, one only
 * bound, and a live child process that must not be taken for the listener's owner.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/process/ChildProcess.h"
#include "platform/process/LoopbackPorts.h"

namespace {

using platform::LoopbackPorts;

// A socket of this process listening on a port the kernel picks.
struct Listener {
    int fd = -1;
    int port = 0;
    explicit Listener(bool listening = true) {
        // Close-on-exec keeps the descriptor out of the /bin/sleep started below, which could
        // otherwise inherit the listening socket.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (listening) listen(fd, 4);
        socklen_t n = sizeof a;
        // sin_port was 0 at bind, so the port has to be read back here.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
};

TEST(LoopbackPorts, APortIsTakenAndOwnedOnlyByTheListeningProcess) {
    int port = 0;
    {
        Listener ours;
        port = ours.port;
        EXPECT_FALSE(LoopbackPorts::isFree(port));
        EXPECT_TRUE(LoopbackPorts::isListening(getpid(), port));
        // Another process, alive, does not own our listener.
        auto child = platform::ChildProcess::launch("/bin/sleep", {"600"}, nullptr);
        EXPECT_FALSE(LoopbackPorts::isListening(child->pid(), port));
        child->terminateAndWait(std::chrono::seconds(5));
    }
    // The block's end has closed the listener, so the same number must read as free again.
    EXPECT_TRUE(LoopbackPorts::isFree(port));
    EXPECT_FALSE(LoopbackPorts::isListening(getpid(), port));

    Listener boundOnly(false);  // bound, not listening: nothing answers there
    EXPECT_FALSE(LoopbackPorts::isListening(getpid(), boundOnly.port));
}

}  // namespace
