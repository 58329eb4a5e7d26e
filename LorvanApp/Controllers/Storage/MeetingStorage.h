#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "LorvanCore/Sync/ConnectionTest.h"
#include "LorvanCore/Sync/MeetingSyncEngine.h"
#include "LorvanCore/Sync/MeetingSyncPlan.h"
#include "LorvanCore/Sync/ObjectStorageError.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Signal.h"

namespace LorvanCore {
class AppSettings;
struct MeetingTranscript;
}  // namespace LorvanCore

namespace LorvanApp {

// The application's side of the meeting backup, on the main thread: when a sync pass runs (at launch,
// 20 s after the stored transcripts change, every 15 minutes, on request), the engine for the configured
// bucket, one pass at a time, and what the views show of it (every meeting's state, whether a pass runs,
// the last pass's summary and time, the ledger's records), announced through `changed`. The passes,
// deletions and connection tests run away from the main thread and report back through `post`; nothing
// they do reaches the coordinator once it is gone.
class MeetingStorage {
public:
    using Post = std::function<void(std::function<void()>)>;
    // Runs long work away from the main thread; the token asks it to stop early.
    using Spawn = std::function<void(std::function<void(std::stop_token)>)>;
    using Engine = std::shared_ptr<LorvanCore::MeetingSyncEngine>;
    using States = std::map<std::string, LorvanCore::MeetingSyncState>;
    using Records = std::map<std::string, LorvanCore::MeetingSyncRecord>;

    struct Folders {
        std::filesystem::path ledger;
        std::filesystem::path transcripts;
        std::filesystem::path recordings;
        std::filesystem::path storageCache;
        // The application's folders, made where they are missing.
        static Folders standard();
        std::filesystem::path work() const { return storageCache / "Uploads"; }
        std::filesystem::path playback() const { return storageCache / "Playback"; }
    };

    struct Services {
        LorvanCore::AppSettings* settings = nullptr;
        platform::TimerService* timers = nullptr;
        platform::AbsoluteClock* clock = nullptr;
        // Onto the main thread.
        Post post;
        // Unset: threads of the coordinator's own, asked to stop and joined when it goes.
        Spawn spawn;
        // The meeting being recorded and the one whose notes are being written: neither uploaded nor pruned.
        std::function<std::set<std::string>()> busyMeetings;
        // The stored transcripts changed (a meeting was saved, renamed, deleted); delivered on the main thread.
        platform::Signal<>* transcriptsChanged = nullptr;
        // Unset: the keys from the keyring.
        LorvanCore::ConnectionTest::ClientFactory makeClient;
        // Unset: AAC on the shared thread pool.
        LorvanCore::MeetingSyncEngine::Compress compress;
        std::function<void(std::string_view)> fileLog;
        Folders folders;
    };

    static constexpr std::chrono::seconds settleDelay{20};
    static constexpr std::chrono::seconds interval{900};
    static constexpr int playbackDays = 14;

    explicit MeetingStorage(Services services);
    ~MeetingStorage();
    MeetingStorage(const MeetingStorage&) = delete;
    MeetingStorage& operator=(const MeetingStorage&) = delete;

    // Published state, read and changed on the main thread only.
    platform::Signal<> changed;
    const States& states() const { return states_; }
    bool syncing() const { return syncing_; }
    const std::optional<std::string>& summary() const { return summary_; }
    const std::optional<std::chrono::system_clock::time_point>& lastSync() const { return lastSync_; }
    const Records& records() const { return records_; }

    // Once at launch, after the scan for interrupted meetings: trims the playback cache, installs the
    // triggers and starts a pass.
    void start();
    // Starts a pass unless storage is off, one is running (the request is dropped) or there is no engine.
    void syncNow();
    // The bucket configuration, its keys or a switch changed: the engine goes, the records are read again.
    void configurationChanged();
    void refreshStates();
    // The engine for the current configuration and keys; kept while they stay the same.
    Engine currentEngine();

    std::optional<LorvanCore::MeetingSyncState> state(const LorvanCore::MeetingTranscript& transcript) const;
    std::set<std::string> uploaded(const LorvanCore::MeetingTranscript& transcript) const;
    // Deletes the meeting's bucket copy; `done` gets none on success, else the error (on the main thread).
    void deleteRemote(const LorvanCore::MeetingTranscript& transcript,
                      std::function<void(std::optional<LorvanCore::ObjectStorageError>)> done);
    void testConnection(const LorvanCore::ObjectStorageConfig& config,
                        std::function<void(LorvanCore::ConnectionTest::Result)> done);

    // The playback copies of a meeting's tracks: "<storage cache>/Playback/<meeting id>".
    std::filesystem::path playbackFolder(const LorvanCore::MeetingTranscript& transcript) const;

    static std::string describe(const LorvanCore::MeetingSyncEngine::Report& pass,
                                const LorvanCore::MeetingSyncEngine::Report& pruned, const States& states);
    static LorvanCore::RecordingRetention retention(bool uploadsRecordings, std::int64_t storedDays);
    // Removes the entries of the playback folder last changed before `days` ago, and those whose date
    // cannot be read. A missing folder and failed deletions are no error.
    static void trimPlaybackCache(const std::filesystem::path& playback, int days,
                                  std::chrono::system_clock::time_point now);
    static std::string notSetUpMessage();

private:
    class Jobs;
    struct PassResult;

    void scheduleSoon();
    std::set<std::string> busy() const;
    void finishPass(PassResult result);
    void log(std::string_view line) const;
    // Runs `job` on the main thread while this coordinator lives.
    std::function<void(std::function<void(MeetingStorage&)>)> backHere() const;

    Services services_;
    std::unique_ptr<Jobs> jobs_;
    States states_;
    bool syncing_ = false;
    std::optional<std::string> summary_;
    std::optional<std::chrono::system_clock::time_point> lastSync_;
    Records records_;

    Engine engine_;
    std::string engineKey_;
    platform::TimerHandle pending_;
    std::uint64_t pendingGeneration_ = 0;
    platform::TimerHandle timer_;
    platform::Signal<>::Connection transcriptsObserver_;
    bool started_ = false;
    // The weak end is what posted work holds: gone with the coordinator.
    std::shared_ptr<MeetingStorage*> self_;
};

}  // namespace LorvanApp
