#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Sync/MeetingSyncEngine.h"
#include "LorvanCore/Sync/RecordingSource.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/testing/LocalBucket.h"
#include "TestDates.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace LorvanCore;
using LorvanCore::testing::LocalBucket;
using LorvanCore::testing::LocalBucketTest;
using LorvanCore::testing::utc;

void writeProfileFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Transcripts and recording folders as the meeting controller leaves them, in a scratch profile.
class SyncEngineTests : public LocalBucketTest {
protected:
    void SetUp() override {
        LocalBucketTest::SetUp();
        setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        prefix_ = "engine-" + std::to_string(++cases_);
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    std::filesystem::path transcripts() const { return folder_ / "Transcripts"; }
    std::filesystem::path recordings() const { return folder_ / "Recordings"; }
    std::filesystem::path work() const { return folder_ / "Storage/Uploads"; }
    std::filesystem::path ledgerURL() const { return folder_ / "Sync/ledger.json"; }

    void addMeeting(const std::string& id, std::chrono::system_clock::time_point startedAt,
                    std::vector<std::string> tracks = {"remote", "local"}) {
        MeetingTranscript transcript;
        transcript.id = id;
        transcript.title = "Meeting " + id;
        transcript.startedAt = startedAt;
        transcript.duration = 60;
        writeProfileFile(transcripts() / (id + ".json"), nlohmann::json(transcript).dump());
        writeProfileFile(transcripts() / (id + ".md"), "# Meeting " + id + "\n");
        writeProfileFile(recordings() / id / "session.json", "{\"id\": \"" + id + "\"}");
        for (const auto& track : tracks) writeProfileFile(recordings() / id / (track + ".wav"), "RIFF" + id + track);
    }

    MeetingSyncEngine engine(MeetingSyncEngine::Compress compress = {}) const {
        if (!compress) compress = [](const std::filesystem::path& from, const std::filesystem::path& to) {
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        };
        return {{bucket_->config(prefix_), bucket_->credentials(), platform::HttpClient::shared()},
                ledgerURL(), transcripts(), recordings(), work(), true, compress};
    }
    std::vector<std::string> putTargets() const {
        std::vector<std::string> out;
        for (const auto& request : bucket_->requests())
            if (request["method"] == "PUT") out.push_back(request["target"]);
        return out;
    }
    std::string logText() const { return platform::readFileContents(Log::fileURL()).value_or(""); }

    static inline int cases_ = 0;
    platform::testing::ScratchFolder folder_{"sync-engine"};
    std::string prefix_;
};

TEST_F(SyncEngineTests, APassUploadsEveryItemInOrderAndTheLedgerNamesThem) {
    addMeeting("older", utc(2025, 3, 1, 9));
    addMeeting("newer", utc(2025, 3, 2, 9), {"remote", "local-transcription", "local"});
    writeProfileFile(transcripts() / "notes.JSON", "{}");
    writeProfileFile(transcripts() / "broken.json", "{not a transcript");
    auto sync = engine();
    std::vector<std::pair<std::string, MeetingSyncState::Kind>> progress;
    const auto report = sync.syncAll({}, [&](const std::string& id, const MeetingSyncState& state) {
        progress.emplace_back(id, state.kind);
    });
    EXPECT_EQ(report, (MeetingSyncEngine::Report{11, {}, 0, 0}));
    const std::string base = "/miravo-test/" + prefix_ + "/meetings/";
    EXPECT_EQ(putTargets(),
              (std::vector<std::string>{base + "newer/transcript.json", base + "newer/transcript.md",
                                        base + "newer/session.json", base + "newer/audio/remote.m4a",
                                        base + "newer/audio/local-transcription.m4a", base + "newer/audio/local.m4a",
                                        base + "older/transcript.json", base + "older/transcript.md",
                                        base + "older/session.json", base + "older/audio/remote.m4a",
                                        base + "older/audio/local.m4a"}));
    using K = MeetingSyncState::Kind;
    EXPECT_EQ(progress, (std::vector<std::pair<std::string, K>>{
                            {"newer", K::uploading}, {"newer", K::synced}, {"older", K::uploading}, {"older", K::synced}}));
    const auto saved = SyncLedger::load(ledgerURL(), sync.client().config().target());
    EXPECT_EQ(saved.meetings.at("newer").objects.size(), 6u);
    EXPECT_EQ(saved.meetings.at("older").objects.size(), 5u);
    EXPECT_EQ(sync.states({}), (std::map<std::string, MeetingSyncState>{{"newer", MeetingSyncState::synced()},
                                                                        {"older", MeetingSyncState::synced()}}));
    EXPECT_TRUE(std::filesystem::is_empty(work() / "newer"));

    // Nothing changed: no request at all. An edited Markdown twin: that object alone.
    bucket_->script({});
    EXPECT_EQ(sync.syncAll({}).uploaded, 0);
    EXPECT_TRUE(bucket_->requests().empty());
    writeProfileFile(transcripts() / "older.md", "# Renamed\n");
    EXPECT_EQ(sync.states({}).at("older"), MeetingSyncState::pending());
    EXPECT_EQ(sync.syncAll({}).uploaded, 1);
    EXPECT_EQ(putTargets(), std::vector<std::string>{base + "older/transcript.md"});
    EXPECT_EQ(sync.sync("unknown"), 0);
}

TEST_F(SyncEngineTests, FailuresFailTheirMeetingAndAuthorityOrTransportEndsThePass) {
    addMeeting("first", utc(2025, 3, 2, 9), {});
    addMeeting("second", utc(2025, 3, 1, 9), {});
    auto sync = engine();
    // A 500 on the second object of the first meeting: that meeting fails, the pass goes on.
    bucket_->script({{"failRequest", 2}});
    auto report = sync.syncAll({});
    EXPECT_EQ(report.uploaded, 3);
    EXPECT_EQ(report.failed, (std::map<std::string, std::string>{{"first", "The server answered 500: Scripted fault."}}));
    auto record = sync.record("first");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->objects.size(), 1u);  // the first object stays recorded
    EXPECT_EQ(sync.states({}).at("first"), MeetingSyncState::failed("The server answered 500: Scripted fault."));

