/*
 * Runs HttpClient downloads against a loopback server and checks three things together: the result
 * or error, the bytes left on disk, and the Range header the server received. The fixture serves
 * one known payload through routes that honour ranges, ignore them, answer with the wrong offset,
 * fail, or send nothing. A case usually puts a partial or stale file at the destination first,
 * since what is already there decides whether the client resumes, rewrites or leaves it alone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/http/HttpClient.h"
#include "platform/http/testing/LoopbackServer.h"

using namespace platform;
using platform::testing::LoopbackServer;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before a download opens it.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Member order matters: dir refers into scratch, so scratch comes first, and the server comes last
// so that it is destroyed, and its handlers finished, while the payload they read still exists.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        // The alphabet repeats every 26 bytes, so most wrong offsets show up as wrong content:
        // byte 1000 is 'M' (1000 % 26 = 12), while a body restarted from zero would put 'A' there.
        for (int i = 0; i < 300000; ++i) payload += static_cast<char>('A' + i % 26);
        // httplib answers a Range request to set_content with 206 and a Content-Range by itself.
        server.routes()
            .Get("/model.bin", [this](const httplib::Request&,
                                      httplib::Response& res) { res.set_content(payload, "application/octet-stream"); })
            .Get("/no-ranges.bin",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     LoopbackServer::ignoreRange(req);
                     res.set_content(payload, "application/octet-stream");
                 })
            .Get("/wrong-offset.bin",
                 [this](const httplib::Request&, httplib::Response& res) {
                     // Claims to be a partial answer but starts at byte 0, whatever offset was
                     // asked for.
                     res.status = 206;
                     res.set_header("Content-Range", "bytes 0-9/" + std::to_string(payload.size()));
                     res.set_content(payload.substr(0, 10), "application/octet-stream");
                 })
            .Get("/missing.bin",
                 [](const httplib::Request& req, httplib::Response& res) {
                     // The request comes from a resuming client, so without this the error text
                     // would be cut to the requested range.
                     LoopbackServer::ignoreRange(req);
                     res.status = 404;
                     res.set_content("Entry not found", "text/plain");
                 })
            .Get("/empty.bin", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("", "application/octet-stream");
            });
        server.start();
    }

    const platform::testing::ScratchFolder scratch{"http-download"};
    const fs::path& dir = scratch.path();
    std::string payload;
    LoopbackServer server;
};

TEST_F(Download, WritesTheBodyAndReportsProgressUpToTheSize) {
    auto destination = dir / "model.bin.part";
    std::vector<HttpProgress> seen;
    auto result = HttpClient::shared().download({.url = server.url("/model.bin")}, destination,
                                                {.progress = [&](const HttpProgress& p) { seen.push_back(p); }});
    // No file existed at the destination, so the client has nothing to resume: it must send no
    // Range and get a plain 200.
    EXPECT_EQ(result.response.status, 200);
    EXPECT_FALSE(result.resumed);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 300,000 bytes.
    EXPECT_TRUE(readFile(destination) == payload);
    EXPECT_EQ(result.bytesOnDisk, static_cast<std::int64_t>(payload.size()));
    ASSERT_FALSE(seen.empty());
    // Strictly greater: a progress call that brings no new bytes, or a repeated final one, fails
    // here.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].completed, seen[i - 1].completed);
    EXPECT_EQ(seen.back().completed, static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(seen.back().expected, static_cast<std::int64_t>(payload.size()));
    EXPECT_FALSE(server.requests().back().headers.contains("Range"));
}

TEST_F(Download, ResumesAPartialFileFromWhereItStopped) {
    auto destination = dir / "model.bin.part";
    writeFile(destination, payload.substr(0, 1000));
    // The -1 marks that no progress has arrived yet, so only the first report is kept.
    HttpProgress first{-1, std::nullopt};
    auto result = HttpClient::shared().download({.url = server.url("/model.bin")}, destination,
                                                {.progress = [&](const HttpProgress& p) {
                                                    if (first.completed < 0) first = p;
                                                }});
    EXPECT_EQ(server.requests().back().headers.value("Range"), "bytes=1000-");
    EXPECT_EQ(result.response.status, 206);
    EXPECT_TRUE(result.resumed);
    EXPECT_TRUE(readFile(destination) == payload);
    // Progress of a resumed download counts the 1000 bytes already on disk, and the expected size
    // is that of the whole file, 300000, not the 299000 still to come.
    EXPECT_GT(first.completed, 1000);
    EXPECT_EQ(first.expected, static_cast<std::int64_t>(payload.size()));
}

TEST_F(Download, RewritesTheFileWhenTheServerSendsItWhole) {
    auto destination = dir / "model.bin.part";
    // These bytes make the client ask for a range. The server answers 200 with the whole body, so
    // the file has to be cut to nothing first; appending would leave the stale bytes in front.
    writeFile(destination, "stale bytes of another version");
    auto result = HttpClient::shared().download({.url = server.url("/no-ranges.bin")}, destination);
    EXPECT_EQ(result.response.status, 200);
    EXPECT_FALSE(result.resumed);
    EXPECT_TRUE(readFile(destination) == payload);

    writeFile(destination, "old");
    // This route does support ranges, so it is resume = false alone that must keep the Range
    // header away and replace the old bytes.
    HttpClient::shared().download({.url = server.url("/model.bin")}, destination, {.resume = false});
    EXPECT_TRUE(readFile(destination) == payload);
    EXPECT_FALSE(server.requests().back().headers.contains("Range"));
}

TEST_F(Download, FailedAnswersLeaveThePartialFileAlone) {
    auto destination = dir / "model.bin.part";
    writeFile(destination, "partial");
    auto missing = HttpClient::shared().download({.url = server.url("/missing.bin")}, destination);
    EXPECT_EQ(missing.response.status, 404);
    // The error text belongs in the response, not in the file, where a later resume would take it
    // for downloaded data.
    EXPECT_EQ(missing.response.body, "Entry not found");
    EXPECT_EQ(readFile(destination), "partial");

    try {
        // The 7 bytes of "partial" make the client ask from byte 7, but the answer says it starts
        // at 0. Appending it would corrupt the file, so the download has to throw before it
        // writes.
        HttpClient::shared().download({.url = server.url("/wrong-offset.bin")}, destination);
        ADD_FAILURE() << "a resumption from the wrong offset was accepted";
    } catch (const PlatformError& e) {
        EXPECT_TRUE(e.isURL(URLErrorCode::badServerResponse)) << e.what();
    }
    EXPECT_EQ(readFile(destination), "partial");
}

TEST_F(Download, AFileThatWouldPassTheLimitStopsThere) {
    HttpRequest request{.url = server.url("/model.bin")};
    request.maxBodyBytes = 1000;
    try {
        HttpClient::shared().download(request, dir / "limited.bin");
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_TRUE(e.isURL(URLErrorCode::dataLengthExceedsMaximum)) << e.what();
    }
    // Bytes up to the limit may stay on disk. file_size() throws if the file is absent, so the
    // case also needs the stopped download to have created it.
    EXPECT_LE(fs::file_size(dir / "limited.bin"), 1000u);
    // A limit equal to the size is still enough. Resuming is off because the stopped attempt may
    // have left a partial file here.
    request.maxBodyBytes = static_cast<std::int64_t>(payload.size());
    HttpClient::shared().download(request, dir / "limited.bin", DownloadOptions{.resume = false});
    EXPECT_EQ(readFile(dir / "limited.bin"), payload);
}

TEST_F(Download, AnEmptyBodyEmptiesTheFile) {
    auto destination = dir / "empty.bin";
    // An empty body brings no data to write, so the old byte disappears only if the client
    // truncates the file regardless.
    writeFile(destination, "x");
    auto result = HttpClient::shared().download({.url = server.url("/empty.bin")}, destination, {.resume = false});
    EXPECT_EQ(result.response.status, 200);
    EXPECT_TRUE(fs::exists(destination));
    EXPECT_EQ(fs::file_size(destination), 0u);
}

TEST_F(Download, AnUnwritableDestinationIsAFileError) {
    try {
        // The client does not create missing parent folders; failing to open the file is reported
        // in the file domain, not as a URL error.
        HttpClient::shared().download({.url = server.url("/model.bin")}, dir / "no-such-folder" / "model.bin");
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.domain(), PlatformError::Domain::file) << e.what();
    }
}

TEST_F(Download, DataObserversSeeTheBodyInOrderOnlyOnceItIsInTheFile) {
    auto destination = dir / "model.bin.part";
    writeFile(destination, payload.substr(0, 1000));
    std::string seen;
    bool ahead = false;
    HttpClient::shared().download({.url = server.url("/model.bin")}, destination,
                                  {.onData = [&](const char* data, std::size_t size) {
                                      seen.append(data, size);
                                      // The current block is already in seen, so the file must
                                      // hold the 1000 old bytes plus everything handed over
                                      // including this block. Bytes still in a write buffer do not
                                      // show in file_size(). Once true, ahead stays true.
                                      ahead = ahead || fs::file_size(destination) < 1000 + seen.size();
                                  }});
    EXPECT_FALSE(ahead) << "a block was handed over before it was written";
    // Observers get only the bytes that arrived in this download, not those found on disk.
    EXPECT_TRUE(seen == payload.substr(1000));
}

// Bytes the progress counted before a failure must be on disk, or a resume would skip them.
TEST_F(Download, AnInterruptedDownloadKeepsEveryByteItCounted) {
    auto destination = dir / "model.bin.part";
    std::int64_t counted = 0;
    EXPECT_THROW(HttpClient::shared().download({.url = server.url("/model.bin")}, destination,
                                               {.progress =
                                                    [&](const HttpProgress& p) {
                                                        // Stored before the throw, so counted is the last
                                                        // total the client reported. The file started empty,
                                                        // which makes that total its exact expected length.
                                                        counted = p.completed;
                                                        if (p.completed >= 100000) throw CancellationError();
                                                    }}),
                 CancellationError);
    // Guards against a download that failed early, when the comparison below would prove little.
    ASSERT_GE(counted, 100000);
    EXPECT_TRUE(readFile(destination) == payload.substr(0, static_cast<std::size_t>(counted)));
}

TEST_F(Download, AThrowingProgressObserverEndsTheDownloadWithItsError) {
    auto destination = dir / "model.bin.part";
    // The observer throws on its first report, and the caller must get that same exception type,
    // not a transport error standing in for it.
    EXPECT_THROW(HttpClient::shared().download({.url = server.url("/model.bin")}, destination,
                                               {.progress = [](const HttpProgress&) { throw CancellationError(); }}),
                 CancellationError);
}

}  // namespace
