#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "LorvanApp/Controllers/Storage/MeetingStorage.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Sync/MeetingSyncLayout.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/testing/LocalBucket.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using LorvanApp::MeetingStorage;
using LorvanCore::MeetingSyncEngine;
using LorvanCore::MeetingSyncState;
using LorvanCore::RecordingRetention;

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The main thread of a test: posted work waits here until the test runs it.
class MainQueue {
public:
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    int drain() {
        int count = 0;
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) return count;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
            ++count;
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

LorvanCore::MeetingTranscript transcript(const std::string& id) {
    LorvanCore::MeetingTranscript t;
    t.id = id;
    return t;
}

// A scratch profile with meetings on disk, settings pointing at the local bucket, virtual time, and the
// coordinator's background work held until the test runs it.
class MeetingStorageTests : public LorvanCore::testing::LocalBucketTest {
protected:
    void SetUp() override {
        LocalBucketTest::SetUp();
        prefix_ = "storage-" + std::to_string(++cases_);
        settings_.setStorageEndpoint(bucket_->endpoint());
        settings_.setStorageRegion("eu01");
        settings_.setStorageBucket(LorvanCore::testing::LocalBucket::bucket());
        settings_.setStoragePrefix(prefix_);
        settings_.setStoragePathStyle(true);
        settings_.setStorageUploadsRecordings(true);
        settings_.setRecordingRetentionDays(0);
        settings_.setStorageEnabled(true);
    }

    MeetingStorage::Folders folders() const {
        return {folder_.path() / "Sync/ledger.json", folder_.path() / "Transcripts", folder_.path() / "Recordings",
                folder_.path() / "Storage"};
    }

    std::unique_ptr<MeetingStorage> make() {
        MeetingStorage::Services s;
        s.settings = &settings_;
        s.timers = &clock_.timers();
        s.clock = &clock_.absolute();
        s.post = [this](std::function<void()> job) { main_.post(std::move(job)); };
        s.spawn = [this](std::function<void(std::stop_token)> job) { jobs_.push_back(std::move(job)); };
        s.busyMeetings = [this] { return busy_; };
        s.transcriptsChanged = &transcriptsChanged_;
        s.makeClient = [this](const LorvanCore::ObjectStorageConfig& config)
            -> std::optional<LorvanCore::ObjectStorageClient> {
            ++clientsMade_;
            if (config.problem() || accessKey_.empty()) return std::nullopt;
            return LorvanCore::ObjectStorageClient(config, {accessKey_, LorvanCore::testing::LocalBucket::secret()},
                                                   platform::HttpClient::shared());
        };
        s.compress = [](const std::filesystem::path& from, const std::filesystem::path& to) {
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        };
        s.fileLog = [this](std::string_view line) { log_.emplace_back(line); };
        s.folders = folders();
        return std::make_unique<MeetingStorage>(std::move(s));
    }

