/*
 * Drives the storage client and the connection test over loopback HTTP against a local bucket, and
 * checks results, errors and what stays on disk. A test builds clients from the bucket's config
 * and credentials, stages faults with bucket_->script, runs an operation and compares the error or
 * object by value. A new script replaces the last one and starts the record of requests afresh, so
 * script({}) has to come before a check of how the bucket really stands. The temporary folder and
 * the log are redirected through environment variables, which belong to the whole process, so the
 * fixture puts them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Sync/ConnectionTest.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/testing/LocalBucket.h"
#include "StorageFailure.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/process/LoopbackPorts.h"

namespace LorvanCore {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ObjectStorageError. A failed comparison then prints, say, "404 (no code) There is no bucket..."
// instead of raw bytes.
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

// The empty braces are the end-of-stream iterator. A file that cannot be opened reads as an empty
// string, so compare against content that is not empty.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the bytes are on file before the next line runs. It creates no parent folders.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A snapshot to compare before and after an upload. The folder is looked up anew on each call, so
// it follows the TMPDIR that SetUp puts in place.
std::set<std::string> uploadLeftovers() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (entry.path().filename().string().starts_with("miravo-upload-")) names.insert(entry.path().filename());
    return names;
}

// Every test gets a fresh fixture, and with it fresh scratch folders, its own TMPDIR and its own
// log.
class StorageClientTests : public LocalBucketTest {
protected:
    void SetUp() override {
        LocalBucketTest::SetUp();
        // Buffer uploads go through the temporary folder: a private one, so another test program
        // uploading at the same time cannot show up as a leftover here.
        const char* previous = std::getenv("TMPDIR");
        // Copied into a string, because the pointer from getenv may not outlive the setenv below.
        // nullopt keeps "was not set" apart from "was set to nothing".
        previousTemporary_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("TMPDIR", temporary_.path().c_str(), 1);
        // The client logs what lay under a failure; the log goes to this scratch profile.
        const char* state = std::getenv("XDG_STATE_HOME");
        previousState_ = state ? std::optional<std::string>(state) : std::nullopt;
        setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    }
    // A variable that was not set before is removed again, not left behind as an empty one or
    // pointing at a scratch folder that is about to go.
    void TearDown() override {
        if (previousTemporary_) setenv("TMPDIR", previousTemporary_->c_str(), 1);
        else unsetenv("TMPDIR");
        if (previousState_) setenv("XDG_STATE_HOME", previousState_->c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
    }
    // Without contents to read this is an empty text, so a search for a sentence that must be
    // there fails, and one for a sentence that must not be there passes.
    static std::string logText() { return platform::readFileContents(LorvanCore::Log::fileURL()).value_or(""); }

    // Each test passes prefixes of its own, which keeps its keys apart from those of the other
    // tests.
    ObjectStorageClient client(const std::string& prefix, bool pathStyle = true) const {
        return {bucket_->config(prefix, pathStyle), bucket_->credentials(), platform::HttpClient::shared()};
    }
    // Asserts as well as returns: if the operation throws no ObjectStorageError, storageFailure
    // records a test failure and hands back status -1. A caller may therefore drop the result and
    // still have checked that the operation failed.
    template <typename Operation>
    static ObjectStorageError failure(Operation&& operation) {
        return LorvanCore::testing::storageFailure(std::forward<Operation>(operation));
    }

    // Starts empty for each test, so the tests below can count its entries exactly.
    platform::testing::ScratchFolder folder_{"bucket-client"};
    platform::testing::ScratchFolder temporary_{"bucket-client-tmp"};
    platform::testing::ScratchFolder state_{"bucket-client-state"};
    std::optional<std::string> previousTemporary_;
    std::optional<std::string> previousState_;
};

TEST_F(StorageClientTests, EveryOperationInBothAddressStyles) {
    for (const bool pathStyle : {true, false}) {
        // The prefixes carry a space, a non-ASCII letter, a plus and a tilde, which the request
        // line and the signature must encode alike. The second also has outer slashes that the
        // config strips.
        const auto storage = client(pathStyle ? "Team notes/ä+b" : "/virtual ~x/", pathStyle);
        storage.checkBucket();
        const std::string content = "{\"meeting\": \"it's a test\"}";
        const auto file = folder_ / "transcript.json";
        writeFile(file, content);
        const auto key = storage.key("meetings/Team call 1/transcript.json");
        const RemoteObject put = storage.put(file, key, "application/json");
        // The answer to an upload is the size sent, here 26 bytes, and the ETag, which for this
        // bucket is the lower-case hex MD5 of the content.
        EXPECT_EQ(put, (RemoteObject{static_cast<std::int64_t>(content.size()), LorvanCore::FileDigest::of(std::string_view(content)).md5}));
        EXPECT_EQ(storage.head(key), put);
        EXPECT_EQ(storage.get(key), content);
        // The overload that takes a buffer writes a temporary file on its way; the same set of
        // names before and after shows that the file is gone again.
        const auto before = uploadLeftovers();
        storage.put(std::string_view("manifest"), storage.key("miravo.json"), "application/json");
        EXPECT_EQ(uploadLeftovers(), before);

        // Neither fresh nor folder exists yet, so the first download has to create both. The
        // writeFile below relies on that.
        const auto destination = folder_ / "fresh/folder/copy.json";
        storage.download(key, destination);
        EXPECT_EQ(readFile(destination), content);
        // 37 bytes over the 26 of the real content: a download that wrote into the old file
        // without cutting it would leave a tail behind.
        writeFile(destination, "older and longer content that must go");
        storage.download(key, destination);
        EXPECT_EQ(readFile(destination), content);

        // Listed keys are complete, prefix included, and sorted: "meetings/" comes before
        // "miravo.json" because e sorts before i.
        EXPECT_EQ(storage.list(storage.key("")),
                  (std::vector<std::string>{key, storage.key("miravo.json")}));
        storage.deleteObject(key);
        storage.deleteObject(key);  // already gone counts as deleted
        // A missing object is an answer for head, nullopt, and not an error. Asking for a missing
        // object with get or download does throw.
        EXPECT_EQ(storage.head(key), std::nullopt);
        EXPECT_EQ(storage.list(storage.key("")), std::vector<std::string>{storage.key("miravo.json")});
        // The host as signed: the bucket in front of the name for virtual-hosted requests.
        const auto seen = bucket_->requests();
        EXPECT_EQ(seen.back()["host"], (pathStyle ? "127.0.0.1:" : "miravo-test.s3.localhost:") +
                                           std::to_string(bucket_->port()));
    }
}

// Each row pairs a fault, staged in the bucket or built into the client, with the exact status,
// code and sentence it must end in.
TEST_F(StorageClientTests, AnswersAndFaultsBecomeTheirErrors) {
    const auto file = folder_ / "a.txt";
    writeFile(file, "hello");
    const std::string bucketQuoted = "\u201cmiravo-test\u201d";
    const auto sameServer = [&](LorvanCore::SigV4::Credentials keys, ObjectStorageClient::Clock clock = {}) {
        return ObjectStorageClient(bucket_->config("faults"), keys, platform::HttpClient::shared(), clock);
    };
    // Right endpoint and right keys; the bucket's name is the one thing that differs.
    auto otherBucket = bucket_->config("faults");
    otherBucket.bucket = "missing-bucket";
    const ObjectStorageClient missing(otherBucket, bucket_->credentials(), platform::HttpClient::shared());
    const auto storage = client("faults");
    // Stored before any fault is staged, so that the rows which ask for faults/a.txt fail for
    // their own reason and not because the key is missing.
    storage.put(file, storage.key("a.txt"), "text/plain");

    // Empty faults mean the bucket behaves and the client itself is set up wrong. The code is
    // nullopt when no error body named one.
    struct Case {
        std::string name;
        nlohmann::json faults;
        std::function<void()> operation;
        int status;
        std::optional<std::string> code;
        std::string message;
    };
    // A HEAD answer has no body, so its rows expect no code, while the sentence matches that of
    // the GET. Two rows fail without an error from the server: a wrong ETag turns a 200 into
    // BadDigest, and a listing that repeats a page ends with status 0, since the client itself
    // stops it.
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
    // The script is set inside the loop, before each operation, so no row sees the fault of the
    // row above it.
    for (const auto& c : cases) {
        bucket_->script(c.faults);
        EXPECT_EQ(failure(c.operation), ObjectStorageError(c.status, c.code, c.message)) << c.name;
    }

    // This tag is not 32 hex digits, so it cannot be held against the MD5. The upload counts and
    // the tag is handed on unchanged.
    bucket_->script({{"putETag", "abc-2"}});
    EXPECT_EQ(storage.put(file, storage.key("c.txt"), "text/plain").etag, "abc-2");
    // The reported length is taken as it comes, 12 although the object holds 5 bytes, and a
    // missing tag becomes an empty string.
    bucket_->script({{"headNoETag", true}, {"headLength", 12}});
    EXPECT_EQ(storage.head("faults/a.txt"), (RemoteObject{12, ""}));
    // A length that is not wholly a number gives -1, not the 12 it starts with.
    bucket_->script({{"headLength", "12 bytes"}});
    EXPECT_EQ(storage.head("faults/a.txt")->size, -1);
}

// Status 0 stands for a request that got no HTTP answer; the code and the sentence then tell the
// cases apart.
TEST_F(StorageClientTests, NothingListeningAndABrokenUpload) {
    // Steps up from 49000 to the first port nobody listens on, so that the connection is refused
    // at once instead of timing out.
    int port = 49000;
    while (!platform::LoopbackPorts::isFree(port)) ++port;
    const ObjectStorageClient nobody({"http://127.0.0.1:" + std::to_string(port), "eu01", "miravo-test", "", true},
                                     bucket_->credentials(), platform::HttpClient::shared());
    EXPECT_EQ(failure([&] { nobody.checkBucket(); }),
              ObjectStorageError(0, "-1004",
                                 "Could not reach the storage endpoint: Nothing accepted a connection at that address "
                                 "and port."));

    const ObjectStorageClient invalid({"not a url", "eu01", "miravo-test", "", true}, bucket_->credentials(),
                                      platform::HttpClient::shared());
    EXPECT_EQ(failure([&] { invalid.get("k"); }),
              ObjectStorageError(0, std::nullopt, "The storage endpoint is not a valid URL."));

    // The connection closed after part of the body: no answer, and nothing stored.
    const auto storage = client("dropped");
    const auto big = folder_ / "big.bin";
    // 3145728 bytes, of which the bucket takes 1048576 before it closes the connection, so the
    // break falls well inside the body.
    writeFile(big, std::string(3 << 20, 'x'));
    bucket_->script({{"dropAfterBytes", 1 << 20}});
    const auto dropped = failure([&] { storage.put(big, storage.key("big.bin"), "application/octet-stream"); });
    EXPECT_EQ(dropped.status(), 0) << dropped.message();
    // The fault has to go first, so that the HEAD asks a bucket that answers normally.
    bucket_->script({});
    EXPECT_EQ(storage.head(storage.key("big.bin")), std::nullopt);

    // A refused buffer upload leaves no temporary file either.
    const auto before = uploadLeftovers();
    bucket_->script({{"failRequest", 1}});
    // The result is not needed: failure() already reports an upload that went through.
    failure([&] { storage.put(std::string_view("x"), storage.key("m.json"), "application/json"); });
    EXPECT_EQ(uploadLeftovers(), before);

    // A 404 download leaves the destination as it was, and no hidden file beside it.
    const auto destination = folder_ / "kept.m4a";
    writeFile(destination, "old");
    bucket_->script({});
    // The code comes from the body of the 404, so that body must be read as an error and not saved
    // as the file.
    EXPECT_EQ(failure([&] { storage.download(storage.key("missing.m4a"), destination); }).code(), "NoSuchKey");
    EXPECT_EQ(readFile(destination), "old");
    // The two are big.bin and kept.m4a. The iterator also returns names that start with a dot, so
    // a hidden partial file would make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 2);
}

// One client runs all four methods, and each must end with the same code and the same opening
// words.
TEST_F(StorageClientTests, AnAnswerThatStallsPastTheIdleTimeoutEndsTheRequest) {
    // Time-outs made short; the bucket sleeps before it answers the method scripted.
    const ObjectStorageClient storage(bucket_->config("stalled"), bucket_->credentials(), platform::HttpClient::shared(),
                                      {}, {std::chrono::seconds(1), std::chrono::milliseconds(1500)});
    const auto file = folder_ / "track.m4a";
    writeFile(file, "audio");
    // Goes before the first stall, so HEAD and GET have an object to ask for.
    storage.put(file, storage.key("track.m4a"), "audio/mp4");
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"HEAD", [&] { storage.head(storage.key("track.m4a")); }},
        {"GET", [&] { storage.download(storage.key("track.m4a"), folder_ / "fetched.m4a"); }},
        {"PUT", [&] { storage.put(file, storage.key("again.m4a"), "audio/mp4"); }},
        {"DELETE", [&] { storage.deleteObject(storage.key("gone.m4a")); }},
    };
    for (const auto& [method, operation] : cases) {
        // Four seconds outlast both of the client's limits, 1 s and 1.5 s, so it is the client
        // that ends the request. The delay applies to the named method alone.
        bucket_->script({{"stallSeconds", 4}, {"stallMethod", method}});
        const auto error = failure(operation);
        EXPECT_EQ(error.status(), 0) << method;
        EXPECT_EQ(error.code(), "-1001") << method << ": " << error.message();
        EXPECT_TRUE(error.message().starts_with("Could not reach the storage endpoint: ")) << error.message();
    }
    // Without the stall the same client goes through, and the stalled download left nothing behind.
    bucket_->script({});
    // The same client and the shared HttpClient still work after four timed-out requests. The
    // object is the one from the first upload: the 5 bytes of "audio" and their tag.
    EXPECT_EQ(storage.head(storage.key("track.m4a")), (RemoteObject{5, "a5ca0b5894324f8bb54bb9fffad29d1e"}));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "fetched.m4a"));
    // Only track.m4a is left; again.m4a and gone.m4a are keys in the bucket, not local files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

// Servers that answer, but not as a bucket: a portal's page for an upload, another protocol on the port,
// a connection closed without a word, a body that never ends. None of them reads as a stored object or
// as an endpoint out of reach, and libcurl's own sentences stay in the log.
TEST_F(StorageClientTests, ServersThatAreNotABucketAreNotTakenForOne) {
    const auto storage = client("not-a-bucket");
    const auto file = folder_ / "transcript.json";
    const std::string content = "{\"title\": \"Weekly\"}";
    writeFile(file, content);
    const auto key = storage.key("meetings/m/transcript.json");
    // The limit is 4 MiB (4 << 20). It ends a listing that would otherwise fill memory without
    // end.
    const std::string tooLarge = "The bucket's answer is larger than 4194304 bytes.";
    // An empty logged means the row does not look at the log.
    struct Case {
        std::string name;
        nlohmann::json faults;
        std::function<void()> operation;
        ObjectStorageError error;
        std::string logged;  // in the log, never in the message
    };
    // A 200 to an upload proves nothing without a tag: the client asks again with HEAD, finds no
    // object and logs the 19 bytes it sent. An endless body is treated by status: with the 500 the
    // error code near its start is still used, while a 200 listing is refused as too large, since
    // a cut listing would pass for a complete one.
    const std::vector<Case> cases{
        {"a portal's page for an upload", {{"portalPut", "/transcript.json"}},
         [&] { storage.put(file, key, "application/json"); },
         {200, std::nullopt, "The server accepted the upload, but the bucket does not hold it."},
         "storage: a 200 answer to an upload without a bucket's tag, and no object where " +
             std::to_string(content.size()) + " were sent"},
        {"another protocol", {{"rawAnswer", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"}}, [&] { storage.checkBucket(); },
         {0, std::nullopt, "The storage endpoint did not answer over HTTP."}, "storage: HEAD failed below HTTP: "},
        {"no answer at all", {{"rawAnswer", ""}}, [&] { storage.head(key); },
         {0, "-1005", "Could not reach the storage endpoint: The connection closed before the answer was complete."},
         "Empty reply from server"},
        {"a 500 whose body never ends", {{"endlessStatus", 500}}, [&] { storage.get(key); },
         {500, "InternalError", "The server answered 500."}, ""},
        {"a listing that never ends", {{"endlessStatus", 200}}, [&] { storage.list(storage.key("")); },
         {200, std::nullopt, tooLarge}, ""},
    };
    for (const auto& c : cases) {
        bucket_->script(c.faults);
        EXPECT_EQ(failure(c.operation), c.error) << c.name;
        // The log grows through the whole loop, so this finds the sentence anywhere in it; each
        // row needs a text no earlier row logs.
        if (!c.logged.empty()) {
            EXPECT_NE(logText().find(c.logged), std::string::npos) << c.name << ":\n" << logText();
        }
        // Back to a normal bucket, to show that the fault stored nothing under the key and that
        // the client can still be used.
        bucket_->script({});
        EXPECT_EQ(storage.head(key), std::nullopt) << c.name;
    }
    // The sentence meant for the user stays out of the log, though the row without an answer has
    // just produced it as its message.
    EXPECT_EQ(logText().find("Could not reach"), std::string::npos);

    // An upload answered without a tag is confirmed by one HEAD, and counts with what that HEAD says.
    bucket_->script({{"putNoETag", true}});
    EXPECT_EQ(storage.put(file, key, "application/json"),
              (RemoteObject{static_cast<std::int64_t>(content.size()), LorvanCore::FileDigest::of(file).md5}));
    // The record began at the script above, so it holds this upload's requests and no others.
    std::vector<std::string> methods;
    for (const auto& request : bucket_->requests()) methods.push_back(request["method"]);
    EXPECT_EQ(methods, (std::vector<std::string>{"PUT", "HEAD"}));
    // With a tag and no body, as a bucket answers, no HEAD follows.
    bucket_->script({});
    storage.put(file, key, "application/json");
    // One request, the PUT itself. A HEAD after every upload would double the requests without
    // telling more.
    EXPECT_EQ(bucket_->requests().size(), 1u);
}

// A download with the object it expects (the size and tag recorded at upload) keeps nothing else: the
// destination is left as it was and no hidden file stays beside it.
TEST_F(StorageClientTests, ADownloadKeepsOnlyTheObjectItExpects) {
    const auto storage = client("fetch");
    const std::string audio(7394, 'a');
    const auto source = folder_ / "local.m4a";
    writeFile(source, audio);
    const auto key = storage.key("meetings/m/audio/local.m4a");
    // What the bucket returned here is what the downloads below are held to.
    const RemoteObject uploaded = storage.put(source, key, "audio/mp4");
    // As long as the real audio, so the size check passes and only the tag or the bytes can give
    // it away.
    const std::string otherBytes(audio.size(), 'b');
    const auto destination = folder_ / "cache/local.m4a";
    // The third row repeats the right tag over other bytes, so the tag alone is not enough and the
    // received bytes must be hashed. The fourth has the right bytes and is refused all the same,
    // because the tag is missing.
    const std::pair<std::string, nlohmann::json> lies[] = {
        {"a portal's page", nlohmann::json::object()},
        {"the right length, another tag", {{"body", otherBytes}, {"etag", "0123456789abcdef0123456789abcdef"}}},
        {"the right length and tag, other bytes", {{"body", otherBytes}, {"etag", uploaded.etag}}},
        {"the right bytes without a tag", {{"body", audio}}},
    };
    for (const auto& [name, answer] : lies) {
        bucket_->script({{"getAnswer", answer}});
        EXPECT_EQ(failure([&] { storage.download(key, destination, uploaded); }),
                  ObjectStorageError(200, std::nullopt, "The bucket sent something other than the copy that was uploaded."))
            << name;
        EXPECT_FALSE(std::filesystem::exists(destination)) << name;
        // is_empty throws for a folder that does not exist, so this also shows that a refused
        // download has already created cache.
        EXPECT_TRUE(std::filesystem::is_empty(destination.parent_path())) << name;
    }
    // The true object passes the same check, so the refusals above are not a check that refuses
    // everything.
    bucket_->script({});
    storage.download(key, destination, uploaded);
    EXPECT_EQ(readFile(destination), audio);
}

// The resident memory this process has had at its peak since the last reset, and the reset.
std::int64_t peakResidentBytes() {
    // The line reads like "VmHWM:   2048 kB". substr(6) cuts the label, stoll skips the blanks and
    // stops before the unit, and 2048 becomes 2097152 bytes. -1 means there was no such line, as
    // on a system without /proc.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}
// On Linux, writing 5 here sets the recorded peak back to what is resident now.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }
// What is resident at this moment, read the same way as the peak.
std::int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

TEST_F(StorageClientTests, AGibibyteUploadStreamsWithFlatMemory) {
    const auto file = folder_ / "long.wav";
    // resize_file needs an existing file, so the comma expression creates an empty one first and
    // then yields its path. Growing it to 1073741824 bytes fills it with zeros without writing
    // them.
    std::filesystem::resize_file((writeFile(file, ""), file), std::int64_t{1} << 30);
    const auto storage = client("large");
    // Comes before the measurement: a higher peak left by an earlier test would otherwise count as
    // growth of this upload.
    resetPeakResident();
    const auto before = residentBytes();
    const auto stored = storage.put(file, storage.key("long.wav"), "audio/wav");
    const auto growth = peakResidentBytes() - before;
    EXPECT_EQ(stored, (RemoteObject{std::int64_t{1} << 30, "cd573cfaace07e7949bc0c46028904ff"}));
    // 16 MiB is a 64th of the file, so an upload that holds the whole body in memory cannot pass.
    EXPECT_LT(growth, 16 << 20) << "peak resident memory grew by " << growth << " bytes";
    // Spares the bucket from keeping a gibibyte for the rest of the run.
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
    // The bucket lists keys in byte order, not in the order they were uploaded.
    std::sort(keys.begin(), keys.end());
    // Ten keys at two to a page make the five requests checked below. The bucket also writes
    // apostrophes as &#39;, so "it's.json" comes back right only if the client decodes it.
    bucket_->script({{"pageSize", 2}, {"apostrophe", "&#39;"}});
    EXPECT_EQ(storage.list("pages/"), keys);
    const auto seen = bucket_->requests();
    // Must be an ASSERT: with fewer requests, seen[1] below would read past the end.
    ASSERT_EQ(seen.size(), 5u);
    const std::string second = seen[1]["target"];
    // 20 is the length of "&continuation-token=". The token is the last parameter, so the rest of
    // the target is the token. It must show a percent sign and no bare +, / or =, which a server
    // could read as something else.
    const auto token = second.substr(second.find("&continuation-token=") + 20);
    EXPECT_EQ(token.find_first_of("+/="), std::string::npos) << second;
    EXPECT_NE(token.find('%'), std::string::npos) << second;
    EXPECT_TRUE(second.starts_with("/miravo-test?list-type=2&prefix=pages%2F&continuation-token=")) << second;

    // Text is decoded once and not again: "&amp;#39;" becomes "&#39;" and stops there. Entities
    // that are unknown or name character 0 stay as written, and &#xE4; becomes the two UTF-8 bytes
    // of ä.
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
    // Stands in for the lookup of saved keys: no client for a config with a problem.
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
    // Bodies are compared as text, so the order of the fields and the lack of spaces count too. "
    // /team/ " shows that the key, the meetings path and the sentence all use the normalized
    // prefix.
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
        // The second run finds the manifest of the first in place and must succeed just the same.
        EXPECT_EQ(ConnectionTest::run(config, withKeys), ConnectionTest::Result(c.sentence)) << c.prefix;
        const ObjectStorageClient storage(config, bucket_->credentials(), platform::HttpClient::shared());
        EXPECT_EQ(storage.get(c.key), c.body);
        EXPECT_EQ(ConnectionTest::manifestKey(config), c.key);
    }
    // withKeys returns no client here either, yet the answer names the endpoint: a problem in the
    // config goes before missing keys.
    ObjectStorageConfig empty = bucket_->config("");
    empty.endpoint = "";
    EXPECT_EQ(ConnectionTest::run(empty, withKeys),
              ConnectionTest::Result(ObjectStorageError(0, std::nullopt, "Enter the storage endpoint URL.")));
    EXPECT_EQ(ConnectionTest::run(bucket_->config("x"), [](const ObjectStorageConfig&) { return std::nullopt; }),
              ConnectionTest::Result(ObjectStorageError(0, std::nullopt, "Save the access key and secret first.")));
    // A refused bucket check writes nothing.
    const auto refused = bucket_->config("refused");
    bucket_->script({{"failRequest", 1}, {"failStatus", 403}, {"failBody", false}});
    // std::get throws if the result holds a sentence instead of an error, so a run that connected
    // would fail here.
    EXPECT_EQ(std::get<ObjectStorageError>(ConnectionTest::run(refused, withKeys)).status(), 403);
    bucket_->script({});
    EXPECT_EQ(ObjectStorageClient(refused, bucket_->credentials(), platform::HttpClient::shared()).head("refused/miravo.json"),
              std::nullopt);
    // A raw quote would end the JSON string early and make parse throw, so the prefix has to be
    // escaped when the body is built.
    ObjectStorageConfig quoted = bucket_->config("a\"b");
    EXPECT_EQ(nlohmann::json::parse(ConnectionTest::manifestBody(quoted))["meetings"], "a\"b/meetings/<meeting-id>/");
}

}  // namespace