    // A 403 ends the pass: the second meeting (now all up) is not what stops it, a new one is never tried.
    addMeeting("third", utc(2025, 2, 1, 9), {});
    bucket_->script({{"failAll", true}, {"failStatus", 403}});
    report = sync.syncAll({});
    EXPECT_EQ(report.failed.size(), 1u);
    EXPECT_TRUE(report.failed.contains("first"));
    EXPECT_EQ(bucket_->requests().size(), 1u);

    // A connection dropped mid-upload (no answer) ends it too; the next pass sends only what is missing.
    writeProfileFile(transcripts() / "first.md", std::string(2 << 20, 'm'));
    bucket_->script({{"dropAfterBytes", 1 << 20}});
    report = sync.syncAll({});
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_TRUE(report.failed.at("first").starts_with("Could not reach the storage endpoint: ")) << report.failed.at("first");
    bucket_->script({});
    report = sync.syncAll({});
    EXPECT_EQ(report.uploaded, 5);  // first: md and session; third: all three
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(sync.record("first")->lastError, std::nullopt);
}

TEST_F(SyncEngineTests, BusyMeetingsChangedRecordingsAndCancellation) {
    addMeeting("busy", utc(2025, 3, 3, 9), {});
    addMeeting("touched", utc(2025, 3, 2, 9), {"local"});
    auto sync = engine([&](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::copy_file(from, to);
        writeProfileFile(from, "RIFF and more");  // the recorder is still writing
    });
    const auto report = sync.syncAll({"busy"});
    EXPECT_EQ(report.failed, (std::map<std::string, std::string>{{"touched", MeetingSyncEngine::changedRecordingMessage}}));
    for (const auto& target : putTargets()) EXPECT_EQ(target.find("/busy/"), std::string::npos) << target;
    EXPECT_TRUE(std::filesystem::is_empty(work() / "touched"));
    EXPECT_EQ(sync.states({"busy"}).at("busy"), MeetingSyncState::pending());
    EXPECT_EQ(sync.states({"busy"}).at("touched"), MeetingSyncState::failed(MeetingSyncEngine::changedRecordingMessage));

    // Cancelled before the pass: nothing is sent.
    std::stop_source stop;
    stop.request_stop();
    bucket_->script({});
    EXPECT_EQ(sync.syncAll({}, {}, stop.get_token()), MeetingSyncEngine::Report{});
    EXPECT_TRUE(bucket_->requests().empty());
}

