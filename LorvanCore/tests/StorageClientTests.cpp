#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "LorvanCore/Sync/ConnectionTest.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/testing/LocalBucket.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/process/LoopbackPorts.h"

namespace LorvanCore {
void PrintTo(const ObjectStorageError& error, std::ostream* out) {
    *out << error.status() << " " << error.code().value_or("(no code)") << " " << error.message();
}
}  // namespace LorvanCore

namespace {

using LorvanCore::ObjectStorageClient;
using LorvanCore::ObjectStorageError;
using LorvanCore::RemoteObject;
using LorvanCore::testing::LocalBucket;
using LorvanCore::testing::LocalBucketTest;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> uploadLeftovers() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (entry.path().filename().string().starts_with("miravo-upload-")) names.insert(entry.path().filename());
    return names;
}

class StorageClientTests : public LocalBucketTest {
protected:
    void SetUp() override {
        LocalBucketTest::SetUp();
        // Buffer uploads go through the temporary folder: a private one, so another test program
        // uploading at the same time cannot show up as a leftover here.
        const char* previous = std::getenv("TMPDIR");
        previousTemporary_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("TMPDIR", temporary_.path().c_str(), 1);
    }
    void TearDown() override {
        if (previousTemporary_) setenv("TMPDIR", previousTemporary_->c_str(), 1);
        else unsetenv("TMPDIR");
    }

    ObjectStorageClient client(const std::string& prefix, bool pathStyle = true) const {
        return {bucket_->config(prefix, pathStyle), bucket_->credentials(), platform::HttpClient::shared()};
    }
    // The error an operation fails with; a failure of the test when it does not fail so.
    template <typename Operation>
    static ObjectStorageError failure(Operation&& operation) {
        try {
            operation();
        } catch (const ObjectStorageError& error) {
            return error;
        }
        ADD_FAILURE() << "no ObjectStorageError";
        return {-1, std::nullopt, ""};
    }

    platform::testing::ScratchFolder folder_{"bucket-client"};
    platform::testing::ScratchFolder temporary_{"bucket-client-tmp"};
    std::optional<std::string> previousTemporary_;
};

TEST_F(StorageClientTests, EveryOperationInBothAddressStyles) {
    for (const bool pathStyle : {true, false}) {
        const auto storage = client(pathStyle ? "Team notes/ä+b" : "/virtual ~x/", pathStyle);
        storage.checkBucket();
        const std::string content = "{\"meeting\": \"it's a test\"}";
        const auto file = folder_ / "transcript.json";
        writeFile(file, content);
        const auto key = storage.key("meetings/Team call 1/transcript.json");
        const RemoteObject put = storage.put(file, key, "application/json");
        EXPECT_EQ(put, (RemoteObject{static_cast<std::int64_t>(content.size()), LorvanCore::FileDigest::of(std::string_view(content)).md5}));
        EXPECT_EQ(storage.head(key), put);
        EXPECT_EQ(storage.get(key), content);
        const auto before = uploadLeftovers();
        storage.put(std::string_view("manifest"), storage.key("miravo.json"), "application/json");
        EXPECT_EQ(uploadLeftovers(), before);

        const auto destination = folder_ / "fresh/folder/copy.json";
        storage.download(key, destination);
        EXPECT_EQ(readFile(destination), content);
        writeFile(destination, "older and longer content that must go");
        storage.download(key, destination);
        EXPECT_EQ(readFile(destination), content);

        EXPECT_EQ(storage.list(storage.key("")),
                  (std::vector<std::string>{key, storage.key("miravo.json")}));
        storage.deleteObject(key);
        storage.deleteObject(key);  // already gone counts as deleted
        EXPECT_EQ(storage.head(key), std::nullopt);
        EXPECT_EQ(storage.list(storage.key("")), std::vector<std::string>{storage.key("miravo.json")});
        // The host as signed: the bucket in front of the name for virtual-hosted requests.
        const auto seen = bucket_->requests();
        EXPECT_EQ(seen.back()["host"], (pathStyle ? "127.0.0.1:" : "miravo-test.s3.localhost:") +
                                           std::to_string(bucket_->port()));
    }
}

