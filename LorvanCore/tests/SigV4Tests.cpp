#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "LorvanCore/Sync/SigV4.h"
#include "GeneratedSignatures.h"
#include "TestDates.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/process/ChildProcess.h"

namespace {

namespace SigV4 = LorvanCore::SigV4;

const SigV4::Credentials exampleKeys{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The worked examples published for S3 requests that sign the payload hash (24 May 2013, us-east-1).
struct Example {
    std::string name;
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
    std::string payloadHash;
    std::string canonical;
    std::string signature;
};

std::vector<Example> examples() {
    const std::string putHash = "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072";
    return {
        {"GET object", "GET", "https://examplebucket.s3.amazonaws.com/test.txt",
         {{"Host", "examplebucket.s3.amazonaws.com"}, {"Range", "bytes=0-9"}, {"x-amz-content-sha256", emptyHash},
          {"x-amz-date", "20130524T000000Z"}},
         emptyHash,
         "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\nx-amz-content-sha256:" + emptyHash +
             "\nx-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n" + emptyHash,
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"PUT object", "PUT", "https://examplebucket.s3.amazonaws.com/test%24file.text",
         {{"Host", "examplebucket.s3.amazonaws.com"}, {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
          {"x-amz-date", "20130524T000000Z"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
          {"x-amz-content-sha256", putHash}},
         putHash,
         "PUT\n/test%24file.text\n\ndate:Fri, 24 May 2013 00:00:00 GMT\nhost:examplebucket.s3.amazonaws.com\n"
         "x-amz-content-sha256:" + putHash +
             "\nx-amz-date:20130524T000000Z\nx-amz-storage-class:REDUCED_REDUNDANCY\n\n"
             "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class\n" + putHash,
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"list objects", "GET", "https://examplebucket.s3.amazonaws.com/?prefix=J&max-keys=2",
         {{"Host", "examplebucket.s3.amazonaws.com"}, {"x-amz-content-sha256", emptyHash},
          {"x-amz-date", "20130524T000000Z"}},
         emptyHash,
         "GET\n/\nmax-keys=2&prefix=J\nhost:examplebucket.s3.amazonaws.com\nx-amz-content-sha256:" + emptyHash +
             "\nx-amz-date:20130524T000000Z\n\nhost;x-amz-content-sha256;x-amz-date\n" + emptyHash,
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
}

TEST(SigV4Tests, PublishedExamplesGiveTheirCanonicalRequestAndSignature) {
    for (const auto& e : examples()) {
        const auto canonical = SigV4::canonicalRequest(e.method, e.url, e.headers, e.payloadHash);
        EXPECT_EQ(canonical.text, e.canonical) << e.name;
        const auto header = SigV4::authorization(e.method, e.url, e.headers, e.payloadHash, exampleKeys, "us-east-1",
                                                 "s3", "20130524T000000Z");
        EXPECT_EQ(header, "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                          "SignedHeaders=" + canonical.signedHeaders + ", Signature=" + e.signature)
            << e.name;
    }
    EXPECT_EQ(SigV4::emptyPayloadHash(), emptyHash);
}

TEST(SigV4Tests, CanonicalFormsOfPathQueryAndHeaders) {
    struct Case {
        std::string url;
        std::string path;
        std::string query;
    };
    const Case cases[] = {
        {"https://h", "/", ""},
        {"https://h/bucket/a%20b/c.json", "/bucket/a%20b/c.json", ""},
        {"https://h/b/./x/../y//z", "/b/./x/../y//z", ""},
        {"https://h/?list-type=2&prefix=miravo%2Fmeetings%2F&continuation-token=x%2By",
         "/", "continuation-token=x%2By&list-type=2&prefix=miravo%2Fmeetings%2F"},
        {"https://h/?b=2&a=z&a=y", "/", "a=y&a=z&b=2"},
        {"https://h/?flag&a=1", "/", "a=1&flag="},
        {"https://h/?prefix=a/b c+d", "/", "prefix=a%2Fb%20c%2Bd"},
        {"https://h/?bad=%zz", "/", "bad=%25zz"},
    };
    for (const auto& c : cases) {
        const auto canonical = SigV4::canonicalRequest("get", c.url, {{"Host", "h"}}, emptyHash);
        EXPECT_EQ(canonical.text, "GET\n" + c.path + "\n" + c.query + "\nhost:h\n\nhost\n" + emptyHash) << c.url;
    }
    const auto canonical = SigV4::canonicalRequest(
        "PUT", "https://h/k", {{"Content-Type", "  text/plain  \t charset  "}, {"host", "h"}}, "abc");
    EXPECT_EQ(canonical.text, "PUT\n/k\n\ncontent-type:text/plain charset\nhost:h\n\ncontent-type;host\nabc");
    EXPECT_EQ(canonical.signedHeaders, "content-type;host");
}

TEST(SigV4Tests, SignAddsDateHashAndAuthorizationOverTheHostAsSent) {
    const auto date = LorvanCore::testing::utc(2013, 5, 24);
    for (const auto& [url, host] : std::vector<std::pair<std::string, std::string>>{
             {"https://h:9000/b/k", "h:9000"}, {"https://h/b/k", "h"}, {"https://h:443/b/k", "h:443"}}) {
        platform::HttpRequest request;
        request.method = "PUT";
        request.url = url;
        request.headers.set("Content-Type", "application/json");
        SigV4::sign(request, "abc", exampleKeys, "eu01", "s3", date);
        EXPECT_EQ(request.headers.value("x-amz-date"), "20130524T000000Z");
        EXPECT_EQ(request.headers.value("x-amz-content-sha256"), "abc");
        EXPECT_FALSE(request.headers.contains("host"));
        const std::map<std::string, std::string> signedHeaders{{"host", host},
                                                               {"content-type", "application/json"},
                                                               {"x-amz-date", "20130524T000000Z"},
                                                               {"x-amz-content-sha256", "abc"}};
        EXPECT_EQ(request.headers.value("Authorization"),
                  SigV4::authorization("PUT", url, signedHeaders, "abc", exampleKeys, "eu01", "s3",
                                       "20130524T000000Z"))
            << url;
        EXPECT_NE(request.headers.value("Authorization")->find(
                      "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, "),
                  std::string::npos);
    }
    platform::HttpRequest hostless;
    hostless.url = "not a url";
    SigV4::sign(hostless, emptyHash, exampleKeys, "eu01", "s3", date);
    EXPECT_TRUE(hostless.headers.contains("x-amz-date"));
    EXPECT_TRUE(hostless.headers.contains("x-amz-content-sha256"));
    EXPECT_FALSE(hostless.headers.contains("Authorization"));
}

TEST(SigV4Tests, AmzDateIgnoresTheZoneAndLocale) {
    const auto instant = LorvanCore::testing::utc(2024, 12, 31, 23, 59) + std::chrono::seconds(59);
    const std::string previousZone = std::getenv("TZ") ? std::getenv("TZ") : "";
    const bool hadZone = std::getenv("TZ") != nullptr;
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    const char* previousLocale = std::setlocale(LC_ALL, nullptr);
    const std::string savedLocale = previousLocale ? previousLocale : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(SigV4::timestamp(instant), "20241231T235959Z");
    std::setlocale(LC_ALL, savedLocale.c_str());
    if (hadZone) setenv("TZ", previousZone.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST(SigV4Tests, SigningKeyAndEncoding) {
    // The published derivation example of the signing key (20150830, us-east-1, iam).
    EXPECT_EQ(SigV4::hex(std::vector<std::uint8_t>(
                  [] {
                      const auto key = SigV4::signingKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20150830",
                                                         "us-east-1", "iam");
                      return std::vector<std::uint8_t>(key.begin(), key.end());
                  }())),
              "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9");
    EXPECT_EQ(SigV4::encode("a/b c+d%~-._ä😀"), "a%2Fb%20c%2Bd%25~-._%C3%A4%F0%9F%98%80");
}

// Generated requests of every awkward shape, each signed here and by a signer written apart from ours
// (LorvanCore/testing/sigv4_oracle.py): the Authorization values are equal byte for byte.
TEST(SigV4Tests, GeneratedRequestsSignAsAnIndependentSignerDoes) {
    platform::testing::ScratchFolder folder("sigv4-oracle");
    const auto ours = LorvanCore::testing::writeGeneratedRequests(folder.path() / "requests.jsonl", 1000);
    const auto oracle = platform::ChildProcess::launch(
        "/usr/bin/python3",
        {(std::filesystem::path(platform::testing::sourceTree()) / "LorvanCore/testing/sigv4_oracle.py").string(),
         (folder.path() / "requests.jsonl").string(), (folder.path() / "answers.txt").string()},
        nullptr);
    oracle->waitUntilExit();
    LorvanCore::testing::expectSameSignatures(ours, folder.path() / "answers.txt");
}

}  // namespace
