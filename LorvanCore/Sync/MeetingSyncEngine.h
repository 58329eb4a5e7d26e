#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "LorvanCore/Sync/MeetingSyncPlan.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/Sync/SyncLedger.h"

namespace LorvanCore {

// Copies finished meetings into the bucket: discovery on disk, the plan against the ledger, one object
// at a time, each upload written into the ledger at once. The ledger is changed and saved only under
// the ledger's lock, never around a request or a compression, so a state query is never queued behind
// an upload in flight. One pass at a time is the caller's business.
class MeetingSyncEngine {
public:
    struct Report {
        int uploaded = 0;
        std::map<std::string, std::string> failed;
        int removed = 0;
        std::int64_t freedBytes = 0;
        bool operator==(const Report&) const = default;
    };
    // Writes a compressed copy of a WAV (source, destination); throws on failure, and
    // platform::CancellationError once the pass's stop token ends it early. Called from the pass's
    // thread; the caller decides where the work runs.
    using Compress = std::function<void(const std::filesystem::path&, const std::filesystem::path&, std::stop_token)>;
    using Progress = std::function<void(const std::string& meetingID, const MeetingSyncState&)>;

    MeetingSyncEngine(ObjectStorageClient client, std::filesystem::path ledgerURL, std::filesystem::path transcripts,
                      std::filesystem::path recordings, std::filesystem::path work, bool uploadsRecordings,
                      Compress compress);

    const ObjectStorageClient& client() const { return client_; }
    bool uploadsRecordings() const;
    void setUploadsRecordings(bool uploads);
    SyncLedger currentLedger() const;
    std::optional<MeetingSyncRecord> record(const std::string& meetingID) const;

    // The meetings on disk, newest first. A transcript whose id cannot name a folder is left out and
    // its id added to `refused` when given.
    static std::vector<SyncMeeting> meetings(const std::filesystem::path& transcripts,
                                             const std::filesystem::path& recordings, bool includeRecordings,
                                             std::vector<std::string>* refused = nullptr);
    std::vector<SyncMeeting> meetings() const;
    std::map<std::string, MeetingSyncState> states(const std::set<std::string>& skipping) const;

    Report syncAll(const std::set<std::string>& skipping, const Progress& progress = {}, std::stop_token stop = {});
    // Uploads what one meeting lacks; errors go to the caller and leave the meeting's error alone.
    int sync(const std::string& meetingID, std::stop_token stop = {});

    // Deletes the local WAVs the rule lets go once the bucket confirms their copy (size and tag).
    Report pruneRecordings(RecordingRetention retention, std::chrono::system_clock::time_point now,
                           const std::set<std::string>& skipping, std::stop_token stop = {});
    // Downloads a track's compressed copy; fails without a request when the ledger never saw it go up.
    void fetchRecording(const std::string& meetingID, std::string_view track, const std::filesystem::path& to,
                        std::stop_token stop = {});
    // Deletes every object of the meeting's folder (the ledger's and the listing's), then its record.
    void deleteRemote(const std::string& meetingID, std::stop_token stop = {});
    void forget(const std::string& meetingID);

    static constexpr const char* changedRecordingMessage = "The recording changed while it was being uploaded.";

private:
    // How often a meeting's record was dropped since the engines on its ledger began: its bucket copy
    // deleted, or the meeting forgotten.
    struct Drops {
        std::uint64_t deleted = 0;
        std::uint64_t forgotten = 0;
        bool operator==(const Drops&) const = default;
    };
    // `planned` is the meeting's drops when its items were planned: a drop since stops the upload, and
    // after a deletion the object stored after it is removed again.
    int upload(const std::vector<SyncItem>& items, const SyncMeeting& meeting, Drops planned, std::stop_token stop);
    // Caller holds the lock.
    void saveLedger();
    Drops dropsLocked(const std::string& meetingID) const;
    MeetingSyncRecord& recordLocked(const std::string& meetingID) { return ledger_.meetings[meetingID]; }
    // The meeting's record, or null when the ledger has none.
    const MeetingSyncRecord* findLocked(const std::string& meetingID) const {
        const auto record = ledger_.meetings.find(meetingID);
        return record == ledger_.meetings.end() ? nullptr : &record->second;
    }

    // The ledger in memory and its lock, one per ledger file and target in the process: an engine built
    // while another for the same file still works (a pass that outlived a settings change) shares them,
    // so neither saves over what the other recorded.
    struct SharedLedger;
    static std::shared_ptr<SharedLedger> sharedLedger(const std::filesystem::path& url, const std::string& target);

    ObjectStorageClient client_;
    std::filesystem::path ledgerURL_;
    std::filesystem::path transcripts_;
    std::filesystem::path recordings_;
    std::filesystem::path work_;
    Compress compress_;
    std::shared_ptr<SharedLedger> shared_;
    std::mutex& mutex_;
    SyncLedger& ledger_;
    bool uploadsRecordings_;  // under mutex_
};

}  // namespace LorvanCore