TEST_F(StorageClientTests, AnswersAndFaultsBecomeTheirErrors) {
    const auto file = folder_ / "a.txt";
    writeFile(file, "hello");
    const std::string bucketQuoted = "\u201cmiravo-test\u201d";
    const auto sameServer = [&](LorvanCore::SigV4::Credentials keys, ObjectStorageClient::Clock clock = {}) {
        return ObjectStorageClient(bucket_->config("faults"), keys, platform::HttpClient::shared(), clock);
    };
    auto otherBucket = bucket_->config("faults");
    otherBucket.bucket = "missing-bucket";
    const ObjectStorageClient missing(otherBucket, bucket_->credentials(), platform::HttpClient::shared());
    const auto storage = client("faults");
    storage.put(file, storage.key("a.txt"), "text/plain");

    struct Case {
        std::string name;
        nlohmann::json faults;
        std::function<void()> operation;
        int status;
        std::optional<std::string> code;
        std::string message;
    };
    const std::vector<Case> cases{
        {"wrong secret", {}, [&] { sameServer({LocalBucket::accessKey(), "wrong"}).list(""); }, 403,
         "SignatureDoesNotMatch", "The secret key does not match the access key."},
        {"unknown key", {}, [&] { sameServer({"NOBODY", LocalBucket::secret()}).get("x"); }, 403,
         "InvalidAccessKeyId", "The bucket does not know this access key."},
        {"missing bucket, HEAD", {}, [&] { missing.checkBucket(); }, 404, std::nullopt,
         "There is no bucket called \u201cmissing-bucket\u201d at this endpoint."},
        {"missing bucket, GET", {}, [&] { missing.list(""); }, 404, "NoSuchBucket",
         "There is no bucket called \u201cmissing-bucket\u201d at this endpoint."},
        {"clock 20 minutes off", {},
         [&] {
             sameServer(bucket_->credentials(),
                        [] { return std::chrono::system_clock::now() - std::chrono::minutes(20); })
                 .get("faults/a.txt");
         },
         403, "RequestTimeTooSkewed", "This computer's clock is too far off for the server to accept the request."},
        {"500 with a body", {{"failRequest", 1}}, [&] { storage.get("faults/a.txt"); }, 500, "InternalError",
         "The server answered 500: Scripted fault."},
        {"403 without a body", {{"failRequest", 1}, {"failStatus", 403}, {"failBody", false}},
         [&] { storage.head("faults/a.txt"); }, 403, std::nullopt, "These keys may not use the bucket " + bucketQuoted + "."},
        {"301 without a body", {{"failRequest", 1}, {"failStatus", 301}, {"failBody", false}},
         [&] { storage.deleteObject("faults/a.txt"); }, 301, std::nullopt,
         "The bucket is in another region, or wants the other address style."},
        {"301 with a body", {{"failRequest", 1}, {"failStatus", 301}}, [&] { storage.list("faults/"); }, 301,
         "PermanentRedirect", "The bucket is in another region, or wants the other address style."},
        {"an ETag that is not the body's MD5", {{"putETag", "0123456789abcdef0123456789ABCDEF"}},
         [&] { storage.put(file, storage.key("b.txt"), "text/plain"); }, 200, "BadDigest",
         "The bucket stored something other than what was sent."},
        {"a listing whose token never ends", {{"endlessToken", true}}, [&] { storage.list("faults/"); }, 0,
         std::nullopt, "The bucket's listing repeats itself: the same page came twice."},
    };
    for (const auto& c : cases) {
        bucket_->script(c.faults);
        EXPECT_EQ(failure(c.operation), ObjectStorageError(c.status, c.code, c.message)) << c.name;
    }

    bucket_->script({{"putETag", "abc-2"}});
    EXPECT_EQ(storage.put(file, storage.key("c.txt"), "text/plain").etag, "abc-2");
    bucket_->script({{"headNoETag", true}, {"headLength", 12}});
    EXPECT_EQ(storage.head("faults/a.txt"), (RemoteObject{12, ""}));
    bucket_->script({{"headLength", "12 bytes"}});
    EXPECT_EQ(storage.head("faults/a.txt")->size, -1);
}

