#include "platform/http/testing/LoopbackServer.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace platform::testing {

LoopbackServer::LoopbackServer() {
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        ReceivedRequest record;
        record.method = req.method;
        record.path = req.path;
        record.target = req.target;
        for (const auto& [name, value] : req.headers) record.headers.add(name, value);
        record.body = req.body;
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(record));
    });
}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::start(int port) {
    if (thread_.joinable()) return;
    if (port > 0) {
        if (!server_.bind_to_port("127.0.0.1", port))
            throw std::runtime_error("port " + std::to_string(port) + " of 127.0.0.1 is taken by another program");
        port_ = port;
    } else {
        port_ = server_.bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0) throw std::runtime_error("the loopback test server could not bind a port");
    // The socket listens from here on, so clients may connect before the accept loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server whose accept loop runs: one stopped before that would never end.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!server_.is_running()) {
        if (std::chrono::steady_clock::now() > giveUp)
            throw std::runtime_error("the loopback test server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<LoopbackServer::ReceivedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void LoopbackServer::ignoreRange(const httplib::Request& request) {
    // The handler's request is the server's own object, only handed out as const.
    const_cast<httplib::Request&>(request).ranges.clear();
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

}  // namespace platform::testing