    void addMeeting(const std::string& id, std::vector<std::string> tracks = {"remote", "local"}) {
        auto t = transcript(id);
        t.title = "Meeting " + id;
        t.startedAt = std::chrono::system_clock::time_point(1'690'000'000s);
        t.duration = 60;
        writeFile(folders().transcripts / (id + ".json"), nlohmann::json(t).dump());
        writeFile(folders().transcripts / (id + ".md"), "# Meeting " + id + "\n");
        writeFile(folders().recordings / id / "session.json", "{}");
        for (const auto& track : tracks) writeFile(folders().recordings / id / (track + ".wav"), "RIFF" + id + track);
    }

    // Runs the background work handed out so far (and whatever it hands out), then the main thread's.
    int runJobs() {
        int ran = 0;
        while (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.erase(jobs_.begin());
            job(std::stop_token{});
            ++ran;
        }
        main_.drain();
        return ran;
    }

    static inline int cases_ = 0;
    platform::testing::ScratchFolder folder_{"meeting-storage"};
    platform::UserDefaults defaults_{"app.miravo.tests", folder_.path() / "defaults"};
    LorvanCore::AppSettings settings_{defaults_, false};
    platform::VirtualClock clock_;
    MainQueue main_;
    std::vector<std::function<void(std::stop_token)>> jobs_;
    std::set<std::string> busy_;
    platform::Signal<> transcriptsChanged_;
    std::string accessKey_ = LorvanCore::testing::LocalBucket::accessKey();
    int clientsMade_ = 0;
    std::vector<std::string> log_;
    std::string prefix_;
};

TEST_F(MeetingStorageTests, PassesStartAtLaunchAfterTranscriptsSettleAndOnTheTimerOneAtATime) {
    auto storage = make();
    storage->start();
    EXPECT_EQ(jobs_.size(), 1u);  // the launch pass
    EXPECT_TRUE(storage->syncing());
    storage->syncNow();  // dropped while it runs, not queued
    transcriptsChanged_.emit();
    clock_.advance(20s);
    main_.drain();
    EXPECT_EQ(jobs_.size(), 1u);
    EXPECT_EQ(runJobs(), 1);
    EXPECT_FALSE(storage->syncing());

    // Two changes 5 s apart: one pass, 20 s after the second.
    transcriptsChanged_.emit();
    clock_.advance(5s);
    main_.drain();
    transcriptsChanged_.emit();
    clock_.advance(19s);
    main_.drain();
    EXPECT_TRUE(jobs_.empty());
    clock_.advance(1s);
    main_.drain();
    EXPECT_EQ(runJobs(), 1);
    clock_.advance(60s);
    main_.drain();
    EXPECT_TRUE(jobs_.empty());

    // The 15-minute timer, counted from launch.
    clock_.advance(MeetingStorage::interval - 85s);
    main_.drain();
    EXPECT_EQ(runJobs(), 1);

    // Gone: its timers and pending work do nothing.
    transcriptsChanged_.emit();
    storage.reset();
    clock_.advance(MeetingStorage::interval);
    EXPECT_EQ(main_.drain(), 0);
    EXPECT_TRUE(jobs_.empty());
}

TEST_F(MeetingStorageTests, APassPublishesStatesRecordsTimeAndSummaryTogetherAndLogsOneLine) {
    addMeeting("team");
    settings_.setRecordingRetentionDays(RecordingRetention::afterUploadValue);
    const auto freed = std::filesystem::file_size(folders().recordings / "team/remote.wav") +
                       std::filesystem::file_size(folders().recordings / "team/local.wav");
    auto storage = make();
    std::vector<std::string> seen;
    auto watch = storage->changed.connect([&] {
        seen.push_back(std::string(storage->syncing() ? "syncing" : "idle") + "|" + storage->summary().value_or("-") +
                       "|" + (storage->lastSync() ? "time" : "-") + "|" + std::to_string(storage->records().size()));
    });
    storage->syncNow();
    ASSERT_EQ(jobs_.size(), 1u);
    jobs_.front()(std::stop_token{});
    jobs_.clear();
    // Progress arrives as queued calls, before the pass's end.
    main_.drain();
    const std::string summary = "Your meeting is in the bucket. " +
                                platform::text::fileSizeText(static_cast<std::int64_t>(freed)) +
                                " of recordings moved off this computer.";
    EXPECT_EQ(seen, (std::vector<std::string>{"syncing|-|-|0", "syncing|-|-|0", "syncing|-|-|0", "idle|" + summary + "|time|1"}));
    EXPECT_EQ(storage->states(), (MeetingStorage::States{{"team", MeetingSyncState::synced()}}));
    EXPECT_EQ(storage->lastSync(), clock_.absolute().now());
    EXPECT_EQ(storage->uploaded(transcript("team")),
              (std::set<std::string>{"audio/local.m4a", "audio/remote.m4a", "session.json", "transcript.json",
                                     "transcript.md"}));
    EXPECT_EQ(log_, (std::vector<std::string>{"sync: 5 uploaded, 0 failed, 2 recording(s) removed locally"}));
    EXPECT_FALSE(std::filesystem::exists(folders().recordings / "team/local.wav"));

    // A pass with nothing to do changes nothing but the time, and writes no line.
    clock_.advance(60s);
    storage->syncNow();
    runJobs();
    EXPECT_EQ(storage->summary(), "Your meeting is in the bucket.");
    EXPECT_EQ(storage->lastSync(), clock_.absolute().now());
    EXPECT_EQ(log_.size(), 1u);
}

TEST_F(MeetingStorageTests, BusyMeetingsAreLeftAloneAndShownPendingAndFailuresSummarised) {
    addMeeting("recording", {"local"});
    addMeeting("done", {});
    addMeeting("broken", {});
    busy_ = {"recording"};
    settings_.setRecordingRetentionDays(RecordingRetention::afterUploadValue);
    // The second object of the pass answers 500: its meeting fails (its first object is not counted as
    // a meeting brought up), the pass goes on with the next.
    bucket_->script({{"failRequest", 2}});
    auto storage = make();
    storage->syncNow();
    runJobs();
    EXPECT_EQ(storage->states().at("recording"), MeetingSyncState::pending());
    EXPECT_TRUE(std::filesystem::exists(folders().recordings / "recording/local.wav"));
    for (const auto& request : bucket_->requests())
        EXPECT_EQ(request["target"].get<std::string>().find("/recording/"), std::string::npos) << request["target"];
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "sync: 3 uploaded, 1 failed, 0 recording(s) removed locally");
    // Only the failed meeting's message, no size.
    int failed = 0;
    for (const auto& [id, state] : storage->states())
        if (state.kind == MeetingSyncState::Kind::failed) {
            ++failed;
            EXPECT_EQ(storage->summary(), state.message);
        }
    EXPECT_EQ(failed, 1);
}

TEST_F(MeetingStorageTests, DescribeAndRetentionFollowTheirTables) {
    using Report = MeetingSyncEngine::Report;
    const auto synced = MeetingSyncState::synced();
    const auto pending = MeetingSyncState::pending();
    struct Case {
        Report pass, pruned;
        MeetingStorage::States states;
        std::string text;
    };
    const Case cases[] = {
        {{}, {}, {}, "All 0 meetings are in the bucket."},
        {{}, {}, {{"a", synced}}, "Your meeting is in the bucket."},
        {{}, {}, {{"a", synced}, {"b", synced}}, "All 2 meetings are in the bucket."},
        {{}, {}, {{"a", synced}, {"b", pending}, {"c", synced}}, "2 of 3 meetings are in the bucket."},
        {{}, {0, {}, 2, 12'300'000}, {{"a", synced}, {"b", synced}},
         "All 2 meetings are in the bucket. 12.3 MB of recordings moved off this computer."},
        {{}, {0, {}, 0, 5000}, {{"a", synced}}, "Your meeting is in the bucket."},
        {{3, {{"b", "The secret key does not match the access key."}}, 0, 0}, {0, {}, 1, 1000}, {{"a", synced}},
         "The secret key does not match the access key."},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingStorage::describe(c.pass, c.pruned, c.states), c.text) << c.text;

    struct RetentionCase {
        bool uploads;
        std::int64_t days;
        RecordingRetention rule;
    };
    const RetentionCase rules[] = {
        {false, -1, {RecordingRetention::Kind::always, 0}}, {false, 30, {RecordingRetention::Kind::always, 0}},
        {true, -1, {RecordingRetention::Kind::afterUpload, 0}}, {true, 0, {RecordingRetention::Kind::always, 0}},
        {true, -5, {RecordingRetention::Kind::always, 0}},      {true, 30, {RecordingRetention::Kind::days, 30}},
    };
    for (const auto& r : rules)
        EXPECT_EQ(MeetingStorage::retention(r.uploads, r.days), r.rule) << r.uploads << " " << r.days;
}

TEST_F(MeetingStorageTests, TheEngineIsKeptUntilWhereItWritesOrWhoseKeysChange) {
    auto storage = make();
    const auto first = storage->currentEngine();
    ASSERT_TRUE(first);
    EXPECT_EQ(storage->currentEngine(), first);
    // The uploads flag is handed to the engine at each pass, not part of its identity.
    settings_.setStorageUploadsRecordings(false);
    EXPECT_EQ(storage->currentEngine(), first);
    storage->syncNow();
    runJobs();
    EXPECT_FALSE(first->uploadsRecordings());

    auto previous = storage->currentEngine();
    settings_.setStorageRegion("eu02");
    EXPECT_NE(storage->currentEngine(), previous);
    previous = storage->currentEngine();
    settings_.setStoragePathStyle(false);
    EXPECT_NE(storage->currentEngine(), previous);
    settings_.setStoragePathStyle(true);
    previous = storage->currentEngine();
    accessKey_ = "OTHERKEY";
    EXPECT_NE(storage->currentEngine(), previous);
    // A configuration with a problem, or no keys, has none, and no pass starts.
    settings_.setStorageBucket("No");
    EXPECT_EQ(storage->currentEngine(), nullptr);
    settings_.setStorageBucket(LorvanCore::testing::LocalBucket::bucket());
    accessKey_.clear();
    EXPECT_EQ(storage->currentEngine(), nullptr);
    storage->syncNow();
    EXPECT_TRUE(jobs_.empty());
    EXPECT_FALSE(storage->syncing());
}

TEST_F(MeetingStorageTests, StorageOffStartsNothingAndHidesStatesWhileUploadsStillAnswer) {
    addMeeting("team", {});
    auto storage = make();
    storage->syncNow();
    runJobs();
    const auto summary = storage->summary();
    const auto lastSync = storage->lastSync();
    settings_.setStorageEnabled(false);
    storage->configurationChanged();
    runJobs();
    int changes = 0;
    auto watch = storage->changed.connect([&] { ++changes; });
    storage->syncNow();
    EXPECT_TRUE(jobs_.empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(storage->summary(), summary);
    EXPECT_EQ(storage->lastSync(), lastSync);
    EXPECT_EQ(storage->state(transcript("team")), std::nullopt);
    EXPECT_EQ(storage->uploaded(transcript("team")).size(), 3u);

    // Another target: its own (empty) records, read from the same ledger file.
    settings_.setStoragePrefix(prefix_ + "-elsewhere");
    storage->configurationChanged();
    runJobs();
    EXPECT_TRUE(storage->uploaded(transcript("team")).empty());
}

TEST_F(MeetingStorageTests, DeletingTheBucketCopyDropsTheRecordStateAndPlaybackCopiesOnlyWhenItWorked) {
    addMeeting("team", {"local"});
    auto storage = make();
    storage->syncNow();
    runJobs();
    const auto playback = folders().playback() / "team";
    writeFile(playback / "local.m4a", "fetched");

    std::vector<std::optional<LorvanCore::ObjectStorageError>> outcomes;
    auto done = [&](std::optional<LorvanCore::ObjectStorageError> error) { outcomes.push_back(std::move(error)); };
    bucket_->script({{"failDeleteOf", prefix_ + "/meetings/team/session.json"}});
    storage->deleteRemote(transcript("team"), done);
    EXPECT_TRUE(outcomes.empty());  // answered on the main thread
    runJobs();
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0]);
    EXPECT_EQ(outcomes[0]->status(), 500);
    EXPECT_TRUE(storage->records().contains("team"));
    EXPECT_TRUE(storage->states().contains("team"));
    EXPECT_TRUE(std::filesystem::exists(playback / "local.m4a"));

