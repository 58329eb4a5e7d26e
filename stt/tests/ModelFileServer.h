#pragma once
#include <condition_variable>
#include <mutex>
#include <string>

#include <zlib.h>

#include "platform/http/testing/LoopbackServer.h"

namespace stt_testing {

// A body of `size` bytes that opens like a model file: a Whisper ggml file, or a GGUF file.
inline std::string ggmlBody(std::size_t size, char fill) {
    return std::string("lmgg", 4) + std::string(size - 4, fill);
}
inline std::string ggufBody(std::size_t size, char fill) {
    return std::string("GGUF") + std::string(size - 4, fill);
}

inline std::string gzipped(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A local model host: "/files/<name>" serves `body` with its length, "/nolength/<name>" the same
// without a length, "/gate/<name>" half of it and then waits until release() (so a test can cancel a
// transfer in flight), "/short/<name>" announces the length and breaks off halfway. Bodies that arrive
// whole yet are no model: "/html/<name>" an error page as text/html, "/empty/<name>" nothing,
// "/gzip/<name>" the body gzip-compressed with its Content-Encoding. Anything else is 404.
class ModelFileServer {
public:
    explicit ModelFileServer(std::string body) : body_(std::move(body)) {
        auto& r = server_.routes();
        r.Get(R"(/files/.+)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body_, "application/octet-stream");
        });
        r.Get(R"(/nolength/.+)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                    if (offset < body_.size())
                        sink.write(body_.data() + offset, std::min<size_t>(7, body_.size() - offset));
                    else sink.done();
                    return true;
                });
        });
        r.Get(R"(/gate/.+)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(body_.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         const size_t half = body_.size() / 2;
                                         if (offset < half) return sink.write(body_.data(), half);
                                         waitForRelease();
                                         return sink.write(body_.data() + offset, body_.size() - offset);
                                     });
        });
        r.Get(R"(/short/.+)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(body_.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         return sink.write(body_.data(), body_.size() / 2);
                                     });
        });
        r.Get(R"(/html/.+)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><html><body>Sign in to continue</body></html>", "text/html; charset=utf-8");
        });
        r.Get(R"(/empty/.+)",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/octet-stream"); });
        r.Get(R"(/gzip/.+)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzipped(body_), "application/octet-stream");
        });
        server_.start();
    }
    ~ModelFileServer() {
        release();
        server_.stop();
    }

    std::string url(const std::string& path) const { return server_.url(path); }
    const std::string& body() const { return body_; }
    platform::testing::LoopbackServer& server() { return server_; }

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    void waitForRelease() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return released_; });
    }

    std::string body_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    platform::testing::LoopbackServer server_;
};

}  // namespace stt_testing
