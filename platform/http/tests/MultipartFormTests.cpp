#include <gtest/gtest.h>

#include "platform/http/HttpClient.h"
#include "platform/http/MultipartForm.h"
#include "platform/http/testing/LoopbackServer.h"

using namespace platform;
using platform::testing::LoopbackServer;

namespace {

TEST(MultipartForm, BuildsTheExactBody) {
    MultipartForm form("XYZ");
    form.addField("model", "whisper-1");
    form.addFile("file", "audio.wav", "audio/wav", std::string("RIFF\0\x01", 6));
    EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=XYZ");
    EXPECT_EQ(form.body(),
              "--XYZ\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"
              "--XYZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\n" +
                  std::string("RIFF\0\x01", 6) + "\r\n--XYZ--\r\n");
}

TEST(MultipartForm, AServerReadsTheFieldsAndQuotesCannotForgeParts) {
    LoopbackServer server;
    std::map<std::string, std::pair<std::string, std::string>> parts;  // name -> (filename, content)
    server.routes().Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
        for (const auto& [name, file] : req.files) parts[name] = {file.filename, file.content};
        res.set_content("ok", "text/plain");
    });
    server.start();

    MultipartForm form;
    EXPECT_NE(form.boundary(), MultipartForm().boundary());
    form.addField("language", "en");
    form.addFile("file", "a\"; name=\"evil.wav", "audio/wav\r\nX-Injected: 1", "samples");
    HttpRequest request{.method = "POST", .url = server.url("/upload"), .body = form.body()};
    request.headers.set("Content-Type", form.contentType());
    EXPECT_EQ(HttpClient::shared().send(request).status, 200);

    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts["language"].second, "en");
    EXPECT_EQ(parts["file"].second, "samples");
    EXPECT_EQ(parts["file"].first, "a%22; name=%22evil.wav");
}

}  // namespace