    bucket_->script({});
    storage->deleteRemote(transcript("team"), done);
    runJobs();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1], std::nullopt);
    EXPECT_FALSE(storage->records().contains("team"));
    EXPECT_FALSE(storage->states().contains("team"));
    EXPECT_FALSE(std::filesystem::exists(playback));

    // Without a usable configuration nothing is sent.
    settings_.setStorageEndpoint("");
    bucket_->script({});
    storage->deleteRemote(transcript("team"), done);
    ASSERT_EQ(outcomes.size(), 3u);
    ASSERT_TRUE(outcomes[2]);
    EXPECT_EQ(outcomes[2]->message(), "The storage bucket is not set up on this computer.");
    EXPECT_TRUE(jobs_.empty());
    EXPECT_TRUE(bucket_->requests().empty());
}

TEST_F(MeetingStorageTests, TheConnectionTestAnswersOnTheMainThread) {
    auto storage = make();
    std::vector<LorvanCore::ConnectionTest::Result> results;
    storage->testConnection(settings_.objectStorage(), [&](auto result) { results.push_back(std::move(result)); });
    EXPECT_TRUE(results.empty());
    runJobs();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<std::string>(results[0]));
    EXPECT_EQ(std::get<std::string>(results[0]),
              "Connected. Miravo can read and write " + LorvanCore::testing::LocalBucket::bucket() + "/" + prefix_ + "/.");

    accessKey_ = "UNKNOWN";
    storage->testConnection(settings_.objectStorage(), [&](auto result) { results.push_back(std::move(result)); });
    runJobs();
    ASSERT_TRUE(std::holds_alternative<LorvanCore::ObjectStorageError>(results[1]));
    EXPECT_EQ(results[1], LorvanCore::ConnectionTest::run(settings_.objectStorage(), [](const auto& config) {
                  return LorvanCore::ObjectStorageClient(config, {"UNKNOWN", LorvanCore::testing::LocalBucket::secret()},
                                                         platform::HttpClient::shared());
              }));
}

