#pragma once
#include <httplib.h>

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http/HttpHeaders.h"

namespace platform::testing {

// An HTTP server on 127.0.0.1 at a port the kernel picks, for tests of code that talks to servers.
// Add handlers through routes() before start(); every request that reaches the server is recorded
// before its answer goes out, so a test can inspect it as soon as the client returns.
//
// A handler that waits (to test time-outs or cancellation) must be let go before the server is
// destroyed: stopping waits for handlers in progress.
class LoopbackServer {
public:
    struct ReceivedRequest {
        std::string method;
        std::string path;    // without the query
        std::string target;  // as sent, query included
        HttpHeaders headers;
        std::string body;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& routes() { return server_; }

    // On a port the kernel picks, or on `port` (throws, saying so, when another program holds it).
    void start(int port = 0);
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;

    std::vector<ReceivedRequest> requests() const;

    // httplib cuts every body to a request's Range by itself, error pages included. A handler that
    // plays a server without range support (or an error page) calls this first to send the whole body.
    static void ignoreRange(const httplib::Request& request);
    std::size_t requestCount() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> received_;
};

}  // namespace platform::testing
