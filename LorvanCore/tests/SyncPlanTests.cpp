/*
 * Checks the decisions of the sync plan without network or disk: what still has to be uploaded,
 * which state a meeting shows, which local recordings may go, and when a remote copy counts as
 * confirmed. A sample meeting is paired with a record derived from it in which everything is
 * uploaded, and each case then changes one detail of that record. The current time is passed in,
 * so the retention limits can be checked to the second.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Sync/MeetingSyncPlan.h"
#include "TestDates.h"

namespace {

using namespace LorvanCore;
using LorvanCore::testing::utc;
using Kind = MeetingSyncState::Kind;

// Two plain files and two recordings, so a case can show that files are uploaded like recordings
// but never offered for removal.
SyncMeeting sampleMeeting(std::chrono::system_clock::time_point startedAt = utc(2025, 3, 1, 9)) {
    return {"m1",
            startedAt,
            {{"transcript.json", "/t/m1.json", "sha-json", SyncItem::File{"application/json"}},
             {"transcript.md", "/t/m1.md", "sha-md", SyncItem::File{"text/markdown; charset=utf-8"}},
             {"audio/remote.m4a", "/r/m1/remote.wav", "wav:10:1", SyncItem::Recording{}},
             {"audio/local.m4a", "/r/m1/local.wav", "wav:20:2", SyncItem::Recording{}}},
            "/r/m1"};
}

// Copies each item's source into the record, which is what makes an item count as uploaded. A case
// that changes one source therefore makes exactly that item outdated.
MeetingSyncRecord recordOf(const SyncMeeting& meeting) {
    MeetingSyncRecord record;
    for (const auto& item : meeting.items) record.objects[item.name] = {item.source, 5, "tag-" + item.name, {}};
    return record;
}

std::vector<std::string> names(const std::vector<SyncItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name);
    return out;
}

TEST(SyncPlanTests, UploadsAndStates) {
    const auto meeting = sampleMeeting();
    const auto all = names(meeting.items);
    auto complete = recordOf(meeting);
    auto editedTwin = complete;
    // The source no longer matches the item's, so this one file is due again although an upload is
    // on record.
    editedTwin.objects["transcript.md"].source = "older";
    auto failedOne = editedTwin;
    failedOne.lastError = "The server answered 500.";
    auto syncedDespiteError = complete;
    syncedDespiteError.lastError = "old failure";
    const MeetingSyncRecord empty;

    // The record is a pointer because having none is a case of its own. The pointers refer to the
    // locals above, which outlive the table.
    struct Case {
        std::string name;
        const MeetingSyncRecord* record;
        std::vector<std::string> uploads;
        MeetingSyncState state;
    };
    // What is left to upload decides before the error does: an old error with nothing left still
    // reads as synced, and the same kind of error with one item left reads as failed and carries
    // its text.
    const Case cases[] = {
        {"no record", nullptr, all, MeetingSyncState::pending()},
        {"an empty record", &empty, all, MeetingSyncState::pending()},
        {"everything up", &complete, {}, MeetingSyncState::synced()},
        {"an old error, nothing left", &syncedDespiteError, {}, MeetingSyncState::synced()},
        {"the Markdown twin edited", &editedTwin, {"transcript.md"}, MeetingSyncState::pending()},
        {"a failure with one item left", &failedOne, {"transcript.md"},
         MeetingSyncState::failed("The server answered 500.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(MeetingSyncPlan::uploads(meeting, c.record)), c.uploads) << c.name;
        EXPECT_EQ(MeetingSyncPlan::state(meeting, c.record), c.state) << c.name;
    }
    // Without items there is nothing to upload, so the state is synced even though no record
    // exists.
    const SyncMeeting nothing{"m2", {}, {}, std::nullopt};
    EXPECT_EQ(MeetingSyncPlan::state(nothing, nullptr), MeetingSyncState::synced());
    EXPECT_NE(MeetingSyncState::failed("a"), MeetingSyncState::failed("b"));
}

TEST(SyncPlanTests, RetentionThresholdsToTheSecond) {
    const auto start = utc(2025, 3, 1, 9);
    const auto meeting = sampleMeeting(start);
    auto record = recordOf(meeting);
    record.objects["audio/local.m4a"].source = "wav:19:2";  // changed since: not removable
    // Only the remote track qualifies. The local one was uploaded from other content than the file
    // now has, and removing it would lose the newer recording.
    const std::vector<std::string> confirmedTracks{"/r/m1/remote.wav"};
    const auto wavs = [](const std::vector<MeetingSyncPlan::Removable>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.wav);
        return out;
    };
    const auto threeDays = RecordingRetention::fromStoredDays(3);
    struct Case {
        std::string name;
        RecordingRetention retention;
        std::chrono::system_clock::time_point now;
        std::vector<std::string> removable;
    };
    // Three days are 259200 s: at 259199 s nothing may go, at 259200 s the track may, so the limit
    // itself counts as reached. A stored -1 needs just the confirmed upload and a start that is
    // not in the future, and 0 keeps recordings however old they are.
    const Case cases[] = {
        {"3 days less a second", threeDays, start + std::chrono::seconds(3 * 86400 - 1), {}},
        {"exactly 3 days", threeDays, start + std::chrono::seconds(3 * 86400), confirmedTracks},
        {"after upload, at the start", RecordingRetention::fromStoredDays(-1), start, confirmedTracks},
        {"after upload, a start in the future", RecordingRetention::fromStoredDays(-1), start - std::chrono::seconds(1), {}},
        {"always, a year on", RecordingRetention::fromStoredDays(0), start + std::chrono::hours(24 * 365), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wavs(MeetingSyncPlan::removable(meeting, &record, c.retention, c.now)), c.removable) << c.name;
    // Without a record no upload is known, so nothing is offered even under the most eager
    // setting.
    EXPECT_TRUE(MeetingSyncPlan::removable(meeting, nullptr, RecordingRetention::fromStoredDays(-1), start).empty());
    const auto entry = MeetingSyncPlan::removable(meeting, &record, RecordingRetention::fromStoredDays(-1), start);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].object, "audio/remote.m4a");
    // The entry carries the stored upload along with the path, so size and tag are at hand for
    // comparing with the remote object.
    EXPECT_EQ(entry[0].upload, record.objects["audio/remote.m4a"]);

    // Of the negative values just -1 has a meaning. Others, such as -7, are read as 0, so a
    // damaged setting keeps recordings instead of deleting them.
    const std::pair<int, int> stored[] = {{-1, -1}, {0, 0}, {-7, 0}, {1, 1}, {30, 30}};
    for (const auto& [value, back] : stored) EXPECT_EQ(RecordingRetention::fromStoredDays(value).storedDays(), back);
    EXPECT_EQ(RecordingRetention::fromStoredDays(-7), RecordingRetention::fromStoredDays(0));
    EXPECT_NE(RecordingRetention::fromStoredDays(2), RecordingRetention::fromStoredDays(3));
}

TEST(SyncPlanTests, OnlyTheSameSizeAndTagConfirmACopy) {
    const UploadedObject uploaded{"wav:1:1", 100, "abc", {}};
    const UploadedObject untagged{"wav:1:1", 100, "", {}};
    EXPECT_FALSE(MeetingSyncPlan::confirms(std::nullopt, uploaded));
    EXPECT_FALSE(MeetingSyncPlan::confirms(RemoteObject{99, "abc"}, uploaded));
    EXPECT_FALSE(MeetingSyncPlan::confirms(RemoteObject{100, "abd"}, uploaded));
    EXPECT_FALSE(MeetingSyncPlan::confirms(RemoteObject{100, ""}, uploaded));
    // Two empty tags are equal but prove nothing, so a matching size does not help and the copy
    // stays unconfirmed.
    EXPECT_FALSE(MeetingSyncPlan::confirms(RemoteObject{100, ""}, untagged));
    EXPECT_FALSE(MeetingSyncPlan::confirms(RemoteObject{-1, "abc"}, uploaded));
    EXPECT_TRUE(MeetingSyncPlan::confirms(RemoteObject{100, "abc"}, uploaded));
}

}  // namespace