TEST_F(StorageClientTests, NothingListeningAndABrokenUpload) {
    int port = 49000;
    while (!platform::LoopbackPorts::isFree(port)) ++port;
    const ObjectStorageClient nobody({"http://127.0.0.1:" + std::to_string(port), "eu01", "miravo-test", "", true},
                                     bucket_->credentials(), platform::HttpClient::shared());
    const auto error = failure([&] { nobody.checkBucket(); });
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.code(), "-1004");
    EXPECT_TRUE(error.message().starts_with("Could not reach the storage endpoint: ")) << error.message();

    const ObjectStorageClient invalid({"not a url", "eu01", "miravo-test", "", true}, bucket_->credentials(),
                                      platform::HttpClient::shared());
    EXPECT_EQ(failure([&] { invalid.get("k"); }),
              ObjectStorageError(0, std::nullopt, "The storage endpoint is not a valid URL."));

    // The connection closed after part of the body: no answer, and nothing stored.
    const auto storage = client("dropped");
    const auto big = folder_ / "big.bin";
    writeFile(big, std::string(3 << 20, 'x'));
    bucket_->script({{"dropAfterBytes", 1 << 20}});
    const auto dropped = failure([&] { storage.put(big, storage.key("big.bin"), "application/octet-stream"); });
    EXPECT_EQ(dropped.status(), 0) << dropped.message();
    bucket_->script({});
    EXPECT_EQ(storage.head(storage.key("big.bin")), std::nullopt);

    // A refused buffer upload leaves no temporary file either.
    const auto before = uploadLeftovers();
    bucket_->script({{"failRequest", 1}});
    failure([&] { storage.put(std::string_view("x"), storage.key("m.json"), "application/json"); });
    EXPECT_EQ(uploadLeftovers(), before);

    // A 404 download leaves the destination as it was, and no hidden file beside it.
    const auto destination = folder_ / "kept.m4a";
    writeFile(destination, "old");
    bucket_->script({});
    EXPECT_EQ(failure([&] { storage.download(storage.key("missing.m4a"), destination); }).code(), "NoSuchKey");
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 2);
}

TEST_F(StorageClientTests, AnAnswerThatStallsPastTheIdleTimeoutEndsTheRequest) {
    // Time-outs made short; the bucket sleeps before it answers the method scripted.
    const ObjectStorageClient storage(bucket_->config("stalled"), bucket_->credentials(), platform::HttpClient::shared(),
                                      {}, {std::chrono::seconds(1), std::chrono::milliseconds(1500)});
    const auto file = folder_ / "track.m4a";
    writeFile(file, "audio");
    storage.put(file, storage.key("track.m4a"), "audio/mp4");
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"HEAD", [&] { storage.head(storage.key("track.m4a")); }},
        {"GET", [&] { storage.download(storage.key("track.m4a"), folder_ / "fetched.m4a"); }},
        {"PUT", [&] { storage.put(file, storage.key("again.m4a"), "audio/mp4"); }},
        {"DELETE", [&] { storage.deleteObject(storage.key("gone.m4a")); }},
    };
    for (const auto& [method, operation] : cases) {
        bucket_->script({{"stallSeconds", 4}, {"stallMethod", method}});
        const auto error = failure(operation);
        EXPECT_EQ(error.status(), 0) << method;
        EXPECT_EQ(error.code(), "-1001") << method << ": " << error.message();
        EXPECT_TRUE(error.message().starts_with("Could not reach the storage endpoint: ")) << error.message();
    }
    // Without the stall the same client goes through, and the stalled download left nothing behind.
    bucket_->script({});
    EXPECT_EQ(storage.head(storage.key("track.m4a")), (RemoteObject{5, "a5ca0b5894324f8bb54bb9fffad29d1e"}));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "fetched.m4a"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

// The resident memory this process has had at its peak since the last reset, and the reset.
std::int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

TEST_F(StorageClientTests, AGibibyteUploadStreamsWithFlatMemory) {
    const auto file = folder_ / "long.wav";
    std::filesystem::resize_file((writeFile(file, ""), file), std::int64_t{1} << 30);
    const auto storage = client("large");
    resetPeakResident();
    const auto before = residentBytes();
    const auto stored = storage.put(file, storage.key("long.wav"), "audio/wav");
    const auto growth = peakResidentBytes() - before;
    EXPECT_EQ(stored, (RemoteObject{std::int64_t{1} << 30, "cd573cfaace07e7949bc0c46028904ff"}));
    EXPECT_LT(growth, 16 << 20) << "peak resident memory grew by " << growth << " bytes";
    storage.deleteObject(storage.key("long.wav"));
}

