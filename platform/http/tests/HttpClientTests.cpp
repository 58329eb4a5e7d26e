/*
 * Sends requests through the shared HttpClient to a loopback server and compares both ends: the
 * response or exception the caller gets, and the request the server recorded. Handlers are
 * registered before start(), and after a send the last recorded request is the one just made. HTTP
 * error statuses come back as responses, while transport failures, exceeded limits and
 * cancellation are thrown. Cases that need a server to hang use Gate to hold the handler and to
 * know when the request has arrived. Two further cases cover HttpHeaders and the loopback server
 * itself.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"
#include "platform/http/HttpClient.h"
#include "platform/http/testing/LoopbackServer.h"

using namespace platform;
using platform::testing::LoopbackServer;

namespace {

// Holds a handler until the test lets it go, so stalled exchanges end before the server does. Declare it
// before the server: a handler woken by open() may read it after the case has returned, so it must outlive
// the server, which waits for its handlers.
class Gate {
public:
    // Runs on a server thread. It reports its arrival, then sleeps until open(); waiting releases
    // the mutex, so the test thread can get in to read entered_ or set open_.
    void waitInHandler() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // The predicate covers both orders: if the handler got there first, this returns at once
    // instead of waiting for a notification that has already passed.
    void waitUntilEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        // Both kinds of waiter share one condition variable, hence notify_all. open_ is never
        // reset, so handlers that arrive later pass straight through.
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

TEST(HttpHeaders, NamesIgnoreCaseAndMayRepeat) {
    HttpHeaders headers{{"Link", "<a>; rel=next"}, {"content-type", "text/plain"}};
    headers.add("LINK", "<b>; rel=last");
    EXPECT_EQ(headers.value("Content-Type"), "text/plain");
    EXPECT_EQ(headers.values("link"), (std::vector<std::string>{"<a>; rel=next", "<b>; rel=last"}));
    // Replaces both Link fields at once, although they were stored as "Link" and "LINK".
    headers.set("link", "<c>");
    EXPECT_EQ(headers.values("Link"), std::vector<std::string>{"<c>"});
    headers.remove("CONTENT-TYPE");
    EXPECT_FALSE(headers.contains("content-type"));
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    LoopbackServer server;
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        // Echoing the method and body back shows what the server understood, apart from what the
        // recorder stored.
        res.set_header("X-Method", req.method);
        res.set_content("got:" + req.body, "text/plain");
    };
    server.routes()
        .Get("/echo", echo)
        .Post("/echo", echo)
        .Put("/echo", echo)
        .Patch("/echo", echo)
        .Delete("/echo", echo);
    server.start();

    const struct {
        std::string method;
        // Empty bodies appear with GET, POST and DELETE, since a POST without a body must still go
        // out as a complete request.
        std::string body;
    } cases[] = {{"GET", ""}, {"POST", "{\"a\":1}"}, {"POST", ""}, {"PUT", "put body"}, {"PATCH", "p"}, {"DELETE", ""}};
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = server.url("/echo?x=1");
        request.headers = {{"Authorization", "Bearer t"}};
        // Set only when there is a body, so the cases without one can show that the client adds no
        // content type of its own.
        if (!c.body.empty()) request.headers.set("Content-Type", "application/json");
        request.body = c.body;
        auto response = HttpClient::shared().send(request);
        EXPECT_EQ(response.status, 201) << c.method;
        EXPECT_EQ(response.body, "got:" + c.body) << c.method;
        EXPECT_EQ(response.headers.value("x-method"), c.method);
        // Without a redirect the reported address is the one requested, query included.
        EXPECT_EQ(response.url, server.url("/echo?x=1"));

        auto seen = server.requests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, "/echo?x=1");
        EXPECT_EQ(seen.headers.value("Authorization"), "Bearer t");
        EXPECT_FALSE(seen.headers.contains("Expect")) << c.method;
        // No content type the caller did not ask for (libcurl would add a form type to a POST).
        EXPECT_EQ(seen.headers.value("Content-Type"),
                  c.body.empty() ? std::nullopt : std::optional<std::string>("application/json"))
            << c.method;
    }
}

TEST(HttpClient, AFileBodyIsStreamedWithItsLengthAndTheHostAsNamed) {
    LoopbackServer server;
    server.routes().Put("/up", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server.start();
    const auto file = std::filesystem::path(::testing::TempDir()) / "http-file-body.bin";
    // 3,145,735 bytes, an odd size well past a single read or network buffer.
    std::string content(3 * 1024 * 1024 + 7, '\0');
    // As 31 is odd, the low byte runs through all 256 values before it repeats, so zeros and line
    // breaks are covered and text handling anywhere on the way would show.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
    std::ofstream(file, std::ios::binary) << content;

    HttpRequest request;
    request.method = "PUT";
    request.url = server.url("/up");
    request.bodyFile = file;
    // The connection still goes to the address in the URL; only the Host header names another
    // server, and it must replace the one libcurl would write.
    request.headers.set("Host", "example.test:" + std::to_string(server.port()));
    EXPECT_EQ(HttpClient::shared().send(request).body, std::to_string(content.size()));
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.body, content);
    // A length known up front means no chunked transfer, so the two header checks belong together.
    EXPECT_EQ(seen.headers.value("Content-Length"), std::to_string(content.size()));
    EXPECT_FALSE(seen.headers.contains("Transfer-Encoding"));
    // libcurl may add "Expect: 100-continue" to uploads by itself and then hold the body back
    // while it waits for the server's go-ahead.
    EXPECT_FALSE(seen.headers.contains("Expect"));
    EXPECT_EQ(seen.headers.value("Host"), "example.test:" + std::to_string(server.port()));
    std::filesystem::remove(file);

    request.bodyFile = file;  // gone now
    // A body file that cannot be read must fail as a PlatformError, not go out as an empty upload.
    EXPECT_THROW(HttpClient::shared().send(request), PlatformError);
}

TEST(HttpClient, ErrorStatusesAreAnswersAndRedirectsAreFollowedOnRequest) {
    LoopbackServer server;
    server.routes()
        .Get("/missing",
             [](const httplib::Request&, httplib::Response& res) {
                 res.status = 404;
                 res.set_content("nope", "text/plain");
             })
        .Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); })
        .Get("/target", [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
    server.start();

    auto missing = HttpClient::shared().send({.url = server.url("/missing")});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "nope");

    // Following redirects is the default, so the request needs no option; the response then
    // carries the final address, not the one asked for.
    auto followed = HttpClient::shared().send({.url = server.url("/moved")});
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "here");
    EXPECT_EQ(followed.url, server.url("/target"));

    // With following off the redirect itself is the answer: httplib's default 302, with Location
    // left as the server wrote it.
    auto notFollowed = HttpClient::shared().send({.url = server.url("/moved"), .followRedirects = false});
    EXPECT_EQ(notFollowed.status, 302);
    EXPECT_EQ(notFollowed.headers.value("Location"), "/target");
}

TEST(HttpClient, CompressedAnswersAreDecoded) {
    LoopbackServer server;
    std::string text(20000, 'a');
    server.routes().Get("/big",
                        [&](const httplib::Request&, httplib::Response& res) { res.set_content(text, "text/plain"); });
    server.start();
    // The caller must get plain text however it travelled. The Accept-Encoding check matters
    // because a server compresses only for a client that offers to decode.
    auto response = HttpClient::shared().send({.url = server.url("/big")});
    EXPECT_EQ(response.body, text);
    EXPECT_TRUE(server.requests().back().headers.contains("Accept-Encoding"));
}

// The limit is on what lands in memory: a small compressed answer that inflates past it is stopped there.
TEST(HttpClient, BodyLimitCountsTheDecodedBytes) {
    LoopbackServer server;
    const std::string text(200000, 'a');
    server.routes().Get("/big",
                        [&](const httplib::Request&, httplib::Response& res) { res.set_content(text, "text/plain"); });
    server.start();
    HttpRequest request{.url = server.url("/big")};
    std::int64_t lastSeen = 0;
    // Receives a running total, not the size of a block, so the last value should equal the
    // decoded length.
    request.onBodyProgress = [&](std::int64_t received) { lastSeen = received; };
    // Exactly the size of the text: reaching the limit is allowed, only passing it is an error.
    request.maxBodyBytes = 200000;
    EXPECT_EQ(HttpClient::shared().send(request).body, text);
    EXPECT_EQ(lastSeen, 200000);
    request.maxBodyBytes = 100000;
    try {
        HttpClient::shared().send(request);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_TRUE(e.isURL(URLErrorCode::dataLengthExceedsMaximum)) << e.what();
    }
    // lastSeen still held 200000 from the first request, so this also needs the second one to have
    // reported progress before it stopped, with no total beyond the limit.
    EXPECT_LE(lastSeen, 100000);
    EXPECT_LT(server.requests().back().headers.value("Accept-Encoding").value_or("").size(), 100u);

    // Kept: the server answered, and what it said fits up to the limit.
    request.keepAnswerOverLimit = true;
    // Same request and limit as the one that threw. Now the first 100000 bytes come back with the
    // server's status, and bodyTruncated tells the caller that the rest is missing.
    const auto kept = HttpClient::shared().send(request);
    EXPECT_EQ(kept.status, 200);
    EXPECT_EQ(kept.body, text.substr(0, 100000));
    EXPECT_TRUE(kept.bodyTruncated);
    // The keep option is still on, but a body that just fits must not be marked as cut.
    request.maxBodyBytes = 200000;
    EXPECT_FALSE(HttpClient::shared().send(request).bodyTruncated);
}

// "." and ".." are sent as written, never resolved away: they may be part of a name and of a signature.
TEST(HttpClient, DotSegmentsOfThePathAreSentAsWritten) {
    LoopbackServer server;
    // Matches any path, so a target that was resolved on the way would still be answered and show
    // up as a mismatch below, not as a 404.
    server.routes().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    server.routes().Delete(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.start();
    for (const std::string target : {"/b/m-alpha/../victim.json", "/b/./a/%2E%2E/c", "/b/a/.."}) {
        for (const std::string method : {"GET", "DELETE"}) {
            HttpClient::shared().send({.method = method, .url = server.url(target)});
            // target keeps the raw form, so a decoded %2E%2E would be noticed as well as a removed
            // segment. Both methods are tried, as a DELETE for "/b/victim.json" in place of the
            // first target would hit another object.
            EXPECT_EQ(server.requests().back().target, target) << method;
        }
    }
}

TEST(HttpClient, TransportFailuresThrowURLErrors) {
    // None of these needs a server: the first relies on nothing listening on port 1, the second
    // has a scheme the client refuses, and the third lacks the closing bracket of its IPv6
    // address.
    const struct {
        std::string url;
        URLErrorCode code;
    } cases[] = {
        {"http://127.0.0.1:1/", URLErrorCode::cannotConnectToHost},
        {"file:///etc/passwd", URLErrorCode::unsupportedURL},
        {"http://[::1", URLErrorCode::badURL},
    };
    for (const auto& c : cases) {
        try {
            HttpClient::shared().send({.url = c.url});
            ADD_FAILURE() << c.url << " did not throw";
        } catch (const PlatformError& e) {
            EXPECT_TRUE(e.isURL(c.code)) << c.url << ": " << e.what();
        }
    }
}

TEST(HttpClient, EnvironmentProxyIsIgnoredUnlessOneIsGiven) {
    LoopbackServer server;
    server.routes().Get(
        "/direct", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
    server.start();
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
    // libcurl reads both variables by itself. They point to a port where nothing listens, so the
    // request can succeed only by going straight to the server.
    auto response = HttpClient::shared().send({.url = server.url("/direct")});
    ::unsetenv("http_proxy");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(response.body, "direct");

    // The same dead address, now given explicitly, has to make the request fail, which shows that
    // the option is used and not dropped too.
    EXPECT_THROW(HttpClient::shared().send({.url = server.url("/direct"), .proxy = "http://127.0.0.1:1"}),
                 PlatformError);
}

TEST(HttpClient, AStalledServerTimesOut) {
    Gate gate;
    LoopbackServer server;
    server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        gate.waitInHandler();
        res.set_content("late", "text/plain");
    });
    server.start();
    try {
        // The handler sends nothing until the gate opens, so only the client's own limit can end
        // this wait.
        HttpClient::shared().send({.url = server.url("/stall"), .timeout = std::chrono::milliseconds(200)});
        ADD_FAILURE() << "no time-out";
    } catch (const PlatformError& e) {
        EXPECT_TRUE(e.isURL(URLErrorCode::timedOut)) << e.what();
    }
    // The client has given up but the handler still sleeps in the gate; unless it is released,
    // destroying the server would wait for it forever.
    gate.open();
}

TEST(HttpClient, StopTokenCancelsAWaitingRequest) {
    Gate gate;
    LoopbackServer server;
    server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        gate.waitInHandler();
        res.set_content("late", "text/plain");
    });
    server.start();

    std::stop_source source;
    // send() blocks, so it runs on a thread of its own while this one cancels it.
    auto result = std::async(std::launch::async, [&] {
        return HttpClient::shared().send({.url = server.url("/stall")}, source.get_token());
    });
    // Makes sure the request has reached the handler, so the stop interrupts a transfer in
    // progress and not one that has yet to begin.
    gate.waitUntilEntered();
    source.request_stop();
    // get() rethrows here what send() threw on the other thread.
    EXPECT_THROW(result.get(), CancellationError);
    gate.open();

    std::stop_source already;
    already.request_stop();
    // A token stopped beforehand must win even though the gate is open by now and the handler
    // would answer at once.
    EXPECT_THROW(HttpClient::shared().send({.url = server.url("/stall")}, already.get_token()), CancellationError);
}

}  // namespace

// Repeated because a race between start() and stop() need not show in a single round; a failure
// would appear as a test that never ends.
TEST(LoopbackServer, StopsAtOnceWhenNothingWasAsked) {
    // Stopping right after starting used to race the accept loop and hang the join.
    for (int i = 0; i < 20; ++i) {
        platform::testing::LoopbackServer server;
        server.start();
        server.stop();
        // Still readable after stop(), and zero because start() waits for the accept loop without
        // sending a request of its own.
        EXPECT_EQ(server.requestCount(), 0u);
    }
}