TEST_F(MeetingStorageTests, ThePlaybackCacheLosesEntriesOlderThanTwoWeeksAndThoseWithoutADate) {
    const auto playback = folders().playback();
    MeetingStorage::trimPlaybackCache(playback, 14, std::chrono::system_clock::now());  // missing: no error
    const auto now = std::chrono::system_clock::now();
    auto age = [&](const std::filesystem::path& path, std::chrono::hours hours) {
        std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(now - hours));
    };
    writeFile(playback / "recent/local.m4a", "a");
    age(playback / "recent", 13 * 24h);
    writeFile(playback / "old/local.m4a", "b");
    age(playback / "old", 15 * 24h);
    writeFile(playback / ".hidden-old", "c");
    age(playback / ".hidden-old", 20 * 24h);
    std::filesystem::create_directory_symlink(folder_.path() / "nowhere", playback / "dangling");
    MeetingStorage::trimPlaybackCache(playback, 14, now);
    EXPECT_TRUE(std::filesystem::exists(playback / "recent/local.m4a"));
    EXPECT_FALSE(std::filesystem::exists(playback / "old"));
    EXPECT_FALSE(std::filesystem::exists(playback / ".hidden-old"));
    EXPECT_FALSE(std::filesystem::is_symlink(playback / "dangling"));
}

TEST_F(MeetingStorageTests, APassStillRunningWhenTheCoordinatorGoesIsStoppedAndReportsNothing) {
    addMeeting("first", {});
    addMeeting("second", {});
    std::stop_source stop;
    auto storage = make();
    storage->syncNow();
    ASSERT_EQ(jobs_.size(), 1u);
    auto job = std::move(jobs_.front());
    jobs_.clear();
    storage.reset();
    stop.request_stop();
    job(stop.get_token());
    EXPECT_EQ(main_.drain(), 1);  // the end of the pass, dropped
    EXPECT_TRUE(log_.empty());
    // Stopped before anything went up, and no meeting carries an error for it.
    EXPECT_TRUE(bucket_->requests().empty());
    const auto ledger = LorvanCore::SyncLedger::load(folders().ledger, settings_.objectStorage().target());
    for (const auto& [id, record] : ledger.meetings) EXPECT_EQ(record.lastError, std::nullopt) << id;
}

}  // namespace
