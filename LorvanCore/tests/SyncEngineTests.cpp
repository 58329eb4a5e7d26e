/*
 * Exercises MeetingSyncEngine from outside: a fixture writes transcripts and recording folders
 * into a scratch folder, runs passes against a local bucket, then compares the returned report,
 * the bucket's request log, the ledger on disk and the files left behind. Cases usually script a
 * fault into the bucket, run a pass, and script it plain again before the next step. Scripting
 * also starts a new request log, so the order of script calls decides which requests an assertion
 * sees. Uploads, retention, fetching back, deletion and forgetting are all judged by one question:
 * does the ledger name only what the bucket really holds? The last case runs its passes in a
 * second process and kills them, so its only evidence is what reached the disk and the bucket.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Sync/MeetingSyncEngine.h"
#include "LorvanCore/Sync/RecordingSource.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/testing/LocalBucket.h"
#include "TestDates.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/process/ChildProcess.h"

namespace {

using namespace LorvanCore;
using LorvanCore::testing::LocalBucket;
using LorvanCore::testing::LocalBucketTest;
using LorvanCore::testing::utc;

// Replaces any earlier content, which is how cases edit a file between passes. The stream is a
// temporary, so it is flushed and closed before the function returns and a pass started next reads
// the full bytes.
void writeProfileFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Transcripts and recording folders as the meeting controller leaves them, in a scratch profile.
class SyncEngineTests : public LocalBucketTest {
protected:
    void SetUp() override {
        LocalBucketTest::SetUp();
        // The environment belongs to the whole process, so TearDown has to take this back out
        // before another fixture runs.
        setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        // Each case in this process gets its own key prefix (engine-1, engine-2, ...), so listings
        // and heads in one case can't meet objects another case left in the bucket.
        prefix_ = "engine-" + std::to_string(++cases_);
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    std::filesystem::path transcripts() const { return folder_ / "Transcripts"; }
    std::filesystem::path recordings() const { return folder_ / "Recordings"; }
    std::filesystem::path work() const { return folder_ / "Storage/Uploads"; }
    std::filesystem::path ledgerURL() const { return folder_ / "Sync/ledger.json"; }

    // A meeting yields three objects (transcript.json, transcript.md, session.json) plus one for
    // each track, so the default makes five and an empty track list makes three. The upload counts
    // in the cases follow from this. The WAV bytes spell out id and track, for example
    // "RIFFmremote", so a fetched copy shows which recording it came from.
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

    // Builds an engine over the fixture's folders and prefix. Without a compressor of its own a
    // case gets a plain copy, so the object stored as .m4a has exactly the WAV's bytes and can be
    // compared with them after a fetch.
    MeetingSyncEngine engine(MeetingSyncEngine::Compress compress = {}) const {
        if (!compress)
            compress = [](const std::filesystem::path& from, const std::filesystem::path& to, std::stop_token) {
                std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
            };
        return {{bucket_->config(prefix_), bucket_->credentials(), platform::HttpClient::shared()},
                ledgerURL(), transcripts(), recordings(), work(), true, compress};
    }
    // Lists upload targets in the order the bucket logged them, counting from the last script call
    // that cleared the log. Read it before scripting again.
    std::vector<std::string> putTargets() const {
        std::vector<std::string> out;
        for (const auto& request : bucket_->requests())
            if (request["method"] == "PUT") out.push_back(request["target"]);
        return out;
    }
    // A log that does not exist yet reads as empty text, so searches in it simply find nothing.
    std::string logText() const { return platform::readFileContents(Log::fileURL()).value_or(""); }

    // Runs one pass ("sync" or "prune") in a second process over this profile and kills it outright
    // once the bucket has seen `count` requests of `method`. False when the pass ended first.
    bool killPassAfter(const std::string& mode, const std::string& method, std::size_t count) const {
        // The child gets the same endpoint, prefix and folder as this fixture, so it works on the
        // same ledger and objects as an engine made here. The bucket keys travel in its
        // environment, not in its arguments.
        const auto child = platform::ChildProcess::launch(
            SYNC_PASS, {mode, bucket_->endpoint(), prefix_, folder_.path().string()}, nullptr,
            {{"MIRAVO_BUCKET_ACCESS_KEY", LocalBucket::accessKey()}, {"MIRAVO_BUCKET_SECRET", LocalBucket::secret()}});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (child->isRunning() && std::chrono::steady_clock::now() < deadline) {
            // Counted afresh on each round from the whole log, so requests logged before the
            // launch count too. Callers script the bucket first to start from zero.
            std::size_t seen = 0;
            for (const auto& request : bucket_->requests()) seen += request.value("method", std::string()) == method;
            if (seen >= count) {
                child->sendSignal(SIGKILL);  // the pass may have just ended: then it reaches no one
                // Waits for the child to be gone before returning, so no write of its can still
                // change the ledger or the folders while the caller inspects them.
                child->waitUntilExit();
                return true;
            }
            // Waiting on another process, not synchronising threads.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        child->waitUntilExit();
        return false;
    }
    // Whether the bucket holds the object at the size and tag the ledger recorded for it.
    bool bucketHolds(const std::string& meetingID, const std::string& name, const UploadedObject& uploaded) const {
        // Asks with a client of its own instead of an engine's, so the answer depends on the
        // bucket and the given record alone. An object that is missing makes head return no value,
        // which has to count as not held.
        const ObjectStorageClient client(bucket_->config(prefix_), bucket_->credentials(), platform::HttpClient::shared());
        return MeetingSyncPlan::confirms(client.head(client.key(MeetingSyncLayout::folder(meetingID) + name)), uploaded);
    }

    // Shared by all cases of the fixture, because gtest builds a new fixture object for each one
    // and a plain member would start at zero every time.
    static inline int cases_ = 0;
    platform::testing::ScratchFolder folder_{"sync-engine"};
    std::string prefix_;
};

TEST_F(SyncEngineTests, APassUploadsEveryItemInOrderAndTheLedgerNamesThem) {
    addMeeting("older", utc(2025, 3, 1, 9));
    addMeeting("newer", utc(2025, 3, 2, 9), {"remote", "local-transcription", "local"});
    // Neither this file nor the broken one below is a meeting the pass may pick up: they add
    // nothing to the upload count, the failures or the states checked further down.
    writeProfileFile(transcripts() / "notes.JSON", "{}");
    writeProfileFile(transcripts() / "broken.json", "{not a transcript");
    auto sync = engine();
    std::vector<std::pair<std::string, MeetingSyncState::Kind>> progress;
    const auto report = sync.syncAll({}, [&](const std::string& id, const MeetingSyncState& state) {
        progress.emplace_back(id, state.kind);
    });
    // The report's fields are, in order, objects uploaded, failures by meeting, recordings removed
    // and bytes freed. Eleven is six for "newer" (three files, three tracks) plus five for
    // "older".
    EXPECT_EQ(report, (MeetingSyncEngine::Report{11, {}, 0, 0}));
    const std::string base = "/miravo-test/" + prefix_ + "/meetings/";
    // Meetings go up newest first, and within a meeting the transcript, its Markdown twin and the
    // session file precede the audio. Tracks keep the order remote, local-transcription, local.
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
    // Read back from disk for the same target, so this checks what a later process would find and
    // not just what the engine holds in memory.
    const auto saved = SyncLedger::load(ledgerURL(), sync.client().config().target());
    EXPECT_EQ(saved.meetings.at("newer").objects.size(), 6u);
    EXPECT_EQ(saved.meetings.at("older").objects.size(), 5u);
    EXPECT_EQ(sync.states({}), (std::map<std::string, MeetingSyncState>{{"newer", MeetingSyncState::synced()},
                                                                        {"older", MeetingSyncState::synced()}}));
    // The compressed copies made for upload are removed once sent; only the meeting's empty work
    // folder remains.
    EXPECT_TRUE(std::filesystem::is_empty(work() / "newer"));

    // Nothing changed: no request at all. An edited Markdown twin: that object alone.
    bucket_->script({});
    EXPECT_EQ(sync.syncAll({}).uploaded, 0);
    EXPECT_TRUE(bucket_->requests().empty());
    writeProfileFile(transcripts() / "older.md", "# Renamed\n");
    // The state is worked out from the files as they are now against the ledger, so an edit shows
    // as pending before any pass has run.
    EXPECT_EQ(sync.states({}).at("older"), MeetingSyncState::pending());
    EXPECT_EQ(sync.syncAll({}).uploaded, 1);
    EXPECT_EQ(putTargets(), std::vector<std::string>{base + "older/transcript.md"});
    // An id with no transcript is no error: there is nothing to send, so the count is zero.
    EXPECT_EQ(sync.sync("unknown"), 0);
}

TEST_F(SyncEngineTests, FailuresFailTheirMeetingAndAuthorityOrTransportEndsThePass) {
    addMeeting("first", utc(2025, 3, 2, 9), {});
    addMeeting("second", utc(2025, 3, 1, 9), {});
    auto sync = engine();
    // A 500 on the second object of the first meeting: that meeting fails, the pass goes on.
    bucket_->script({{"failRequest", 2}});
    auto report = sync.syncAll({});
    // Only meetings that finish add to the count. The first meeting got one object up before its
    // fault, yet the three here are all from the second; the ledger, checked below, is where that
    // one object shows.
    EXPECT_EQ(report.uploaded, 3);
    EXPECT_EQ(report.failed, (std::map<std::string, std::string>{{"first", "The server answered 500: Scripted fault."}}));
    auto record = sync.record("first");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->objects.size(), 1u);  // the first object stays recorded
    // The message is kept with the meeting's record, so the failed state can still be told after
    // the pass has returned.
    EXPECT_EQ(sync.states({}).at("first"), MeetingSyncState::failed("The server answered 500: Scripted fault."));

    // A 403 ends the pass: the second meeting (now all up) is not what stops it, a new one is never tried.
    addMeeting("third", utc(2025, 2, 1, 9), {});
    // "third" is the oldest, so it comes last in the pass. "first" still lacks two objects and is
    // tried first; its refusal must be the one and only request.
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
    // Only the opening words are compared, since the rest of the message comes from the transport
    // and may differ between systems.
    EXPECT_TRUE(report.failed.at("first").starts_with("Could not reach the storage endpoint: ")) << report.failed.at("first");
    bucket_->script({});
    report = sync.syncAll({});
    EXPECT_EQ(report.uploaded, 5);  // first: md and session; third: all three
    EXPECT_TRUE(report.failed.empty());
    // A pass that completes the meeting clears the error an earlier pass stored; otherwise the
    // badge would go on showing a failure that is over.
    EXPECT_EQ(sync.record("first")->lastError, std::nullopt);
}

TEST_F(SyncEngineTests, BusyMeetingsChangedRecordingsAndCancellation) {
    addMeeting("busy", utc(2025, 3, 3, 9), {});
    addMeeting("touched", utc(2025, 3, 2, 9), {"local"});
    // Rewrites the WAV right after copying it: "RIFFtouchedlocal" has 16 bytes, the new content
    // 13. The engine must notice that the source changed under the compressor and refuse the copy,
    // as it may hold half a recording.
    auto sync = engine([&](const std::filesystem::path& from, const std::filesystem::path& to, std::stop_token) {
        std::filesystem::copy_file(from, to);
        writeProfileFile(from, "RIFF and more");  // the recorder is still writing
    });
    const auto report = sync.syncAll({"busy"});
    EXPECT_EQ(report.failed, (std::map<std::string, std::string>{{"touched", MeetingSyncEngine::changedRecordingMessage}}));
    for (const auto& target : putTargets()) EXPECT_EQ(target.find("/busy/"), std::string::npos) << target;
    // The refused copy is cleared away as well, so a failed meeting leaves no stale audio in the
    // work folder.
    EXPECT_TRUE(std::filesystem::is_empty(work() / "touched"));
    // A busy meeting was skipped, not failed, so it shows as still to be done.
    EXPECT_EQ(sync.states({"busy"}).at("busy"), MeetingSyncState::pending());
    EXPECT_EQ(sync.states({"busy"}).at("touched"), MeetingSyncState::failed(MeetingSyncEngine::changedRecordingMessage));

    // Cancelled before the pass: nothing is sent.
    std::stop_source stop;
    // Stopped before the call, and both meetings still have objects to send by now. An empty
    // request log can therefore only come from the token, not from a lack of work.
    stop.request_stop();
    bucket_->script({});
    EXPECT_EQ(sync.syncAll({}, {}, stop.get_token()), MeetingSyncEngine::Report{});
    EXPECT_TRUE(bucket_->requests().empty());
}

TEST_F(SyncEngineTests, AnUnsavableLedgerIsLoggedAndThePassGoesOn) {
    addMeeting("m", utc(2025, 3, 2, 9), {});
    // A regular file named Sync means ledger.json can't be created below it, so every save fails
    // while the uploads themselves work.
    writeProfileFile(folder_ / "Sync", "a file where the folder should be");
    auto sync = engine();
    EXPECT_EQ(sync.syncAll({}).uploaded, 3);
    const std::string log = logText();
    std::size_t lines = 0;
    // Counts the occurrences by searching again one character past each hit; the loop ends when
    // find reports none.
    for (std::size_t at = log.find("sync: could not save the ledger: "); at != std::string::npos;
         at = log.find("sync: could not save the ledger: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u);  // each object, then the meeting's end
    EXPECT_EQ(sync.states({}).at("m"), MeetingSyncState::synced());  // the ledger in memory holds
}

TEST_F(SyncEngineTests, IdsThatCannotNameAFolderAreNotBackedUp) {
    MeetingTranscript transcript;
    // The id comes from the transcript's content, not from its file name, so a harmless name like
    // odd.json can still carry an id that would climb out of the meetings folder if used as a
    // path.
    transcript.id = "../escape";
    transcript.startedAt = utc(2025, 3, 2, 9);
    writeProfileFile(transcripts() / "odd.json", nlohmann::json(transcript).dump());
    addMeeting("team", utc(2025, 3, 1, 9), {});
    auto sync = engine();
    // The three are all from "team": a bad id is skipped and logged, and does not hold up the
    // other meetings.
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
    // A stored value of -1 makes a recording due as soon as its copy is confirmed: the passes
    // below run with the meeting's own start time as the current moment and still prune.
    const auto afterUpload = RecordingRetention::fromStoredDays(-1);
    const auto wav = recordings() / "m/remote.wav";

    // For each answer that does not confirm the copy, every WAV stays.
    const nlohmann::json unconfirming[] = {
        {{"headNoETag", true}}, {{"headLength", 1}}, {{"headETag", "0123456789abcdef0123456789abcdef"}},
        {{"failAll", true}, {"failStatus", 404}, {"failBody", false}}, {{"failAll", true}},
    };
    for (const auto& faults : unconfirming) {
        bucket_->script(faults);
        // The report stays empty: a copy that can't be confirmed is left for a later pass and is
        // not listed as a failed meeting.
        EXPECT_EQ(sync.pruneRecordings(afterUpload, start, {"busy"}), MeetingSyncEngine::Report{}) << faults.dump();
        EXPECT_TRUE(std::filesystem::exists(wav)) << faults.dump();
    }
    EXPECT_EQ(sync.pruneRecordings(RecordingRetention::fromStoredDays(30), start + std::chrono::hours(24 * 30) -
                                                                               std::chrono::seconds(1), {}),
              MeetingSyncEngine::Report{});
    EXPECT_EQ(sync.pruneRecordings(RecordingRetention::fromStoredDays(0), start + std::chrono::hours(24 * 400), {}),
              MeetingSyncEngine::Report{});

    bucket_->script({});
    // Measured before the pass, because the files are gone afterwards. "RIFFmremote" and
    // "RIFFmlocal" have 11 and 10 bytes, so 21 are freed.
    const auto freed = static_cast<std::int64_t>(std::filesystem::file_size(wav) +
                                                 std::filesystem::file_size(recordings() / "m/local.wav"));
    EXPECT_EQ(sync.pruneRecordings(afterUpload, start, {"busy"}), (MeetingSyncEngine::Report{0, {}, 2, freed}));
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_TRUE(std::filesystem::exists(recordings() / "busy/local.wav"));
    // Pruning takes the WAVs alone; the session file stays, and so does the folder that holds it.
    EXPECT_TRUE(std::filesystem::exists(recordings() / "m/session.json"));
    EXPECT_EQ(sync.pruneRecordings(afterUpload, start, {"busy"}).removed, 0);
    // A WAV missing because it was pruned is no change to back up. The ledger remembers the
    // removal, so the meeting stays synced and its audio objects stay recorded.
    EXPECT_EQ(sync.syncAll({"busy"}).uploaded, 0);
    EXPECT_EQ(sync.record("m")->removedLocally, (std::vector<std::string>{"remote.wav", "local.wav"}));
    EXPECT_EQ(sync.states({}).at("m"), MeetingSyncState::synced());

    // The pruned track comes back from the bucket into the playback cache, byte for byte.
    const auto cache = folder_ / "Storage/Playback/m";
    // With the WAV gone and the object among the given names, the track resolves to remote. Its
    // url is the cache file a fetch should write to, so there is nothing to play until that has
    // happened.
    const auto source = RecordingSource::resolve("remote", recordings() / "m", cache,
                                                 {"audio/remote.m4a", "audio/local.m4a"});
    ASSERT_EQ(source.kind, RecordingSource::Kind::remote);
    EXPECT_EQ(source.playableURL(), std::nullopt);
    sync.fetchRecording("m", "remote", source.url);
    EXPECT_EQ(platform::readFileContents(source.url), "RIFFmremote");
    // No object names are passed this time, so the cached file alone must be enough to make the
    // track playable.
    EXPECT_EQ(RecordingSource::resolve("remote", recordings() / "m", cache, {}).playableURL(), source.url);
    EXPECT_EQ(RecordingSource::resolve("local", recordings() / "busy", cache, {}).kind, RecordingSource::Kind::local);
    EXPECT_FALSE(RecordingSource::resolve("local-transcription", recordings() / "m", cache, {}).isAvailable());

    bucket_->script({});
    // Caught by hand and not with EXPECT_THROW, because status, code and message are all compared.
    // The engine makes this 404 itself from the ledger, as the empty request log below shows.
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
    // This key is in no ledger, so only a listing can find it. Its space and apostrophe must
    // survive the listing's XML and the encoding of the delete request.
    client.put(std::string_view("x"), client.key("meetings/team/it's from elsewhere.json"), "application/json");
    // "teammate" begins with "team": deleting by a prefix without the closing slash would take
    // this meeting too.
    client.put(std::string_view("x"), client.key("meetings/teammate/transcript.json"), "application/json");

    // One object refuses to go. The record must outlive the error, or nothing would show that a
    // copy is still there to be deleted by another try. The apostrophe is sent as an XML character
    // reference, which the client has to decode.
    bucket_->script({{"failDeleteOf", client.key("meetings/team/session.json")}, {"apostrophe", "&#39;"}});
    EXPECT_THROW(sync.deleteRemote("team"), ObjectStorageError);
    EXPECT_TRUE(sync.record("team"));

    // The folder began with four objects, three synced and one put by hand. Pages of two make the
    // client follow a listing past its first page whenever more than two are left.
    bucket_->script({{"pageSize", 2}, {"apostrophe", "&#39;"}});
    sync.deleteRemote("team");
    EXPECT_FALSE(sync.record("team"));
    EXPECT_EQ(client.list(client.key("meetings/")),
              std::vector<std::string>{client.key("meetings/teammate/transcript.json")});
    EXPECT_FALSE(SyncLedger::load(ledgerURL(), client.config().target()).meetings.contains("team"));
    // Ids that can't name a folder are refused here as well as in a sync, before they can be made
    // into a key prefix or a path.
    EXPECT_THROW(sync.deleteRemote(".."), ObjectStorageError);
    EXPECT_THROW(sync.fetchRecording("../x", "local", folder_ / "y.m4a"), ObjectStorageError);
}

TEST_F(SyncEngineTests, AMeetingForgottenWhileItIsUploadedOrPrunedGetsNoRecordBackAndKeepsItsRecordings) {
    const auto start = utc(2025, 3, 1, 9);
    addMeeting("team", start, {"remote", "local"});
    auto sync = engine();
    const auto target = bucket_->config(prefix_).target();
    const std::string folder = "/" + prefix_ + "/meetings/team/";
    // Bounded, so a request that never comes fails the case instead of hanging it.
    const auto bucketSees = [&](const std::string& method, const std::string& part) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& request : bucket_->requests())
                if (request["method"] == method && request["target"].get<std::string>().find(part) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    // Runs `work` on a thread of its own while the bucket holds the request `hold` names, forgets the
    // meeting once the bucket has it, then lets the bucket answer.
    const auto forgetDuring = [&](const std::string& method, const std::string& hold, const std::function<void()>& work) {
        // Scripted before the worker starts, so the request can't slip past before the hold is in
        // place.
        bucket_->script({{method == "PUT" ? "holdPut" : "holdHead", hold}});
        std::jthread worker(work);
        // Declared after the worker, so it is destroyed first: the bucket answers, and only then
        // does the jthread join. The other way round the join would wait for a request that is
        // still held. It also runs when the assertion below returns early. The false keeps the
        // request log, which the checks after this lambda read.
        struct Release {
            const LocalBucket& bucket;
            ~Release() { bucket.script({}, false); }
        } release{*bucket_};
        ASSERT_TRUE(bucketSees(method, hold));
        sync.forget("team");
    };

    // The transcript's upload is in flight, its body received and not yet stored.
    MeetingSyncEngine::Report report{-1};
    forgetDuring("PUT", folder + "transcript.json", [&] { report = sync.syncAll({}); });
    // The object did reach the bucket, but its meeting was forgotten meanwhile, so it is neither
    // counted as uploaded nor reported as failed.
    EXPECT_EQ(report, MeetingSyncEngine::Report{});
    EXPECT_FALSE(sync.record("team"));
    EXPECT_FALSE(SyncLedger::load(ledgerURL(), target).meetings.contains("team"));
    // Nothing more of it went up in that pass, and the bucket keeps what it stored.
    EXPECT_EQ(putTargets(), std::vector<std::string>{"/miravo-test" + folder + "transcript.json"});
    // Forgetting drops the ledger's record only; unlike deleteRemote it leaves the objects where
    // they are.
    EXPECT_TRUE(sync.client().head(sync.client().key("meetings/team/transcript.json")));

    // Without a record the next pass sends the whole meeting again.
    bucket_->script({});
    // All five go, the transcript included: without a record, the copy already in the bucket does
    // not count.
    EXPECT_EQ(sync.syncAll({}).uploaded, 5);
    ASSERT_EQ(sync.record("team")->objects.size(), 5u);

    // The retention pass is confirming the microphone's copy: a recording the ledger no longer vouches
    // for stays on disk.
    const auto afterUpload = RecordingRetention::fromStoredDays(-1);
    report = MeetingSyncEngine::Report{-1};
    forgetDuring("HEAD", folder + "audio/", [&] { report = sync.pruneRecordings(afterUpload, start, {}); });
    EXPECT_EQ(report, MeetingSyncEngine::Report{});
    EXPECT_TRUE(std::filesystem::exists(recordings() / "team/remote.wav"));
    EXPECT_TRUE(std::filesystem::exists(recordings() / "team/local.wav"));
    EXPECT_FALSE(sync.record("team"));
    EXPECT_FALSE(SyncLedger::load(ledgerURL(), target).meetings.contains("team"));
}

// A front that answers an upload 200 with a page of its own and stores nothing: that object is not in
// the ledger, the meeting's badge says it failed, and the next pass sends it.
TEST_F(SyncEngineTests, AnUploadTheBucketDoesNotHoldIsNeverRecorded) {
    addMeeting("m", utc(2025, 3, 2, 9), {"remote", "local"});
    auto sync = engine();
    const auto target = bucket_->config(prefix_).target();
    const std::string notStored = "The server accepted the upload, but the bucket does not hold it.";
    // Every object the ledger names is in the bucket at the size and tag recorded.
    const auto ledgerHeld = [&] {
        // Checks every recorded object against the bucket while collecting the names, so each call
        // verifies the ledger and also returns what it contains.
        std::set<std::string> names;
        const auto saved = SyncLedger::load(ledgerURL(), target);
        for (const auto& [name, uploaded] : saved.meetings.at("m").objects) {
            EXPECT_TRUE(bucketHolds("m", name, uploaded)) << name;
            names.insert(name);
        }
        return names;
    };

    bucket_->script({{"portalPut", "/audio/remote.m4a"}});
    const auto report = sync.syncAll({});
    // Three objects went up and are in the ledger, but the meeting failed on its remote track, so
    // the count stays zero. The local track comes after it and was not tried.
    EXPECT_EQ(report.uploaded, 0);
    EXPECT_EQ(report.failed, (std::map<std::string, std::string>{{"m", notStored}}));
    EXPECT_EQ(ledgerHeld(), (std::set<std::string>{"transcript.json", "transcript.md", "session.json"}));
    EXPECT_EQ(sync.states({}).at("m"), MeetingSyncState::failed(notStored));
    EXPECT_EQ(sync.client().head(sync.client().key("meetings/m/audio/remote.m4a")), std::nullopt);
    // The retention pass finds nothing it may delete.
    EXPECT_EQ(sync.pruneRecordings(RecordingRetention::fromStoredDays(-1), utc(2025, 3, 2, 9), {}).removed, 0);
    EXPECT_TRUE(std::filesystem::exists(recordings() / "m/remote.wav"));

    bucket_->script({});
    // Just the two audio tracks: the three objects recorded before the failure are not sent again.
    EXPECT_EQ(sync.syncAll({}), (MeetingSyncEngine::Report{2, {}, 0, 0}));
    EXPECT_EQ(putTargets(), (std::vector<std::string>{"/miravo-test/" + prefix_ + "/meetings/m/audio/remote.m4a",
                                                      "/miravo-test/" + prefix_ + "/meetings/m/audio/local.m4a"}));
    EXPECT_EQ(ledgerHeld().size(), 5u);
    EXPECT_EQ(sync.states({}).at("m"), MeetingSyncState::synced());
}

// A pruned track fetched back through a front that lies: nothing but the copy the ledger recorded
// reaches the playback cache, so the player never opens a portal's page in its place.
TEST_F(SyncEngineTests, AFetchedTrackThatIsNotTheUploadedCopyNeverReachesThePlaybackCache) {
    const auto start = utc(2025, 3, 1, 9);
    addMeeting("m", start, {"local"});
    auto sync = engine();
    ASSERT_EQ(sync.syncAll({}).uploaded, 4);
    ASSERT_EQ(sync.pruneRecordings(RecordingRetention::fromStoredDays(-1), start, {}).removed, 1);
    // A copy, not a reference, so it serves as the state to compare with after each refused fetch,
    // and the reference into it on the next line stays valid.
    const auto ledger = sync.currentLedger();
    const auto& uploaded = ledger.meetings.at("m").objects.at("audio/local.m4a");
    const auto cache = folder_ / "Storage/Playback/m";
    const std::set<std::string> names{"audio/local.m4a"};
    const auto source = RecordingSource::resolve("local", recordings() / "m", cache, names);
    ASSERT_EQ(source.kind, RecordingSource::Kind::remote);

    // As long as the recorded object, so a check of the length alone can't tell the two apart. The
    // answers get closer to the truth one by one; the last has both length and tag right and can
    // only be told by the bytes received.
    const std::string sameLength(static_cast<std::size_t>(uploaded.size), 'x');
    const std::pair<std::string, nlohmann::json> lies[] = {
        {"a portal's page", nlohmann::json::object()},
        {"the right length, another tag", {{"body", sameLength}, {"etag", "not-the-tag"}}},
        {"the right length and tag, other bytes", {{"body", sameLength}, {"etag", uploaded.etag}}},
    };
    for (const auto& [name, answer] : lies) {
        bucket_->script({{"getAnswer", answer}});
        try {
            sync.fetchRecording("m", "local", source.url);
            ADD_FAILURE() << name << ": fetched";
        } catch (const ObjectStorageError& error) {
            EXPECT_EQ(error.message(), "The bucket sent something other than the copy that was uploaded.") << name;
        }
        // Still remote, so a later fetch can try again. If the wrong bytes had been kept, the
        // track would now resolve as cached and be played.
        EXPECT_EQ(RecordingSource::resolve("local", recordings() / "m", cache, names).kind, RecordingSource::Kind::remote)
            << name;
        // Also rules out a partial download left beside the target. The folder may not exist at
        // all, and is_empty throws for a missing path, so that is tested first.
        EXPECT_TRUE(!std::filesystem::exists(cache) || std::filesystem::is_empty(cache)) << name;
        // A bad answer on the way back says nothing about the stored copy, so neither the ledger
        // nor the badge may change; the head request below confirms that the object is intact.
        EXPECT_EQ(sync.currentLedger(), ledger) << name;
        EXPECT_EQ(sync.states({}).at("m"), MeetingSyncState::synced()) << name;
        bucket_->script({});
        EXPECT_TRUE(bucketHolds("m", "audio/local.m4a", uploaded)) << name;
    }
    bucket_->script({});
    sync.fetchRecording("m", "local", source.url);
    EXPECT_EQ(platform::readFileContents(source.url), "RIFFmlocal");
    EXPECT_EQ(RecordingSource::resolve("local", recordings() / "m", cache, names).kind, RecordingSource::Kind::cached);
}

// Another writer left keys with "." and ".." segments in a meeting's folder (S3 allows them). Deleting
// the meeting's copy deletes those keys where they are, and nothing outside the folder.
TEST_F(SyncEngineTests, DotSegmentKeysInAMeetingsFolderAreDeletedWhereTheyAre) {
    addMeeting("m-alpha", utc(2025, 3, 1, 9), {});
    auto sync = engine();
    ASSERT_EQ(sync.syncAll({}).uploaded, 3);
    const ObjectStorageClient& client = sync.client();
    // If a URL library resolved the dots, the first key would turn into meetings/victim.json,
    // which is another writer's object, and the second into the meeting's own transcript.
    const std::vector<std::string> strays{"meetings/m-alpha/../victim.json", "meetings/m-alpha/./transcript.json",
                                          "meetings/m-alpha/a/.."};
    for (const auto& name : strays) client.put(std::string_view("stray"), client.key(name), "application/json");
    client.put(std::string_view("someone else's"), client.key("meetings/victim.json"), "application/json");
    auto listed = client.list(client.key("meetings/"));
    // Makes sure that the strays were stored under their literal keys. Had the dots been folded
    // away on upload, the deletion below would have nothing to prove.
    for (const auto& name : strays) EXPECT_NE(std::find(listed.begin(), listed.end(), client.key(name)), listed.end()) << name;

    bucket_->script({});
    sync.deleteRemote("m-alpha");
    EXPECT_EQ(client.list(client.key("meetings/")), std::vector<std::string>{client.key("meetings/victim.json")});
    EXPECT_EQ(client.get(client.key("meetings/victim.json")), "someone else's");
    // Looks at the targets as the bucket received them. A delete whose dots had been resolved out
    // of the folder would lack the m-alpha part and fail here, whatever the listing says.
    for (const auto& request : bucket_->requests()) {
        if (request["method"] == "DELETE") {
            EXPECT_TRUE(request["target"].get<std::string>().starts_with("/miravo-test/" + prefix_ + "/meetings/m-alpha/"))
                << request["target"];
        }
    }
    EXPECT_FALSE(sync.record("m-alpha"));
    EXPECT_FALSE(SyncLedger::load(ledgerURL(), client.config().target()).meetings.contains("m-alpha"));
    // The local files are still there, so once the remote copy and its record are gone the meeting
    // counts as not yet backed up.
    EXPECT_EQ(sync.states({}).at("m-alpha"), MeetingSyncState::pending());
}

TEST_F(SyncEngineTests, PassesKilledOutrightLoseNothingAndTheNextSendsOnlyWhatIsMissing) {
    const std::vector<std::string> ids{"m0", "m1"};
    for (std::size_t n = 0; n < ids.size(); ++n)
        addMeeting(ids[n], utc(2025, 3, 1 + static_cast<unsigned>(n), 9), {"remote", "local"});
    const std::size_t objects = ids.size() * 5;
    // Loaded from disk on each call, because the passes run in another process and this one has no
    // engine whose memory could be asked.
    const auto ledger = [&] { return SyncLedger::load(ledgerURL(), bucket_->config(prefix_).target()); };
    const auto recorded = [&] {
        std::set<std::string> names;
        for (const auto& [id, record] : ledger().meetings)
            for (const auto& [name, uploaded] : record.objects) {
                EXPECT_TRUE(bucketHolds(id, name, uploaded)) << id << "/" << name;
                names.insert(MeetingSyncLayout::folder(id) + name);
            }
        return names;
    };

    // Uploads stall a moment on the server, so each kill lands while an object is on its way.
    const nlohmann::json stallPuts{{"stallSeconds", 0.1}, {"stallMethod", "PUT"}};
    bucket_->script(stallPuts);
    std::set<std::string> before;
    int kills = 0;
    for (;;) {
        // The kill comes once a third upload has been seen. A pass sends one object after another,
        // so the earlier ones should be finished and recorded by then, and the next pass has less
        // to do.
        const bool killed = killPassAfter("sync", "PUT", 3);
        std::vector<std::string> sent;
        // Cuts the target down to "meetings/<id>/<name>", the form recorded() returns, so the two
        // sets can be compared.
        for (const auto& target : putTargets()) sent.push_back(target.substr(target.find("/meetings/") + 1));
        // After reading the targets, since this clears the log, and before recorded(), whose head
        // requests should meet a plain bucket.
        bucket_->script({});
        // Nothing already recorded went up again; what went up before the kill is recorded.
        for (const auto& name : sent) EXPECT_FALSE(before.contains(name)) << name;
        const auto now = recorded();
        // Each pass must add at least one object, even a killed one. This is what makes the loop
        // end.
        EXPECT_GT(now.size(), before.size());
        for (const auto& id : ids)
            for (const char* track : {"remote", "local"})
                EXPECT_TRUE(std::filesystem::exists(recordings() / id / (std::string(track) + ".wav")));
        before = now;
        if (!killed) break;
        // With ten objects and at least one gained per pass, there can't be ten kills. The bound
        // stops the loop if passes no longer get anywhere.
        ASSERT_LT(++kills, static_cast<int>(objects));
        bucket_->script(stallPuts);
    }
    // At least two kills, so that resuming was really put to the test and the pass did not simply
    // run through.
    EXPECT_GT(kills, 1);
    EXPECT_EQ(before.size(), objects);

    // Retention killed part way: a WAV is gone only where the bucket holds its copy as recorded.
    const nlohmann::json stallHeads{{"stallSeconds", 0.1}, {"stallMethod", "HEAD"}};
    bucket_->script(stallHeads);
    kills = 0;
    std::size_t gone = 0;
    for (;;) {
        // Two head requests seen means that the first track's check has been answered and its WAV
        // may be gone, while the second is still under way.
        const bool killed = killPassAfter("prune", "HEAD", 2);
        bucket_->script({});
        const auto saved = ledger();
        std::size_t missing = 0;
        for (const auto& id : ids)
            for (const char* track : {"remote", "local"}) {
                if (std::filesystem::exists(recordings() / id / (std::string(track) + ".wav"))) continue;
                ++missing;
                const auto name = MeetingSyncLayout::audioName(track);
                // Asserted, not just expected, because the lookup on the next line throws when the
                // name is missing.
                ASSERT_TRUE(saved.meetings.at(id).objects.contains(name)) << id << "/" << name;
                EXPECT_TRUE(bucketHolds(id, name, saved.meetings.at(id).objects.at(name))) << id << "/" << name;
            }
        // A pruned WAV does not come back, so the number missing can grow or stay but never shrink
        // from one pass to the next.
        EXPECT_GE(missing, gone);
        gone = missing;
        if (!killed) break;
        // There are four WAVs in all. If each killed pass removes one, the kills come with one,
        // two and three gone, and the pass for the last sees too few head requests to be killed.
        ASSERT_LT(++kills, 4);
        bucket_->script(stallHeads);
    }
    EXPECT_GT(kills, 0);
    EXPECT_EQ(gone, 4u);
}

}  // namespace