TEST_F(StorageClientTests, ListingsAcrossPagesAndEscapedKeys) {
    const auto storage = client("pages");
    const std::vector<std::string> names{"a&b.json", "it's.json", "q\"uote.json", "x<y>.json", "p1", "p2",
                                         "p3",       "p4",        "p5",           "p6"};
    std::vector<std::string> keys;
    for (const auto& name : names) {
        keys.push_back(storage.key(name));
        storage.put(std::string_view(name), keys.back(), "text/plain");
    }
    std::sort(keys.begin(), keys.end());
    bucket_->script({{"pageSize", 2}, {"apostrophe", "&#39;"}});
    EXPECT_EQ(storage.list("pages/"), keys);
    const auto seen = bucket_->requests();
    ASSERT_EQ(seen.size(), 5u);
    const std::string second = seen[1]["target"];
    const auto token = second.substr(second.find("&continuation-token=") + 20);
    EXPECT_EQ(token.find_first_of("+/="), std::string::npos) << second;
    EXPECT_NE(token.find('%'), std::string::npos) << second;
    EXPECT_TRUE(second.starts_with("/miravo-test?list-type=2&prefix=pages%2F&continuation-token=")) << second;

    const std::pair<std::string, std::string> texts[] = {
        {"a&amp;b", "a&b"},       {"a&amp;lt;b", "a&lt;b"},  {"it&#39;s", "it's"}, {"it&#x27;s", "it's"},
        {"&amp;#39;", "&#39;"},   {"&#34;q&#34;", "\"q\""},  {"&#0;", "&#0;"},     {"&bogus;", "&bogus;"},
        {"&#xE4;", "ä"},          {"&lt;&gt;&quot;&apos;", "<>\"'"},
    };
    for (const auto& [xml, text] : texts) EXPECT_EQ(ObjectStorageClient::unescapeXML(xml), text) << xml;
}

}  // namespace

namespace {

using LorvanCore::ObjectStorageConfig;
namespace ConnectionTest = LorvanCore::ConnectionTest;

TEST_F(StorageClientTests, TheConnectionTestWritesTheManifest) {
    const auto withKeys = [](const ObjectStorageConfig& config) -> std::optional<ObjectStorageClient> {
        if (config.problem()) return std::nullopt;
        return ObjectStorageClient(config, bucket_->credentials(), platform::HttpClient::shared());
    };
    struct Case {
        std::string prefix;
        std::string key;
        std::string body;
        std::string sentence;
    };
    const Case cases[] = {
        {"", "miravo.json",
         R"({"app":"Miravo","layout":1,"meetings":"meetings/<meeting-id>/","contents":["transcript.json","transcript.md","session.json","audio/<track>.m4a"]})",
         "Connected. Miravo can read and write miravo-test/."},
        {" /team/ ", "team/miravo.json",
         R"({"app":"Miravo","layout":1,"meetings":"team/meetings/<meeting-id>/","contents":["transcript.json","transcript.md","session.json","audio/<track>.m4a"]})",
         "Connected. Miravo can read and write miravo-test/team/."},
    };
    for (const auto& c : cases) {
        const auto config = bucket_->config(c.prefix);
        EXPECT_EQ(ConnectionTest::run(config, withKeys), ConnectionTest::Result(c.sentence)) << c.prefix;
        EXPECT_EQ(ConnectionTest::run(config, withKeys), ConnectionTest::Result(c.sentence)) << c.prefix;
        const ObjectStorageClient storage(config, bucket_->credentials(), platform::HttpClient::shared());
        EXPECT_EQ(storage.get(c.key), c.body);
        EXPECT_EQ(ConnectionTest::manifestKey(config), c.key);
    }
    ObjectStorageConfig empty = bucket_->config("");
    empty.endpoint = "";
    EXPECT_EQ(ConnectionTest::run(empty, withKeys),
              ConnectionTest::Result(ObjectStorageError(0, std::nullopt, "Enter the storage endpoint URL.")));
    EXPECT_EQ(ConnectionTest::run(bucket_->config("x"), [](const ObjectStorageConfig&) { return std::nullopt; }),
              ConnectionTest::Result(ObjectStorageError(0, std::nullopt, "Save the access key and secret first.")));
    // A refused bucket check writes nothing.
    const auto refused = bucket_->config("refused");
    bucket_->script({{"failRequest", 1}, {"failStatus", 403}, {"failBody", false}});
    EXPECT_EQ(std::get<ObjectStorageError>(ConnectionTest::run(refused, withKeys)).status(), 403);
    bucket_->script({});
    EXPECT_EQ(ObjectStorageClient(refused, bucket_->credentials(), platform::HttpClient::shared()).head("refused/miravo.json"),
              std::nullopt);
    ObjectStorageConfig quoted = bucket_->config("a\"b");
    EXPECT_EQ(nlohmann::json::parse(ConnectionTest::manifestBody(quoted))["meetings"], "a\"b/meetings/<meeting-id>/");
}

}  // namespace
