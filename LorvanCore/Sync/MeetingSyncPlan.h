#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "LorvanCore/Sync/MeetingSyncLayout.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/Sync/SyncLedger.h"

namespace LorvanCore {

// Where a meeting stands with the bucket, as the library's badge shows it.
struct MeetingSyncState {
    enum class Kind { failed, synced, pending, uploading };
    Kind kind = Kind::pending;
    std::string message;  // the stored error of `failed`, empty otherwise

    static MeetingSyncState failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static MeetingSyncState synced() { return {Kind::synced, {}}; }
    static MeetingSyncState pending() { return {Kind::pending, {}}; }
    static MeetingSyncState uploading() { return {Kind::uploading, {}}; }
    bool operator==(const MeetingSyncState&) const = default;
};

// When uploaded recordings may leave this computer: after n days from the meeting's start, never, or
// as soon as the bucket confirms their copy. Stored as n, 0 and -1.
struct RecordingRetention {
    enum class Kind { days, always, afterUpload };
    Kind kind = Kind::always;
    int days = 0;

    static constexpr int afterUploadValue = -1;
    static RecordingRetention fromStoredDays(int stored);
    int storedDays() const;
    bool operator==(const RecordingRetention&) const = default;
};

// The sync's decisions as pure functions of a meeting's items and its ledger record.
namespace MeetingSyncPlan {

struct Removable {
    std::filesystem::path wav;
    std::string object;
    UploadedObject upload;
    bool operator==(const Removable&) const = default;
};

std::vector<SyncItem> uploads(const SyncMeeting& meeting, const MeetingSyncRecord* record);
// synced, pending or failed; never uploading, which only a running pass knows.
MeetingSyncState state(const SyncMeeting& meeting, const MeetingSyncRecord* record);
std::vector<Removable> removable(const SyncMeeting& meeting, const MeetingSyncRecord* record,
                                 RecordingRetention retention, std::chrono::system_clock::time_point now);
// The bucket holds the object the ledger says went up: same size and the same, non-empty tag.
bool confirms(const std::optional<RemoteObject>& remote, const UploadedObject& uploaded);

}  // namespace MeetingSyncPlan

}  // namespace LorvanCore