TEST_F(SyncEngineTests, AnUnsavableLedgerIsLoggedAndThePassGoesOn) {
    addMeeting("m", utc(2025, 3, 2, 9), {});
    writeProfileFile(folder_ / "Sync", "a file where the folder should be");
    auto sync = engine();
    EXPECT_EQ(sync.syncAll({}).uploaded, 3);
    const std::string log = logText();
    std::size_t lines = 0;
    for (std::size_t at = log.find("sync: could not save the ledger: "); at != std::string::npos;
         at = log.find("sync: could not save the ledger: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u);  // each object, then the meeting's end
    EXPECT_EQ(sync.states({}).at("m"), MeetingSyncState::synced());  // the ledger in memory holds
}

TEST_F(SyncEngineTests, IdsThatCannotNameAFolderAreNotBackedUp) {
    MeetingTranscript transcript;
    transcript.id = "../escape";
    transcript.startedAt = utc(2025, 3, 2, 9);
    writeProfileFile(transcripts() / "odd.json", nlohmann::json(transcript).dump());
    addMeeting("team", utc(2025, 3, 1, 9), {});
    auto sync = engine();
    EXPECT_EQ(sync.syncAll({}).uploaded, 3);
    EXPECT_FALSE(sync.states({}).contains("../escape"));
    EXPECT_NE(logText().find("sync: meeting id \"../escape\" cannot name a folder"), std::string::npos);
}

TEST_F(SyncEngineTests, RetentionDeletesOnlyWhatTheBucketConfirms) {
    const auto start = utc(2025, 3, 1, 9);
    addMeeting("m", start, {"remote", "local"});
    addMeeting("busy", start - std::chrono::hours(1), {"local"});
    auto sync = engine();
    ASSERT_EQ(sync.syncAll({}).uploaded, 9);
    const auto afterUpload = RecordingRetention::fromStoredDays(-1);
    const auto wav = recordings() / "m/remote.wav";

    // For each answer that does not confirm the copy, every WAV stays.
    const nlohmann::json unconfirming[] = {
        {{"headNoETag", true}}, {{"headLength", 1}}, {{"headETag", "0123456789abcdef0123456789abcdef"}},
        {{"failAll", true}, {"failStatus", 404}, {"failBody", false}}, {{"failAll", true}},
    };
    for (const auto& faults : unconfirming) {
        bucket_->script(faults);
        EXPECT_EQ(sync.pruneRecordings(afterUpload, start, {"busy"}), MeetingSyncEngine::Report{}) << faults.dump();
        EXPECT_TRUE(std::filesystem::exists(wav)) << faults.dump();
    }
    EXPECT_EQ(sync.pruneRecordings(RecordingRetention::fromStoredDays(30), start + std::chrono::hours(24 * 30) -
                                                                               std::chrono::seconds(1), {}),
              MeetingSyncEngine::Report{});
    EXPECT_EQ(sync.pruneRecordings(RecordingRetention::fromStoredDays(0), start + std::chrono::hours(24 * 400), {}),
              MeetingSyncEngine::Report{});

    bucket_->script({});
    const auto freed = static_cast<std::int64_t>(std::filesystem::file_size(wav) +
                                                 std::filesystem::file_size(recordings() / "m/local.wav"));
    EXPECT_EQ(sync.pruneRecordings(afterUpload, start, {"busy"}), (MeetingSyncEngine::Report{0, {}, 2, freed}));
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_TRUE(std::filesystem::exists(recordings() / "busy/local.wav"));
    EXPECT_TRUE(std::filesystem::exists(recordings() / "m/session.json"));
    EXPECT_EQ(sync.pruneRecordings(afterUpload, start, {"busy"}).removed, 0);
    EXPECT_EQ(sync.syncAll({"busy"}).uploaded, 0);
    EXPECT_EQ(sync.record("m")->removedLocally, (std::vector<std::string>{"remote.wav", "local.wav"}));
    EXPECT_EQ(sync.states({}).at("m"), MeetingSyncState::synced());

    // The pruned track comes back from the bucket into the playback cache, byte for byte.
    const auto cache = folder_ / "Storage/Playback/m";
    const auto source = RecordingSource::resolve("remote", recordings() / "m", cache,
                                                 {"audio/remote.m4a", "audio/local.m4a"});
    ASSERT_EQ(source.kind, RecordingSource::Kind::remote);
    EXPECT_EQ(source.playableURL(), std::nullopt);
    sync.fetchRecording("m", "remote", source.url);
    EXPECT_EQ(platform::readFileContents(source.url), "RIFFmremote");
    EXPECT_EQ(RecordingSource::resolve("remote", recordings() / "m", cache, {}).playableURL(), source.url);
    EXPECT_EQ(RecordingSource::resolve("local", recordings() / "busy", cache, {}).kind, RecordingSource::Kind::local);
    EXPECT_FALSE(RecordingSource::resolve("local-transcription", recordings() / "m", cache, {}).isAvailable());

    bucket_->script({});
    try {
        sync.fetchRecording("never", "local", folder_ / "x.m4a");
        ADD_FAILURE() << "fetched";
    } catch (const ObjectStorageError& error) {
        EXPECT_EQ(error, ObjectStorageError(404, std::nullopt, "This recording was never copied to the bucket."));
    }
    EXPECT_TRUE(bucket_->requests().empty());
}

TEST_F(SyncEngineTests, RemoteDeletionTakesWhatOnlyTheListingKnowsAndKeepsTheRecordOnFailure) {
    addMeeting("team", utc(2025, 3, 1, 9), {});
    auto sync = engine();
    ASSERT_EQ(sync.syncAll({}).uploaded, 3);
    const ObjectStorageClient& client = sync.client();
    client.put(std::string_view("x"), client.key("meetings/team/it's from elsewhere.json"), "application/json");
    client.put(std::string_view("x"), client.key("meetings/teammate/transcript.json"), "application/json");

    bucket_->script({{"failDeleteOf", client.key("meetings/team/session.json")}, {"apostrophe", "&#39;"}});
    EXPECT_THROW(sync.deleteRemote("team"), ObjectStorageError);
    EXPECT_TRUE(sync.record("team"));

    bucket_->script({{"pageSize", 2}, {"apostrophe", "&#39;"}});
    sync.deleteRemote("team");
    EXPECT_FALSE(sync.record("team"));
    EXPECT_EQ(client.list(client.key("meetings/")),
              std::vector<std::string>{client.key("meetings/teammate/transcript.json")});
    EXPECT_FALSE(SyncLedger::load(ledgerURL(), client.config().target()).meetings.contains("team"));
    EXPECT_THROW(sync.deleteRemote(".."), ObjectStorageError);
    EXPECT_THROW(sync.fetchRecording("../x", "local", folder_ / "y.m4a"), ObjectStorageError);
}

}  // namespace
