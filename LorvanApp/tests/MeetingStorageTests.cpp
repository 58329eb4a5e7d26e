#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "LorvanApp/Controllers/Storage/MeetingStorage.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Sync/MeetingSyncLayout.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/testing/LocalBucket.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/DiarizerVoices.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/SerialQueue.h"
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

    std::unique_ptr<MeetingStorage> make() { return std::make_unique<MeetingStorage>(services()); }

    MeetingStorage::Services services() {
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
            if (config.problem() || accessKey_.empty()) return std::nullopt;
            return LorvanCore::ObjectStorageClient(config, {accessKey_, LorvanCore::testing::LocalBucket::secret()},
                                                   platform::HttpClient::shared());
        };
        s.compress = [](const std::filesystem::path& from, const std::filesystem::path& to, std::stop_token) {
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        };
        s.fileLog = [this](std::string_view line) { log_.emplace_back(line); };
        s.folders = folders();
        return s;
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

    // A meeting whose one track is a real recording: `seconds` of espeak-ng voices taking turns, written
    // as the recorder writes it; its compression takes seconds. Returns the track's frames.
    std::size_t addSpokenMeeting(const std::string& id, double seconds) {
        addMeeting(id, {});
        const auto speech = LorvanAudio::testing::voiceMeeting(3, seconds).samples;
        LorvanAudio::AudioFileWriter writer(folders().recordings / id / "local.wav", 16000);
        writer.append(speech);
        writer.close();
        return speech.size();
    }
    // The frames the bucket's copy of a track decodes to.
    std::size_t framesInTheBucket(MeetingStorage& storage, const std::string& id, const std::string& track) const {
        const auto fetched = folder_.path() / "fetched" / (id + "-" + track + ".m4a");
        std::filesystem::create_directories(fetched.parent_path());
        storage.currentEngine()->fetchRecording(id, track, fetched);
        return LorvanAudio::AudioFileReader::samples(fetched, 16000, 0, std::nullopt).size();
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

// Asks `stop` to stop shortly after `file` appears, from a thread of its own, with a second name for
// the file at `kept` that holds what was written once the file is removed.
std::jthread stopOnceWritten(std::filesystem::path file, std::filesystem::path kept, std::stop_source stop) {
    return std::jthread([file = std::move(file), kept = std::move(kept), stop](std::stop_token quit) mutable {
        while (!quit.stop_requested() && !std::filesystem::exists(file))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::error_code ignored;
        std::filesystem::create_hard_link(file, kept, ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
}

// Whether a compressed copy is whole: one cut short lacks the index written at its end.
bool decodesWhole(const std::filesystem::path& file) {
    try {
        LorvanAudio::AudioFileReader::samples(file, 16000, 0, std::nullopt);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST_F(MeetingStorageTests, APassStoppedDuringACompressionFailsNothingAndTheNextPassCompressesTheTrackAgain) {
    if (!LorvanAudio::testing::diarizerVoicesAvailable()) GTEST_SKIP() << "needs espeak-ng (scripts/bootstrap)";
    const auto frames = addSpokenMeeting("team", 5 * 60);
    auto s = services();
    s.compress = {};  // the application's
    auto storage = std::make_unique<MeetingStorage>(std::move(s));
    storage->syncNow();
    ASSERT_EQ(jobs_.size(), 1u);
    auto pass = std::move(jobs_.front());
    jobs_.clear();
    const auto copy = folders().work() / "team/local.m4a";
    const auto written = folder_.path() / "written.m4a";
    std::stop_source stop;
    {
        const auto stopper = stopOnceWritten(copy, written, stop);
        pass(stop.get_token());
    }
    main_.drain();
    ASSERT_TRUE(stop.stop_requested());
    // The compression itself ended part-way.
    ASSERT_TRUE(std::filesystem::exists(written));
    EXPECT_FALSE(decodesWhole(written));

    // What went up before it stays; the track is neither uploaded nor failed, and no part of its copy is left.
    EXPECT_FALSE(storage->syncing());
    EXPECT_EQ(storage->states(), (MeetingStorage::States{{"team", MeetingSyncState::pending()}}));
    EXPECT_EQ(storage->summary(), "0 of 1 meetings are in the bucket.");
    EXPECT_EQ(storage->uploaded(transcript("team")),
              (std::set<std::string>{"session.json", "transcript.json", "transcript.md"}));
    EXPECT_TRUE(log_.empty());  // a meeting cut short is not counted as uploaded
    EXPECT_TRUE(std::filesystem::is_empty(folders().work() / "team"));
    for (const auto& request : bucket_->requests())
        EXPECT_EQ(request["target"].get<std::string>().find("/audio/"), std::string::npos) << request["target"];
    const auto ledger = LorvanCore::SyncLedger::load(folders().ledger, settings_.objectStorage().target());
    EXPECT_EQ(ledger.meetings.at("team").lastError, std::nullopt);
    EXPECT_EQ(ledger.meetings.at("team").objects.size(), 3u);

    // The next pass compresses the whole track from its start.
    storage->syncNow();
    runJobs();
    EXPECT_EQ(storage->summary(), "Your meeting is in the bucket.");
    EXPECT_TRUE(storage->uploaded(transcript("team")).contains("audio/local.m4a"));
    EXPECT_NEAR(static_cast<double>(framesInTheBucket(*storage, "team", "local")), static_cast<double>(frames), 4096);
    EXPECT_TRUE(std::filesystem::is_empty(folders().work() / "team"));
}

}  // namespace

namespace {

// Holds every caller of `pass` until `open`, counting who arrived and how many are inside at once.
class CompressGate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        ++inside_;
        mostInside_ = std::max(mostInside_, inside_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --inside_;
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Bounded: a pass that never arrives fails the case instead of hanging it.
    bool waitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return arrived_ >= count; });
    }
    int mostInside() {
        std::lock_guard lock(mutex_);
        return mostInside_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int arrived_ = 0;
    int inside_ = 0;
    int mostInside_ = 0;
};

// The coordinator as the application runs it: its own worker threads, the system's timers and clock,
// and a main thread of its own through which every call, every posted job and its destruction go.
class MeetingStorageThreadTests : public MeetingStorageTests {
protected:
    void TearDown() override {
        gate_.open();
        destroy();
        MeetingStorageTests::TearDown();
    }

    // Gated: a copy that waits at the gate. Application: the application's own, AAC on the shared pool.
    enum class Compression { gated, application };
    void create(Compression compression = Compression::gated) {
        auto s = services();
        s.spawn = {};
        s.timers = &platform::TimerService::system();
        s.clock = &platform::AbsoluteClock::system();
        s.post = [this](std::function<void()> job) { ui_.async(std::move(job)); };
        // A silent bucket holds a request for as long as the case may run: only a cancellation ends it.
        s.makeClient = [](const LorvanCore::ObjectStorageConfig& config) -> std::optional<LorvanCore::ObjectStorageClient> {
            if (config.problem()) return std::nullopt;
            return LorvanCore::ObjectStorageClient(config, bucket_->credentials(), platform::HttpClient::shared(), {},
                                                   {std::chrono::hours(1), std::chrono::hours(1)});
        };
        s.compress = [this](const std::filesystem::path& from, const std::filesystem::path& to, std::stop_token) {
            gate_.pass();
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        };
        if (compression == Compression::application) s.compress = {};
        s.fileLog = [this](std::string_view line) {
            EXPECT_TRUE(ui_.isCurrent());
            log_.emplace_back(line);
        };
        ui_.sync([&] {
            syncing_ = false;
            storage_ = std::make_unique<MeetingStorage>(std::move(s));
            watch_ = storage_->changed.connect([this] {
                EXPECT_TRUE(ui_.isCurrent()) << "a change announced off the main thread";
                ++changes_;
                if (storage_->syncing() != syncing_) ++transitions_;
                syncing_ = storage_->syncing();
            });
        });
    }
    // On the main thread, as the application lets it go; returns once it is gone.
    void destroy() {
        ui_.sync([&] {
            watch_ = {};
            storage_.reset();
        });
    }
    template <class F>
    auto onMain(F&& f) {
        return ui_.sync(std::forward<F>(f));
    }
    // Polls `test` on the main thread; bounded so a lost pass fails the case instead of hanging it.
    bool eventually(const std::function<bool()>& test) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            if (onMain(test)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Asks for a pass on the main thread and waits until one has ended after it.
    ::testing::AssertionResult passToTheEnd() {
        const int before = onMain([&] { return transitions_; });
        onMain([&] { storage_->syncNow(); });
        if (eventually([&] { return transitions_ >= before + 2 && !storage_->syncing(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the pass did not end";
    }

    LorvanCore::ObjectStorageClient checker() const {
        return {bucket_->config(prefix_), bucket_->credentials(), platform::HttpClient::shared()};
    }
    std::optional<LorvanCore::RemoteObject> inBucket(const std::string& id, const std::string& name) const {
        const auto client = checker();
        return client.head(client.key(LorvanCore::MeetingSyncLayout::folder(id) + name));
    }
    // The ledger file as it is on disk: whole, for this target, and every object it names in the bucket
    // as it was uploaded.
    LorvanCore::SyncLedger expectLedgerMatchesTheBucket() const {
        const auto bytes = platform::readFileContents(folders().ledger);
        if (!bytes) return {};
        const auto ledger = LorvanCore::SyncLedger::parse(*bytes);
        EXPECT_TRUE(ledger) << *bytes;
        if (!ledger) return {};
        EXPECT_EQ(ledger->target, bucket_->config(prefix_).target());
        for (const auto& [id, record] : ledger->meetings)
            for (const auto& [name, uploaded] : record.objects)
                EXPECT_TRUE(LorvanCore::MeetingSyncPlan::confirms(inBucket(id, name), uploaded)) << id << "/" << name;
        return *ledger;
    }
    // The object names of the PUTs the bucket saw since the last reset, in order.
    std::vector<std::string> puts() const {
        std::vector<std::string> names;
        for (const auto& request : bucket_->requests())
            if (request["method"] == "PUT") names.push_back(request["target"].get<std::string>());
        return names;
    }
    // A meeting saved while passes run: its recordings' folder and transcript files each appear whole,
    // the transcript last, as the meeting controller saves them.
    void saveMeeting(const std::string& id, std::chrono::seconds startedAt = 1'690'000'000s) {
        const auto staging = folder_.path() / "staging" / id;
        auto t = transcript(id);
        t.title = "Meeting " + id;
        t.startedAt = std::chrono::system_clock::time_point(startedAt);
        writeFile(staging / "recording/session.json", "{}");
        writeFile(staging / "recording/local.wav", "RIFF" + id);
        writeFile(staging / "transcript.md", "# Meeting " + id + "\n");
        writeFile(staging / "transcript.json", nlohmann::json(t).dump());
        std::filesystem::create_directories(folders().recordings);
        std::filesystem::rename(staging / "recording", folders().recordings / id);
        std::filesystem::rename(staging / "transcript.md", folders().transcripts / (id + ".md"));
        std::filesystem::rename(staging / "transcript.json", folders().transcripts / (id + ".json"));
    }

    CompressGate gate_;
    // Declared after the fixture's folders and settings, so it goes first, with everything posted to it.
    platform::SerialQueue ui_{"storage.main"};
    std::unique_ptr<MeetingStorage> storage_;
    platform::Signal<>::Connection watch_;
    // Main thread only.
    bool syncing_ = false;
    int transitions_ = 0;
    int changes_ = 0;
};

TEST_F(MeetingStorageThreadTests, PassesAskedForFromManyThreadsRunOneAtATimeAndEveryOneEnds) {
    addMeeting("first");
    addMeeting("second", {"local"});
    create();
    constexpr int askers = 4;
    constexpr int asks = 40;
    std::vector<std::jthread> threads;
    // As the timers and the settings pane do: each request is posted to the main thread.
    for (int n = 0; n < askers; ++n)
        threads.emplace_back([this, n] {
            for (int ask = 0; ask < asks; ++ask) {
                ui_.async([this] { storage_->syncNow(); });
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (n + 1)));
            }
        });
    // Meetings saved while the passes run.
    threads.emplace_back([this] {
        for (int n = 0; n < 5; ++n) {
            saveMeeting("saved-" + std::to_string(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    threads.clear();
    ASSERT_TRUE(eventually([&] { return !storage_->syncing(); }));
    // The requests dropped while a pass ran leave the last meetings to the next trigger.
    ASSERT_TRUE(passToTheEnd());

    EXPECT_EQ(gate_.mostInside(), 1);
    // Passes that overlapped would have planned from the same ledger and sent some objects twice.
    auto sent = puts();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(std::adjacent_find(sent.begin(), sent.end()), sent.end());
    EXPECT_EQ(sent.size(), 5u + 4u + 5u * 4u);
    onMain([&] {
        EXPECT_EQ(transitions_ % 2, 0);
        EXPECT_GE(transitions_, 2);
        EXPECT_EQ(storage_->summary(), "All 7 meetings are in the bucket.");
        EXPECT_EQ(storage_->states().size(), 7u);
    });
    // What the views show is what the file says (the file keeps whole seconds).
    auto tags = [](const MeetingStorage::Records& records) {
        std::map<std::string, std::string> out;
        for (const auto& [id, record] : records)
            for (const auto& [name, object] : record.objects) out[id + "/" + name] = object.source + " " + object.etag;
        return out;
    };
    const auto ledger = expectLedgerMatchesTheBucket();
    EXPECT_EQ(tags(ledger.meetings), tags(onMain([&] { return storage_->records(); })));
    EXPECT_EQ(ledger.meetings.size(), 7u);
}

TEST_F(MeetingStorageThreadTests, AnUploadCutOffByTheCoordinatorGoingIsFinishedByTheNextPass) {
    addMeeting("team");
    gate_.close();
    create();
    onMain([&] { storage_->syncNow(); });
    // The files are up, the first recording waits to be compressed.
    ASSERT_TRUE(gate_.waitForArrivals(1));
    // The bucket holds every upload long past the case's own limit: only a cancelled request ends.
    bucket_->script({{"stallSeconds", 900}, {"stallMethod", "PUT"}});
    gate_.open();
    ASSERT_TRUE(eventually([&] { return puts().size() == 1; }));
    const auto cutOff = puts().front();
    destroy();

    EXPECT_NE(cutOff.find("/audio/"), std::string::npos) << cutOff;
    const auto name = cutOff.substr(cutOff.find("/audio/") + 1);
    EXPECT_EQ(inBucket("team", name), std::nullopt);
    auto ledger = expectLedgerMatchesTheBucket();
    ASSERT_TRUE(ledger.meetings.contains("team"));
    const auto& record = ledger.meetings.at("team");
    // A stopped pass is no failure, and what went up before it stays recorded.
    EXPECT_EQ(record.lastError, std::nullopt);
    EXPECT_EQ(record.objects.size(), 3u);
    EXPECT_FALSE(record.objects.contains(name));
    // No compressed copy is left behind.
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(folders().work() / "team", ignored) ||
                !std::filesystem::exists(folders().work() / "team"));
    EXPECT_TRUE(log_.empty());

    bucket_->script({});
    create();
    ASSERT_TRUE(passToTheEnd());
    EXPECT_EQ(puts(), (std::vector<std::string>{"/" + LorvanCore::testing::LocalBucket::bucket() + "/" + prefix_ +
                                                    "/meetings/team/audio/remote.m4a",
                                                "/" + LorvanCore::testing::LocalBucket::bucket() + "/" + prefix_ +
                                                    "/meetings/team/audio/local.m4a"}));
    EXPECT_EQ(onMain([&] { return storage_->summary(); }), "Your meeting is in the bucket.");
    ledger = expectLedgerMatchesTheBucket();
    EXPECT_EQ(ledger.meetings.at("team").objects.size(), 5u);
}

TEST_F(MeetingStorageThreadTests, TheCoordinatorGoingAtAnyMomentOfItsWorkNeitherCrashesNorHangsNorAnswers) {
    addMeeting("first");
    addMeeting("second", {"local"});
    enum class Moment { atOnce, compressing, waitingForTheBucket, besideOtherWork, testingTheConnection };
    for (const auto moment : {Moment::atOnce, Moment::compressing, Moment::waitingForTheBucket, Moment::besideOtherWork,
                              Moment::testingTheConnection}) {
        SCOPED_TRACE(static_cast<int>(moment));
        const bool silent = moment == Moment::waitingForTheBucket || moment == Moment::testingTheConnection;
        bucket_->script(silent ? nlohmann::json{{"stallSeconds", 900}} : nlohmann::json{});
        if (moment == Moment::compressing) gate_.close();
        create();
        bool gone = false;
        int answers = 0;
        onMain([&] {
            if (moment == Moment::testingTheConnection) {
                storage_->testConnection(settings_.objectStorage(), [&](auto) { ++answers; });
                return;
            }
            storage_->start();
            if (moment != Moment::besideOtherWork) return;
            storage_->refreshStates();
            storage_->testConnection(settings_.objectStorage(), [&](auto) {
                EXPECT_FALSE(gone);
                ++answers;
            });
            storage_->deleteRemote(transcript("second"), [&](auto) {
                EXPECT_FALSE(gone);
                ++answers;
            });
        });
        if (moment == Moment::compressing) {
            ASSERT_TRUE(gate_.waitForArrivals(1));
        }
        if (silent) {
            ASSERT_TRUE(eventually([&] { return !bucket_->requests().empty(); }));
        }
        // The gate opens only once the coordinator has asked its passes to stop.
        std::jthread opener;
        if (moment == Moment::compressing)
            opener = std::jthread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                gate_.open();
            });
        onMain([&] {
            storage_.reset();
            gone = true;
        });
        // Whatever the stopped work posted afterwards has run by now, and reached nobody.
        onMain([] {});
        EXPECT_LE(answers, moment == Moment::besideOtherWork ? 2 : 0);
        bucket_->script({});
        expectLedgerMatchesTheBucket();
    }
    bucket_->script({});
    create();
    ASSERT_TRUE(passToTheEnd());
    EXPECT_EQ(onMain([&] { return storage_->summary(); }), "All 2 meetings are in the bucket.");
    EXPECT_EQ(expectLedgerMatchesTheBucket().meetings.size(), 2u);
}

TEST_F(MeetingStorageThreadTests, AMeetingDeletedWhileAPassRunsAnswersAtOnceAndIsNotBroughtBack) {
    addMeeting("team");
    create();
    ASSERT_TRUE(passToTheEnd());
    // Newer, so the pass reaches it first and waits in its compression with "team" still ahead.
    saveMeeting("next", 1'700'000'000s);
    gate_.close();
    onMain([&] { storage_->syncNow(); });
    ASSERT_TRUE(gate_.waitForArrivals(1));

    // The library deletes the meeting here, then its bucket copy; the states and a connection test
    // answer meanwhile.
    std::filesystem::remove(folders().transcripts / "team.json");
    std::filesystem::remove(folders().transcripts / "team.md");
    std::filesystem::remove_all(folders().recordings / "team");
    std::vector<std::string> answers;
    onMain([&] {
        storage_->refreshStates();
        storage_->testConnection(settings_.objectStorage(), [&](const auto& result) {
            EXPECT_TRUE(ui_.isCurrent());
            EXPECT_TRUE(std::holds_alternative<std::string>(result));
            answers.push_back("tested");
        });
        storage_->deleteRemote(transcript("team"), [&](const auto& error) {
            EXPECT_TRUE(ui_.isCurrent());
            EXPECT_EQ(error, std::nullopt);
            answers.push_back("deleted");
        });
    });
    ASSERT_TRUE(eventually([&] { return answers.size() == 2; }));
    onMain([&] {
        EXPECT_TRUE(storage_->syncing());
        EXPECT_FALSE(storage_->records().contains("team"));
        EXPECT_FALSE(storage_->states().contains("team"));
    });
    gate_.open();
    ASSERT_TRUE(eventually([&] { return !storage_->syncing(); }));
    onMain([&] {
        EXPECT_EQ(storage_->summary(), "Your meeting is in the bucket.");
        EXPECT_FALSE(storage_->records().contains("team"));
    });
    EXPECT_TRUE(checker().list(checker().key(LorvanCore::MeetingSyncLayout::folder("team"))).empty());
    const auto ledger = expectLedgerMatchesTheBucket();
    EXPECT_FALSE(ledger.meetings.contains("team"));
    EXPECT_EQ(ledger.meetings.at("next").objects.size(), 4u);
}

TEST_F(MeetingStorageThreadTests, AMeetingDeletedWithItsBucketCopyWhileItsOwnUploadIsInFlightStaysDeleted) {
    addMeeting("older");
    create();
    // The bucket holds the upload with its body received and not yet stored, as a slow bucket does,
    // while the library deletes the meeting and then its bucket copy: a file of the transcript, and a
    // recording after the transcript's files went up.
    int round = 0;
    for (const std::string held : {"transcript.json", "audio/remote.m4a"}) {
        SCOPED_TRACE(held);
        const std::string id = "team-" + std::to_string(++round);
        const auto heldTarget = "/meetings/" + id + "/" + held;
        addMeeting(id);
        bucket_->script({{"holdPut", heldTarget}});
        onMain([&] { storage_->syncNow(); });
        ASSERT_TRUE(eventually([&] {
            const auto sent = puts();
            return std::any_of(sent.begin(), sent.end(), [&](const std::string& put) {
                return put.ends_with(heldTarget);
            });
        }));

        // As the library deletes a meeting: its transcript files; its recordings' folder stays.
        std::filesystem::remove(folders().transcripts / (id + ".json"));
        std::filesystem::remove(folders().transcripts / (id + ".md"));
        std::vector<std::optional<LorvanCore::ObjectStorageError>> answers;
        onMain([&] {
            storage_->deleteRemote(transcript(id), [&](auto error) { answers.push_back(std::move(error)); });
        });
        ASSERT_TRUE(eventually([&] { return answers.size() == 1; }));
        EXPECT_EQ(answers[0], std::nullopt);
        bucket_->script({}, false);
        ASSERT_TRUE(eventually([&] { return !storage_->syncing(); }));

        // Nothing of the meeting goes up after the deletion, nothing of it comes back, and its cut-off
        // upload is no failure to show.
        std::vector<std::string> sentOfIt;
        for (auto& put : puts())
            if (put.find("/meetings/" + id + "/") != std::string::npos) sentOfIt.push_back(std::move(put));
        ASSERT_FALSE(sentOfIt.empty());
        EXPECT_TRUE(sentOfIt.back().ends_with(heldTarget)) << sentOfIt.back();
        onMain([&] {
            EXPECT_FALSE(storage_->records().contains(id));
            EXPECT_FALSE(storage_->states().contains(id));
            EXPECT_EQ(storage_->summary(), "Your meeting is in the bucket.");
        });
        EXPECT_TRUE(checker().list(checker().key(LorvanCore::MeetingSyncLayout::folder(id))).empty());
        const auto ledger = expectLedgerMatchesTheBucket();
        EXPECT_FALSE(ledger.meetings.contains(id));
        EXPECT_EQ(ledger.meetings.at("older").objects.size(), 5u);
        for (const auto& line : log_) EXPECT_NE(line.find(" 0 failed"), std::string::npos) << line;
        // The next pass has nothing of it to send.
        bucket_->script({});
        ASSERT_TRUE(passToTheEnd());
        for (const auto& put : puts()) EXPECT_EQ(put.find("/meetings/" + id + "/"), std::string::npos) << put;
        EXPECT_FALSE(expectLedgerMatchesTheBucket().meetings.contains(id));
    }
}

TEST_F(MeetingStorageThreadTests, ARecordingWhoseBucketCopyIsDeletedWhileItsRemovalIsConfirmedStaysOnDisk) {
    settings_.setRecordingRetentionDays(RecordingRetention::afterUploadValue);
    addMeeting("team");
    // The pass uploads the meeting, then asks the bucket whether the microphone's copy is there before
    // removing the recording; the bucket answers "yes" only after the library deleted the copy.
    const std::string heldTarget = "/meetings/team/audio/";
    bucket_->script({{"holdHead", heldTarget}});
    create();
    onMain([&] { storage_->syncNow(); });
    ASSERT_TRUE(eventually([&] {
        for (const auto& request : bucket_->requests())
            if (request["method"] == "HEAD" && request["target"].get<std::string>().find(heldTarget) != std::string::npos)
                return true;
        return false;
    }));
    // As the library deletes a meeting: its transcript files, then its bucket copy.
    std::filesystem::remove(folders().transcripts / "team.json");
    std::filesystem::remove(folders().transcripts / "team.md");
    std::vector<std::optional<LorvanCore::ObjectStorageError>> answers;
    onMain([&] {
        storage_->deleteRemote(transcript("team"), [&](auto error) { answers.push_back(std::move(error)); });
    });
    ASSERT_TRUE(eventually([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], std::nullopt);
    bucket_->script({}, false);
    ASSERT_TRUE(eventually([&] { return !storage_->syncing(); }));

    // The copy that backed it is gone, so the recording is kept, and the meeting has no record again.
    EXPECT_TRUE(std::filesystem::exists(folders().recordings / "team/local.wav"));
    EXPECT_TRUE(std::filesystem::exists(folders().recordings / "team/remote.wav"));
    EXPECT_TRUE(checker().list(checker().key(LorvanCore::MeetingSyncLayout::folder("team"))).empty());
    onMain([&] { EXPECT_FALSE(storage_->records().contains("team")); });
    EXPECT_FALSE(expectLedgerMatchesTheBucket().meetings.contains("team"));
}

TEST_F(MeetingStorageThreadTests, ASettingChangedWhileAPassRunsLosesNoneOfWhatThePassRecorded) {
    settings_.setRecordingRetentionDays(RecordingRetention::afterUploadValue);
    addMeeting("team");
    gate_.close();
    create();
    onMain([&] { storage_->syncNow(); });
    ASSERT_TRUE(gate_.waitForArrivals(1));
    // A switch of the settings pane: the engine goes, the next one is built and asked for the states
    // while the pass still runs on the old one.
    const int before = onMain([&] {
        const int count = changes_;
        storage_->configurationChanged();
        return count;
    });
    ASSERT_TRUE(eventually([&] { return changes_ >= before + 2; }));
    gate_.open();
    ASSERT_TRUE(eventually([&] { return !storage_->syncing(); }));
    EXPECT_FALSE(std::filesystem::exists(folders().recordings / "team/local.wav"));

    // The recordings are in the bucket only; the next passes run on the new engine.
    ASSERT_TRUE(passToTheEnd());
    addMeeting("later", {});
    ASSERT_TRUE(passToTheEnd());
    const std::set<std::string> all{"audio/local.m4a", "audio/remote.m4a", "session.json", "transcript.json",
                                    "transcript.md"};
    EXPECT_EQ(onMain([&] { return storage_->uploaded(transcript("team")); }), all);
    const auto ledger = expectLedgerMatchesTheBucket();
    ASSERT_TRUE(ledger.meetings.contains("team"));
    std::set<std::string> saved;
    for (const auto& [name, object] : ledger.meetings.at("team").objects) saved.insert(name);
    EXPECT_EQ(saved, all);
    EXPECT_EQ(ledger.meetings.at("team").removedLocally.size(), 2u);
}

TEST_F(MeetingStorageThreadTests, ABucketLostDuringAPassEndsItAndThePassAfterItsReturnFinishes) {
    addMeeting("first");
    addMeeting("second", {"local"});
    gate_.close();
    create();
    onMain([&] { storage_->syncNow(); });
    ASSERT_TRUE(gate_.waitForArrivals(1));
    bucket_->kill();
    gate_.open();
    ASSERT_TRUE(eventually([&] { return !storage_->syncing(); }));
    bucket_->restart();
    const auto summary = onMain([&] { return storage_->summary(); });
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->rfind("Could not reach the storage endpoint: ", 0), 0u) << *summary;
    // Only the meeting it was working on carries the failure; the other was never tried.
    auto ledger = expectLedgerMatchesTheBucket();
    int failed = 0;
    for (const auto& [id, record] : ledger.meetings) failed += record.lastError ? 1 : 0;
    EXPECT_EQ(failed, 1);

    ASSERT_TRUE(passToTheEnd());
    EXPECT_EQ(onMain([&] { return storage_->summary(); }), "All 2 meetings are in the bucket.");
    ledger = expectLedgerMatchesTheBucket();
    ASSERT_EQ(ledger.meetings.size(), 2u);
    EXPECT_EQ(ledger.meetings.at("first").objects.size(), 5u);
    EXPECT_EQ(ledger.meetings.at("second").objects.size(), 4u);
    for (const auto& [id, record] : ledger.meetings) EXPECT_EQ(record.lastError, std::nullopt) << id;
}

TEST_F(MeetingStorageThreadTests, QuittingDuringACompressionStopsItWithoutAFailureAndTheNextLaunchUploadsTheTrack) {
    if (!LorvanAudio::testing::diarizerVoicesAvailable()) GTEST_SKIP() << "needs espeak-ng (scripts/bootstrap)";
    const auto frames = addSpokenMeeting("team", 5 * 60);
    create(Compression::application);
    onMain([&] { storage_->syncNow(); });
    const auto copy = folders().work() / "team/local.m4a";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(copy); }));
    // A second name for the copy being written keeps what the compression wrote once it is removed.
    const auto written = folder_.path() / "written.m4a";
    std::filesystem::create_hard_link(copy, written);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // As the application quits: the coordinator goes on the main thread, its pass stopped and joined.
    destroy();

    // The compression ended part-way (a whole copy ends with its index and decodes), and left nothing.
    const auto partial = std::filesystem::file_size(written);
    EXPECT_FALSE(decodesWhole(written));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(std::filesystem::is_empty(folders().work() / "team"));
    EXPECT_TRUE(log_.empty());
    for (const auto& put : puts()) EXPECT_EQ(put.find("/audio/"), std::string::npos) << put;
    auto ledger = expectLedgerMatchesTheBucket();
    EXPECT_EQ(ledger.meetings.at("team").lastError, std::nullopt);
    EXPECT_EQ(ledger.meetings.at("team").objects.size(), 3u);

    create(Compression::application);
    ASSERT_TRUE(passToTheEnd());
    EXPECT_EQ(onMain([&] { return storage_->summary(); }), "Your meeting is in the bucket.");
    ledger = expectLedgerMatchesTheBucket();
    ASSERT_TRUE(ledger.meetings.at("team").objects.contains("audio/local.m4a"));
    EXPECT_LT(partial, static_cast<std::uintmax_t>(ledger.meetings.at("team").objects.at("audio/local.m4a").size));
    EXPECT_NEAR(static_cast<double>(onMain([&] { return framesInTheBucket(*storage_, "team", "local"); })),
                static_cast<double>(frames), 4096);
}

}  // namespace
