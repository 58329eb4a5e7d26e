/*
 * Tests RemoteTranscriber from its building blocks up to a whole exchange. The plain tests call
 * wav(), body(), parse() and the error factories directly and pin their results, to the byte where
 * these go over the wire. The fixture's tests post to a loopback server through a client that
 * records each request, so they can check both what was sent and what the server parsed; they set
 * status_ and answer_ before a call to choose the reply. With wav() and body() pinned on their
 * own, the upload test can use them to build the request it expects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "platform/foundation/PlatformError.h"
#include "platform/http/HttpClient.h"
#include "platform/http/testing/LoopbackServer.h"
#include "stt/RemoteTranscriber.h"

namespace {

using namespace LorvanCore;
using namespace LorvanSTT;
using Remote = RemoteTranscriber;
using Error = RemoteTranscriber::RemoteError;

TEST(RemoteTranscriberWav, HeaderSizesAndSampleConversion) {
    const auto empty = Remote::wav({}, 16000);
    // With no samples the file is just the 44-byte header.
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(empty.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 (hex 24) plus the sample bytes, here 0.
    // The explicit length keeps the zero bytes, at which the literal would otherwise end.
    EXPECT_EQ(empty.substr(4, 4), std::string("\x24\x00\x00\x00", 4));
    EXPECT_EQ(empty.substr(8, 8), "WAVEfmt ");
    // Little-endian fields: chunk length 16, format 1 (PCM), 1 channel, 16000 Hz (3E80), 32000
    // bytes per second (7D00), 2 bytes per frame, 16 bits per sample.
    EXPECT_EQ(empty.substr(16, 20), std::string("\x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\x00\x7d\0\0\x02\0\x10\0", 20));
    EXPECT_EQ(empty.substr(36, 8), std::string("data\0\0\0\0", 8));

    const auto w = Remote::wav({1.5f, -1.5f, 0.99999f, -1.0f, 0.0f}, 16000);
    // 44 header bytes plus 5 samples of 2 bytes.
    ASSERT_EQ(w.size(), 54u);
    // Joins the low and high byte. The casts to uint8_t matter where char is signed: a low byte of
    // 80 or more would be sign-extended and overwrite the high byte.
    auto sample = [&](int i) {
        return static_cast<int16_t>(static_cast<uint8_t>(w[44 + 2 * i]) | (static_cast<uint8_t>(w[45 + 2 * i]) << 8));
    };
    // Samples are clamped to -1..1, then scaled by 32767 and truncated: 0.99999 gives 32766.67 and
    // so 32766. The scale is symmetric, so -1.0 becomes -32767 and -32768 does not occur.
    EXPECT_EQ(sample(0), 32767);
    EXPECT_EQ(sample(1), -32767);
    EXPECT_EQ(sample(2), 32766);
    EXPECT_EQ(sample(3), -32767);
    EXPECT_EQ(sample(4), 0);
}

TEST(RemoteTranscriberBody, ByteExactPartsPerLanguage) {
    const std::string b = "lorvan-B";
    // With automatic there is no language part at all, which leaves the detection to the endpoint.
    EXPECT_EQ(Remote::body(b, "WAV", "whisper-1", TranscriptionLanguage::automatic),
              "--lorvan-B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\nWAV\r\n"
              "--lorvan-B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"
              "--lorvan-B\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n"
              "--lorvan-B--\r\n");
    // The language part goes between model and response_format, which the search text spans.
    const auto german = Remote::body(b, "WAV", "m", TranscriptionLanguage::german);
    EXPECT_NE(german.find("name=\"model\"\r\n\r\nm\r\n--lorvan-B\r\nContent-Disposition: form-data; "
                          "name=\"language\"\r\n\r\nde\r\n--lorvan-B\r\nContent-Disposition: form-data; "
                          "name=\"response_format\""),
              std::string::npos);
    EXPECT_NE(Remote::body(b, "", "m", TranscriptionLanguage::english).find("name=\"language\"\r\n\r\nen\r\n"),
              std::string::npos);
    EXPECT_TRUE(std::regex_match(Remote::makeBoundary(),
                                 std::regex("lorvan-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    // The boundary is new for each call.
    EXPECT_NE(Remote::makeBoundary(), Remote::makeBoundary());
}

TEST(RemoteTranscriberAnswer, ParsingTable) {
    struct Case {
        const char* json;
        TranscriptionLanguage requested;
        std::vector<TranscriptSegment> segments;
        std::optional<std::string> language;
    };
    const auto mic = AudioTrack::microphone;
    // Texts are trimmed, and segments without text are dropped; if none is left, the top-level
    // text becomes a single segment with times 0. A time that is missing or not a number, such as
    // "2" in quotes, reads as 0. "German", "deutsch" and "EN-us" become de, de and en, while the
    // unknown "k" passes through. With no language in the answer the requested one is reported,
    // and none for automatic.
    const std::vector<Case> cases{
        {R"({"text":"  Hallo Welt \n","language":"German"})",
         TranscriptionLanguage::automatic,
         {{0, 0, "Hallo Welt", mic, 0}},
         "de"},
        {R"({"segments":[{"start":1},{"text":"  "}],"text":"fallback"})",
         TranscriptionLanguage::english,
         {{0, 0, "fallback", mic, 0}},
         "en"},
        {R"({"text":""})", TranscriptionLanguage::german, {}, "de"},
        {R"({"text":"x"})", TranscriptionLanguage::automatic, {{0, 0, "x", mic, 0}}, std::nullopt},
        {R"({"segments":[{"text":" a ","start":1.5,"end":"2"},{"text":"b","start":2,"end":3.25}],"language":"EN-us"})",
         TranscriptionLanguage::automatic,
         {{1.5, 0, "a", mic, 0}, {2, 3.25, "b", mic, 0}},
         "en"},
        {R"({"text":"x","language":"French"})", TranscriptionLanguage::automatic, {{0, 0, "x", mic, 0}}, "fr"},
        {R"({"text":"x","language":"k"})", TranscriptionLanguage::automatic, {{0, 0, "x", mic, 0}}, "k"},
        {R"({"text":"x","language":"deutsch"})", TranscriptionLanguage::automatic, {{0, 0, "x", mic, 0}}, "de"},
    };
    for (const auto& c : cases) {
        auto r = Remote::parse(c.json, c.requested);
        EXPECT_EQ(r.segments, c.segments) << c.json;
        EXPECT_EQ(r.detectedLanguage, c.language) << c.json;
        EXPECT_TRUE(r.words.empty());
    }
    // An empty text is a valid answer with no segments, as in the table. Here no usable text field
    // exists: the top level is no object, the input is no JSON, or text is missing or not a
    // string.
    for (const char* bad : {"[1,2]", "not json", R"({"segments":[]})", R"({"text":3})"}) {
        try {
            Remote::parse(bad, TranscriptionLanguage::automatic);
            // Not FAIL(), so the remaining inputs are still tried.
            ADD_FAILURE() << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::unreadable);
            EXPECT_STREQ(e.what(), "The transcription endpoint answered in a format this app does not understand.");
        }
    }
}

TEST(RemoteTranscriberErrors, Descriptions) {
    // The body of the answer is trimmed and put after a colon; if it is empty, as in the next
    // check, the colon goes too.
    EXPECT_STREQ(Error::http(500, "  busy, try later \n").what(),
                 "Transcription endpoint returned 500: busy, try later");
    EXPECT_STREQ(Error::http(502, "").what(), "Transcription endpoint returned 502");
    // Of the 300 characters only the first 200 are kept, so a long error page cannot flood the
    // message.
    EXPECT_EQ(std::string(Error::http(400, std::string(300, 'x')).what()).size(),
              std::string("Transcription endpoint returned 400: ").size() + 200);
    EXPECT_STREQ(Error::missingToken().what(), "This transcription endpoint needs a token. Save one in Models.");
}

// The handler runs on a server thread and fills parts_ and uploadedWav_ before it answers, so
// tests read them after transcribe() has returned.
class RemoteTranscriberServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_.routes().Post("/v1/audio/transcriptions", [this](const httplib::Request& req, httplib::Response& res) {
            // The server parses the form; the parts it saw must be the ones sent.
            parts_ = req.files.size();
            if (req.has_file("file")) uploadedWav_ = req.get_file_value("file").content;
            res.status = status_;
            res.set_content(answer_, "application/json");
        });
        server_.start();
    }
    CloudEndpoint endpoint() {
        return {CloudAPIFormat::openAICompatible, server_.url("/v1/audio/transcriptions"), "whisper-large"};
    }
    // Keeps every request as it leaves the client, so the body can be compared byte for byte.
    struct RecordingClient : platform::HttpClient {
        std::vector<platform::HttpRequest> sent;
        platform::HttpResponse send(const platform::HttpRequest& r, std::stop_token stop) override {
            // Recorded before sending, so the request is kept even if the send throws.
            sent.push_back(r);
            return HttpClient::send(r, stop);
        }
    };
    platform::testing::LoopbackServer server_;
    RecordingClient client_;
    std::size_t parts_ = 0;
    std::string uploadedWav_;
    int status_ = 200;
    std::string answer_ = R"({"text":" Guten Tag ","language":"de"})";
};

TEST_F(RemoteTranscriberServer, UploadsTheExactBodyAndReadsTheAnswer) {
    Remote remote(endpoint(), "secret", 60, client_);
    auto result = remote.transcribe({0.5f, -0.25f}, TranscriptionLanguage::german);
    EXPECT_EQ(result.text(), "Guten Tag");
    EXPECT_EQ(result.detectedLanguage, "de");
    ASSERT_EQ(client_.sent.size(), 1u);
    const auto& request = client_.sent[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("Authorization"), "Bearer secret");
    // The boundary differs from call to call, so it is read from the header and used to rebuild
    // the expected body. A missing header becomes an empty string and fails the prefix check.
    const auto contentType = request.headers.value("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(contentType.starts_with(prefix)) << contentType;
    const auto boundary = contentType.substr(prefix.size());
    // file, model, language and response_format.
    EXPECT_EQ(parts_, 4u);
    EXPECT_EQ(uploadedWav_, Remote::wav({0.5f, -0.25f}, 16000));
    EXPECT_EQ(request.body, Remote::body(boundary, Remote::wav({0.5f, -0.25f}, 16000), "whisper-large",
                                         TranscriptionLanguage::german));
}

TEST_F(RemoteTranscriberServer, LoopbackNeedsNoTokenAndStatusesBecomeErrors) {
    Remote remote(endpoint(), "", 60, client_);
    remote.transcribe({}, TranscriptionLanguage::automatic);
    // One part fewer than above, as automatic sends no language.
    EXPECT_EQ(parts_, 3u);
    ASSERT_EQ(client_.sent.size(), 1u);
    // An empty token means no header at all, not a "Bearer " with nothing after it.
    EXPECT_FALSE(client_.sent[0].headers.contains("Authorization"));

    // The same object is used again; the handler reads both values at the next request.
    status_ = 500;
    answer_ = "  overloaded  ";
    try {
        remote.transcribe({}, TranscriptionLanguage::automatic);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::http);
        EXPECT_EQ(e.status(), 500);
        EXPECT_STREQ(e.what(), "Transcription endpoint returned 500: overloaded");
    }
}

TEST_F(RemoteTranscriberServer, AStoppedCallerEndsTheExchange) {
    Remote remote(endpoint(), "", 60, client_);
    std::stop_source stop;
    // Stopped before the call begins, so the outcome does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(remote.transcribe({0.1f}, TranscriptionLanguage::automatic, stop.get_token()),
                 platform::CancellationError);
    // The cancelled call leaves the transcriber and its client usable. Without a token argument
    // nothing can stop this one.
    EXPECT_EQ(remote.transcribe({0.1f}, TranscriptionLanguage::automatic).text(), "Guten Tag");
}

// Both limits are reported as a PlatformError with a URL error code, not as a RemoteError.
TEST_F(RemoteTranscriberServer, AnswersAreBoundedInSizeAndTime) {
    // Compressed on the wire to a few kilobytes, decoded past any transcription's size.
    answer_ = R"({"text":")" + std::string(9 << 20, ' ') + R"(x"})";
    // The answer is valid JSON with 9 MiB of spaces, which would be trimmed to "x" if it were
    // read, so only a limit on the decoded size can make this call fail.
    Remote remote(endpoint(), "", 60, client_);
    try {
        remote.transcribe({0.1f}, TranscriptionLanguage::automatic);
        FAIL() << "an answer of 9 MiB was read";
    } catch (const platform::PlatformError& e) {
        EXPECT_TRUE(e.isURL(platform::URLErrorCode::dataLengthExceedsMaximum)) << e.what();
    }

    // A byte now and then keeps the idle time-out from firing; the whole exchange still ends.
    platform::testing::LoopbackServer trickling;
    trickling.routes().Post("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            // 30 writes 50 ms apart take about 1.5 seconds. Each pause is far below the 0.3 second
            // limit set below, so only a limit on the whole exchange can end it.
            for (int i = 0; i < 30; ++i) {
                // A failed write means the client has gone; returning false ends the answer early.
                if (!sink.write(" ", 1)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            sink.done();
            return true;
        });
    });
    trickling.start();
    Remote slow({CloudAPIFormat::openAICompatible, trickling.url("/slow"), "m"}, "", 0.3);
    try {
        slow.transcribe({0.1f}, TranscriptionLanguage::automatic);
        FAIL() << "a trickling answer was waited for to its end";
    } catch (const platform::PlatformError& e) {
        EXPECT_TRUE(e.isURL(platform::URLErrorCode::timedOut)) << e.what();
    }
}

TEST(RemoteTranscriberRequest, MissingTokenFailsBeforeAnyRequest) {
    // Any host but the loopback names sends data off the machine; nothing is sent without a token.
    Remote offMachine({CloudAPIFormat::openAICompatible, "https://speech.example.invalid/v1/audio/transcriptions", "m"},
                      "", 60);
    // Names under .invalid never resolve, so a request that was tried after all would end in a
    // network error and not in missingToken.
    try {
        offMachine.transcribe({0.1f}, TranscriptionLanguage::automatic);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::missingToken);
    }
}

}  // namespace
