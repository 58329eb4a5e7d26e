/*
 * Decides by comparing a meeting's items with its ledger record, without touching disk or network.
 * uploads, state and removable share one test, uploadedAs, so the same item is never both due for
 * upload and offered for removal.
 */
#include "LorvanCore/Sync/MeetingSyncPlan.h"

namespace LorvanCore {

RecordingRetention RecordingRetention::fromStoredDays(int stored) {
    // Tested before the range check, which would turn -1 into always; other negative values, such
    // as -5, do become always.
    if (stored == afterUploadValue) return {Kind::afterUpload, 0};
    if (stored <= 0) return {Kind::always, 0};
    return {Kind::days, stored};
}

int RecordingRetention::storedDays() const {
    switch (kind) {
    case Kind::days: return days;
    case Kind::afterUpload: return afterUploadValue;
    case Kind::always: break;
    }
    return 0;
}

namespace MeetingSyncPlan {

namespace {

const UploadedObject* uploadedAs(const MeetingSyncRecord* record, const SyncItem& item) {
    if (!record) return nullptr;
    const auto found = record->objects.find(item.name);
    // A file changed since its upload has another fingerprint and counts as not uploaded.
    if (found == record->objects.end() || found->second.source != item.source) return nullptr;
    return &found->second;
}

}  // namespace

std::vector<SyncItem> uploads(const SyncMeeting& meeting, const MeetingSyncRecord* record) {
    std::vector<SyncItem> out;
    for (const auto& item : meeting.items)
        if (!uploadedAs(record, item)) out.push_back(item);
    return out;
}

MeetingSyncState state(const SyncMeeting& meeting, const MeetingSyncRecord* record) {
    // The first item not yet up decides. A stored error stops showing once all items are up, and a
    // meeting without items is synced.
    for (const auto& item : meeting.items) {
        if (uploadedAs(record, item)) continue;
        if (!record || !record->lastError) return MeetingSyncState::pending();
        return MeetingSyncState::failed(*record->lastError);
    }
    return MeetingSyncState::synced();
}

std::vector<Removable> removable(const SyncMeeting& meeting, const MeetingSyncRecord* record,
                                 RecordingRetention retention, std::chrono::system_clock::time_point now) {
    if (retention.kind == RecordingRetention::Kind::always || !record) return {};
    // 7 days make 604800 s, widened to 64 bits before the multiplication. A meeting exactly that
    // old qualifies; one whose start lies in the future does not, even with a threshold of 0.
    const std::chrono::seconds threshold{
        retention.kind == RecordingRetention::Kind::days ? static_cast<std::int64_t>(retention.days) * 86400 : 0};
    if (now - meeting.startedAt < threshold) return {};
    std::vector<Removable> out;
    for (const auto& item : meeting.items) {
        if (!item.isRecording()) continue;
        if (const auto* upload = uploadedAs(record, item)) out.push_back({item.url, item.name, *upload});
    }
    return out;
}

bool confirms(const std::optional<RemoteObject>& remote, const UploadedObject& uploaded) {
    // An empty recorded tag proves nothing about the content, so it confirms nothing even when the
    // sizes agree.
    if (!remote || remote->size != uploaded.size || uploaded.etag.empty()) return false;
    return remote->etag == uploaded.etag;
}

}  // namespace MeetingSyncPlan

}  // namespace LorvanCore
