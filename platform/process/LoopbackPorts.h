#pragma once
#include <sys/types.h>

namespace platform {

// Who listens on a local TCP port. A server we start must be the one that answers on its port:
// any program can answer a health check.
struct LoopbackPorts {
    LoopbackPorts() = delete;

    // Whether nothing listens on 127.0.0.1:port (a listener on every address counts as taken).
    static bool isFree(int port);
    // Whether process `pid` holds a socket listening on `port` (IPv4 or IPv6), read from procfs.
    static bool isListening(pid_t pid, int port);
};

}  // namespace platform
