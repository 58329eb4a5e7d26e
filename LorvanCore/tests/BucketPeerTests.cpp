// The signer and the bucket backup against implementations nobody here wrote: the AWS SDK's own
// signer, and s3rver behind a front that checks every request with that signer.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "GeneratedSignatures.h"
#include "LorvanCore/Sync/MeetingSyncEngine.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/Sync/RecordingSource.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "StorageFailure.h"
#include "LorvanCore/testing/PeerBucket.h"
#include "TestDates.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/http/HttpClient.h"

namespace {

using namespace LorvanCore;
using LorvanCore::testing::BucketPeers;
using LorvanCore::testing::PeerBucket;
using LorvanCore::testing::utc;

// The requests must be on disk before the script runs, as it gets only two paths: the file to read
// and the file to write its answers to. Our own signatures for the same 1000 requests stay in
// memory as ours and are compared with the answers last.
TEST(SignerPeerTests, GeneratedRequestsSignAsTheAWSSignerDoes) {
    platform::testing::ScratchFolder folder("sigv4-peer");
    const auto ours = LorvanCore::testing::writeGeneratedRequests(folder.path() / "requests.jsonl", 1000);
    BucketPeers::run("sigv4_peer.js",
                     {(folder.path() / "requests.jsonl").string(), (folder.path() / "answers.txt").string()});
    LorvanCore::testing::expectSameSignatures(ours, folder.path() / "answers.txt");
}

// Creates the parent folders first, because an ofstream does not. The stream is a temporary, so it
// is closed at the end of the statement and the bytes can be read as soon as this returns. Binary
// mode keeps the size on disk equal to bytes.size().
void writeProfileFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be read gives "(none)", so a comparison fails with readable text instead of
// the test having to unwrap an optional.
std::string fileText(const std::filesystem::path& path) {
    return platform::readFileContents(path).value_or("(none)");
}

class PeerBucketTests : public ::testing::Test {
protected:
    // One bucket serves the whole suite, so objects of one test are still there in the next. Tests
    // stay apart by giving each client its own prefix; a new test needs a prefix not used here
    // yet.
    static void SetUpTestSuite() { bucket_ = new PeerBucket(); }
    static void TearDownTestSuite() {
        delete bucket_;
        bucket_ = nullptr;
    }
    // Set for each test, because gtest builds a new fixture, and with it a new folder_, for each
    // one.
    void SetUp() override { setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    ObjectStorageClient client(const std::string& prefix, bool pathStyle = true,
                               SigV4::Credentials keys = PeerBucket::credentials()) const {
        return {bucket_->config(prefix, pathStyle), std::move(keys), platform::HttpClient::shared()};
    }
    template <typename Operation>
    static ObjectStorageError failure(Operation&& operation) {
        return LorvanCore::testing::storageFailure(std::forward<Operation>(operation));
    }

    // Static because it has to outlive the fixture object of a single test; folder_ below does
    // not.
    static inline PeerBucket* bucket_ = nullptr;
    platform::testing::ScratchFolder folder_{"peer-bucket-tests"};
};

// Upload, confirmation, fetch, listing and deletion of keys with spaces, "+", "%", "~", "'" and
// non-ASCII letters, in both address styles, every request checked by the AWS signer.
TEST_F(PeerBucketTests, EveryOperationOfTheClient) {
    // Each address style has its own prefix. With a shared one, the exact listing at the end of
    // the second pass would also find what the first pass left.
    for (const bool pathStyle : {true, false}) {
        const auto storage = client(pathStyle ? "Team notes/\u00e4+b" : "virtual ~x", pathStyle);
        storage.checkBucket();
        const std::string content = "{\"meeting\": \"it's a 100% test\"}";
        const auto file = folder_ / "transcript.json";
        writeProfileFile(file, content);
        const std::vector<std::string> names{"meetings/Team call 1/transcript.json",
                                             "meetings/a+b%c/it's ~\u00e4.json"};
        std::vector<std::string> keys;
        for (const auto& name : names) {
            keys.push_back(storage.key(name));
            const RemoteObject stored = storage.put(file, keys.back(), "application/json");
            // The result of put must carry the byte count and MD5 of the local file, here 31
            // bytes; head is then held to the same value.
            EXPECT_EQ(stored, (RemoteObject{static_cast<std::int64_t>(content.size()), FileDigest::of(file).md5}))
                << name;
            EXPECT_EQ(storage.head(keys.back()), stored) << name;
            EXPECT_EQ(storage.get(keys.back()), content) << name;
            // Nothing in this test creates the "fetched" folder, so the first download has to do
            // so. Later downloads write over the copy already there.
            const auto fetched = folder_ / "fetched" / "copy.json";
            storage.download(keys.back(), fetched, stored);
            EXPECT_EQ(fileText(fetched), content) << name;
        }
        // Sent from memory instead of from a file. It is left out of keys, so it survives the
        // deletions below and shows that they remove nothing else.
        storage.put(std::string_view("manifest"), storage.key("miravo.json"), "application/json");
        auto listed = storage.list(storage.key(""));
        // Both sides are sorted, so the comparison does not depend on the order in which the
        // bucket lists its keys.
        std::sort(listed.begin(), listed.end());
        auto expected = keys;
        expected.push_back(storage.key("miravo.json"));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        for (const auto& key : keys) {
            storage.deleteObject(key);
            // The second deletion meets a key that is already gone and must pass without an
            // exception.
            storage.deleteObject(key);
            EXPECT_EQ(storage.head(key), std::nullopt);
        }
        EXPECT_EQ(storage.list(storage.key("")), std::vector<std::string>{storage.key("miravo.json")});
    }
}

TEST_F(PeerBucketTests, TheSignerCheckRefusesWhatARealServiceRefuses) {
    const auto file = folder_ / "a.txt";
    writeProfileFile(file, "hello");
    // A known access key with a wrong secret and an unknown access key must give different
    // messages, so that the user learns which of the two to correct.
    const auto wrongSecret = client("refused", true, {PeerBucket::accessKey(), "wrong"});
    EXPECT_EQ(failure([&] { wrongSecret.put(file, wrongSecret.key("a.txt"), "text/plain"); }).message(),
              "The secret key does not match the access key.");
    const auto unknownKey = client("refused", true, {"NOBODY", PeerBucket::secret()});
    EXPECT_EQ(failure([&] { unknownKey.list(""); }).message(), "The bucket does not know this access key.");
    // The injected clock runs 20 minutes late, beyond the 15 minutes that S3 allows between the
    // time of a request and its own.
    const ObjectStorageClient skewed(bucket_->config("refused"), PeerBucket::credentials(),
                                     platform::HttpClient::shared(),
                                     [] { return std::chrono::system_clock::now() - std::chrono::minutes(20); });
    EXPECT_EQ(failure([&] { skewed.checkBucket(); }).status(), 403);
    // A body that is not the one whose hash was signed is refused, and nothing is stored.
    const auto storage = client("refused");
    // Only the SHA-256 is swapped: the body is still "hello", while the hash handed to put is that
    // of "other".
    auto digest = FileDigest::of(file);
    digest.sha256 = FileDigest::of(std::string_view("other")).sha256;
    EXPECT_EQ(failure([&] { storage.put(file, storage.key("b.txt"), "text/plain", digest); }).status(), 400);
    // Looked up with the valid client, since a refused one could not tell a missing object from a
    // refused request.
    for (const char* name : {"a.txt", "b.txt"}) EXPECT_EQ(storage.head(storage.key(name)), std::nullopt) << name;
}

// A full pass, retention, a fetch back byte for byte and the deletion of a meeting's copy, with the
// ledger, the badges and the bucket compared at each step.
TEST_F(PeerBucketTests, TheBackupOfMeetings) {
    const auto transcripts = folder_ / "Transcripts";
    const auto recordings = folder_ / "Recordings";
    const auto start = utc(2025, 3, 1, 9);
    // The second id puts a space, a plus sign and a non-ASCII letter into file names, ledger
    // entries and object keys alike.
    for (const std::string id : {"m-alpha", "m beta+\u00e4"}) {
        MeetingTranscript transcript;
        transcript.id = id;
        transcript.title = "Meeting " + id;
        transcript.startedAt = start;
        transcript.duration = 60;
        writeProfileFile(transcripts / (id + ".json"), nlohmann::json(transcript).dump());
        writeProfileFile(transcripts / (id + ".md"), "# Meeting " + id + "\n");
        writeProfileFile(recordings / id / "session.json", "{}");
        for (const char* track : {"remote", "local"})
            writeProfileFile(recordings / id / (std::string(track) + ".wav"), "RIFF" + id + track);
    }
    // The last argument makes the upload copy of a file. This one copies the bytes unchanged,
    // which is why the fetched track can be compared with the text written above. Without
    // overwrite_existing, copy_file would throw if the target were already there.
    MeetingSyncEngine sync(client("engine"), folder_ / "Sync/ledger.json", transcripts, recordings,
                           folder_ / "Storage/Uploads", true,
                           [](const std::filesystem::path& from, const std::filesystem::path& to, std::stop_token) {
                               std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
                           });
    const auto& storage = sync.client();
    // Reads the ledger from disk, not from the engine, and asks the bucket about each object in
    // it. The count is returned because an empty ledger would otherwise pass without a single
    // check; the listings beside it catch objects the ledger does not know.
    const auto ledgerMatchesBucket = [&] {
        std::size_t objects = 0;
        for (const auto& [id, record] :
             SyncLedger::load(folder_ / "Sync/ledger.json", storage.config().target()).meetings)
            for (const auto& [name, uploaded] : record.objects) {
                ++objects;
                EXPECT_TRUE(MeetingSyncPlan::confirms(storage.head(storage.key(MeetingSyncLayout::folder(id) + name)),
                                                      uploaded))
                    << id << "/" << name;
            }
        return objects;
    };

    // Ten uploads: two meetings with a transcript, its Markdown, session.json and two tracks each.
    EXPECT_EQ(sync.syncAll({}), (MeetingSyncEngine::Report{10, {}, 0, 0}));
    EXPECT_EQ(ledgerMatchesBucket(), 10u);
    EXPECT_EQ(storage.list(storage.key("meetings/")).size(), 10u);
    for (const auto& [id, state] : sync.states({})) EXPECT_EQ(state, MeetingSyncState::synced()) << id;
    // With nothing changed since the first pass, the second must send nothing.
    EXPECT_EQ(sync.syncAll({}).uploaded, 0);

    // Comes after the upload, since the local track must be gone while its copy is in the bucket
    // for the fetch below. Four matches two tracks in each of two meetings.
    EXPECT_EQ(sync.pruneRecordings(RecordingRetention::fromStoredDays(-1), start, {}).removed, 4);
    const auto cache = folder_ / "Storage/Playback/m-alpha";
    const auto source = RecordingSource::resolve("local", recordings / "m-alpha", cache, {"audio/local.m4a"});
    // Fatal on failure, because the fetch and the comparison below both use source.url as the
    // place where the track arrives.
    ASSERT_EQ(source.kind, RecordingSource::Kind::remote);
    sync.fetchRecording("m-alpha", "local", source.url);
    EXPECT_EQ(fileText(source.url), "RIFFm-alphalocal");

    sync.deleteRemote("m-alpha");
    EXPECT_FALSE(sync.record("m-alpha"));
    EXPECT_TRUE(storage.list(storage.key("meetings/m-alpha/")).empty());
    // Five of the ten objects remain, those of the other meeting, and the ledger must agree.
    EXPECT_EQ(storage.list(storage.key("meetings/")).size(), 5u);
    EXPECT_EQ(ledgerMatchesBucket(), 5u);
}

}  // namespace
