/*
 * Answers two questions about a local TCP port: whether it can be bound, found by trying, and
 * whether a given process listens on it. The second joins two views of procfs: the TCP tables give
 * the inodes of listening sockets, and the process's descriptor links show whether it holds one of
 * them.
 */
#include "platform/process/LoopbackPorts.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace platform {

namespace {

// The kernel prints the socket state in hex; 0A is TCP_LISTEN.
constexpr const char* kListenState = "0A";

// Socket inodes listening on `port`, from one of the kernel's TCP tables.
void listeningInodes(const char* table, int port, std::set<std::string>& inodes) {
    // A table that cannot be opened yields no lines, so the set stays as it was.
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        // The local address reads like "0100007F:1F90": the port follows the last colon in hex,
        // here 8080.
        const auto colon = local.rfind(':');
        if (colon == std::string::npos || state != kListenState) continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
    }
}

}  // namespace

bool LoopbackPorts::isFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // As a server binds: connections of an earlier server left in TIME_WAIT do not hold the port
    // (on Linux a listener still does, whatever its options).
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Any bind error counts as taken, including a port this user may not bind.
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

bool LoopbackPorts::isListening(pid_t pid, int port) {
    std::set<std::string> inodes;
    listeningInodes("/proc/net/tcp", port, inodes);
    listeningInodes("/proc/net/tcp6", port, inodes);
    if (inodes.empty()) return false;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        // A descriptor may close between listing and reading; the error is cleared because the
        // loop would otherwise stop there.
        const auto target = std::filesystem::read_symlink(it->path(), ec);
        if (ec) {
            ec.clear();
            continue;
        }
        const auto text = target.string();  // "socket:[12345]"
        // Eight characters of prefix and one closing bracket are cut: 14 - 9 leaves the 5 digits
        // of "12345".
        if (text.starts_with("socket:[") && inodes.count(text.substr(8, text.size() - 9))) return true;
    }
    return false;
}

}  // namespace platform
