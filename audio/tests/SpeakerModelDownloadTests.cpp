/*
 * Downloads a speaker model over HTTP from a server on the local machine and checks the resulting
 * file, progress values and error text. A typical test registers its routes, starts the server,
 * builds the object through the fixture's helper, then calls start() and waitForDownloads() before
 * it reads the outcome. Progress arrives through the changed signal into a list held by the
 * fixture, so tests read that list after the wait, once it has settled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

#include "audio/Speakers/SpeakerModelDownload.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/http/HttpClient.h"
#include "platform/http/testing/LoopbackServer.h"
#include "platform/foundation/testing/TestPaths.h"

namespace fs = std::filesystem;
using LorvanAudio::SpeakerModel;
using LorvanAudio::SpeakerModelDownload;

namespace {

// A missing file gives an empty string rather than an error, which is why the caller asserts that
// the body is not empty.
std::string modelBytes() {
    std::ifstream in(fs::path(AUDIO_TEST_MODELS) / SpeakerModel::fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SpeakerModelDownloadTest : public ::testing::Test {
protected:
    platform::testing::ScratchFolder scratch{"speaker-download"};
    platform::testing::LoopbackServer server;
    std::shared_ptr<platform::HttpClient> client = std::make_shared<platform::HttpClient>();
    std::mutex fractionsMutex;
    std::vector<std::optional<double>> fractions;

    // The callback keeps a raw pointer to the download it belongs to, and a further call replaces
    // the stored connection, so use one download at a time.
    std::unique_ptr<SpeakerModelDownload> download(const fs::path& models, const std::string& url) {
        auto made = std::make_unique<SpeakerModelDownload>(std::make_shared<SpeakerModel>(models), url, client);
        // Changes are published from the caller's thread and the download's: record them one at a time.
        connection = made->changed.connect([this, d = made.get()] {
            std::lock_guard lock(fractionsMutex);
            fractions.push_back(d->fraction());
        });
        return made;
    }

    // Declared after the mutex and the list, so it is destroyed before them.
    platform::Signal<>::Connection connection;
};

TEST_F(SpeakerModelDownloadTest, InstallsTheModelAndOpensIt) {
    const std::string body = modelBytes();
    ASSERT_FALSE(body.empty());
    server.routes().Get("/model", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    const fs::path models = scratch.path() / "Models";
    auto d = download(models, server.url("/model"));
    EXPECT_FALSE(d->installed());
    EXPECT_EQ(d->model().embedder(), nullptr);  // tried once before the file arrives

    d->start();
    d->waitForDownloads();
    EXPECT_TRUE(d->installed());
    EXPECT_EQ(d->error(), std::nullopt);
    EXPECT_EQ(d->fraction(), std::nullopt);
    // SpeakerModel remembers a failed opening, so the null result seen above would persist if the
    // finished download did not reload the model.
    EXPECT_NE(d->model().embedder(), nullptr);  // reloaded on the new file
    std::ifstream in(models / SpeakerModel::fileName, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    for (const auto& f : fractions) {
        if (f) {
            EXPECT_LE(*f, 1.0);
        }
    }
    // The list may end with nullopt, so the full fraction is looked for anywhere in it rather than
    // at the back.
    EXPECT_TRUE(std::find(fractions.begin(), fractions.end(), std::optional<double>(1.0)) != fractions.end());

    // Installed: a second request fetches nothing.
    d->start();
    d->waitForDownloads();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(d->fraction(), std::nullopt);
}

// A chunked reply carries no Content-Length, so the fraction is measured against a built-in size:
// 1000 bytes of 26530550 is about 0.0000377.
TEST_F(SpeakerModelDownloadTest, AnUnknownSizeIsTakenAsTheModelsSize) {
    const std::string body(1000, 'x');
    server.routes().Get("/model", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        });
    });
    server.start();
    auto d = download(scratch.path() / "Models", server.url("/model"));
    d->start();
    d->waitForDownloads();
    std::optional<double> last;
    for (const auto& f : fractions)
        if (f) last = f;
    ASSERT_TRUE(last);
    EXPECT_DOUBLE_EQ(*last, 1000.0 / 26530550.0);
    // The body is a thousand 'x' characters, so installed() tells that the file is in place, not
    // that it opens as a model.
    EXPECT_TRUE(d->installed());
}

TEST_F(SpeakerModelDownloadTest, FailuresSayTheDownloadFailed) {
    server.routes().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html>oops</html>", "text/html");
    });
    server.start();
    platform::testing::LoopbackServer closed;
    closed.start();
    // The address is taken while the server runs; stopping it then leaves a port where the
    // connection is refused.
    const std::string refused = closed.url("/model");
    closed.stop();

    for (const std::string& url : {server.url("/broken"), refused}) {
        SCOPED_TRACE(url);
        const fs::path models = scratch.path() / "Models";
        auto d = download(models, url);
        d->start();
        d->waitForDownloads();
        ASSERT_TRUE(d->error());
        EXPECT_TRUE(d->error()->starts_with("Download failed: ")) << *d->error();
        EXPECT_GT(d->error()->size(), std::string("Download failed: ").size());
        if (url == server.url("/broken")) {
            EXPECT_EQ(*d->error(), "Download failed: The server answered with HTTP status 500.");
        }
        EXPECT_EQ(d->fraction(), std::nullopt);
        EXPECT_FALSE(d->installed());
        EXPECT_FALSE(fs::exists(models / SpeakerModel::fileName));
    }
}

TEST_F(SpeakerModelDownloadTest, AModelsFolderThatCannotBeWrittenIsReported) {
    server.routes().Get("/model", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("model", "application/octet-stream");
    });
    server.start();
    // A plain file where a folder must be: refused even to root.
    { std::ofstream(scratch.path() / "file") << "x"; }
    // The route answers normally, so the error must carry the saving prefix and not the download
    // one.
    auto d = download(scratch.path() / "file" / "Models", server.url("/model"));
    d->start();
    d->waitForDownloads();
    ASSERT_TRUE(d->error());
    EXPECT_TRUE(d->error()->starts_with("Could not save the speaker model: ")) << *d->error();
    EXPECT_FALSE(d->installed());
    EXPECT_EQ(d->fraction(), std::nullopt);
}

// Two promises fix the order: the server sends four bytes and reports it, then holds the reply
// open until the test lets go. The second start() and the cancel therefore both meet a download
// that is surely in progress.
TEST_F(SpeakerModelDownloadTest, CancellingSaysNothingAndASecondStartWaits) {
    std::promise<void> firstPiece;
    std::promise<void> release;
    auto released = release.get_future().share();
    server.routes().Get("/model", [&](const httplib::Request&, httplib::Response& res) {
        // The shared future is copied in, so the provider has its own hold on the state it waits
        // for.
        res.set_chunked_content_provider("application/octet-stream", [&, released](size_t, httplib::DataSink& sink) {
            sink.write("abcd", 4);
            // A promise can be set once; a second request reaching this line would throw
            // std::future_error.
            firstPiece.set_value();
            released.wait();
            sink.done();
            return true;
        });
    });
    server.start();
    const fs::path models = scratch.path() / "Models";
    auto d = download(models, server.url("/model"));
    d->start();
    firstPiece.get_future().wait();
    d->start();  // running: ignored
    EXPECT_EQ(server.requestCount(), 1u);
    d->cancel();
    // Cancelling clears the fraction at once, while the server is still holding the reply.
    EXPECT_EQ(d->fraction(), std::nullopt);
    release.set_value();
    d->waitForDownloads();
    EXPECT_EQ(d->error(), std::nullopt);
    EXPECT_EQ(d->fraction(), std::nullopt);
    EXPECT_FALSE(d->installed());
    EXPECT_FALSE(fs::exists(models / SpeakerModel::fileName));
}

TEST_F(SpeakerModelDownloadTest, RefreshNoticesAFilePutInPlace) {
    const fs::path models = scratch.path();
    // Nothing is fetched from this address: by the time start() is called the model counts as
    // installed, so no download begins.
    auto d = download(models, "http://127.0.0.1:9/model");
    EXPECT_FALSE(d->installed());
    { std::ofstream(models / SpeakerModel::fileName) << "x"; }
    d->refresh();
    EXPECT_TRUE(d->installed());
    d->start();
    EXPECT_EQ(d->fraction(), std::nullopt);
}

}  // namespace
