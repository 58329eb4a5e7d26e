/*
 * Stages a whole backup for tests that run the real binary: settings, bucket keys, three meetings
 * and their WAV tracks are put in place, then one launch has to upload them. A test calls
 * setUpBackup, then launchUntilBackedUp, and after that compares the local bucket with the ledger
 * the binary saved. The ids drive both the files written and the checks, while object names and
 * the counts in the awaited log line are spelled out and must follow any change to the data.
 */
#pragma once
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LorvanApp/tests/KeyringLock.h"
#include "LorvanApp/tests/ShellSessionFixture.h"
#include "LorvanCore/Sync/MeetingSyncPlan.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/Sync/SyncLedger.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/LocalBucket.h"
#include "audio/Files/AudioFileWriter.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/HttpClient.h"

namespace shell_session {

// The backup as a user sets it up: the bucket's keys in the keyring, the storage settings as the
// Storage pane writes them, three stored meetings with their recordings. `Base` is the session fixture
// the test runs the binary with.
template <class Base>
class BackupSessionOf : public Base {
protected:
    void TearDown() override {
        // The keys are deleted while the lock is still held; released earlier, it would let
        // another test find them in the keyring. If setUpBackup never ran, the optional is empty
        // and its reset does nothing.
        this->forgetBucketKeys();
        Base::TearDown();
        keyring_.reset();
    }

    void setUpBackup() {
        keyring_.emplace();
        this->finishSetup();
        {
            platform::UserDefaults defaults(platform::UserDefaults::standardDomain, this->home.path() / "config" / "Miravo");
            defaults.set("storageEnabled", true);
            defaults.set("storageEndpoint", bucket.endpoint());
            defaults.set("storageRegion", "eu01");
            defaults.set("storageBucket", bucket.bucket());
            // Must equal the prefix used by client(), ledger() and expectEveryObjectInPlace, or
            // they would look under other keys than the binary wrote.
            defaults.set("storagePrefix", "Team notes");
            defaults.set("storageUploadsRecordings", true);
            defaults.set("recordingRetentionDays", -1);  // after upload
            defaults.synchronize();
        }
        // A failed fatal assertion returns from this method only. The calling test goes on,
        // without any meetings, unless it checks for the failure itself.
        ASSERT_TRUE(this->storeBucketKeys(bucket.accessKey(), bucket.secret()));
        for (std::size_t n = 0; n < ids.size(); ++n) {
            LorvanCore::MeetingTranscript meeting;
            meeting.id = ids[n];
            meeting.title = "Meeting " + std::to_string(n);
            // Index 0 gives 1 December 2026 at 09:00 and index 2 gives 3 December, matching the
            // dates in the ids.
            meeting.startedAt = std::chrono::sys_days{std::chrono::year{2026} / 12 / static_cast<unsigned>(n + 1)} + 9h;
            meeting.duration = 3;
            LorvanCore::TranscriptExporter::write(meeting, data() / "Transcripts");
            const fs::path folder = data() / "Recordings" / ids[n];
            fs::create_directories(folder);
            std::ofstream(folder / "session.json") << "{\"id\": \"" << ids[n] << "\"}";
            for (const auto& [track, length] : seconds) {
                // At 16000 samples a second the 3.0 s track gets 48000 samples and the 2.0 s track
                // 32000.
                std::vector<float> tone(static_cast<std::size_t>(length * 16000));
                for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.1f * static_cast<float>(i));
                LorvanAudio::AudioFileWriter writer(folder / (track + ".wav"), 16000);
                writer.append(tone);
                writer.close();
            }
        }
    }

    // Launches the binary and waits until its launch pass has copied every object and let every WAV go.
    ::testing::AssertionResult launchUntilBackedUp(pid_t& app) {
        // Set before the wait, so the caller has the process id to stop even when the wait fails.
        app = this->launch();
        if (this->eventually([&] {
                // Three meetings of five objects make 15 uploads, and three times two tracks make
                // 6 removals. With other ids or tracks a stale count would show only as a timeout.
                return this->logFile().find("sync: 15 uploaded, 0 failed, 6 recording(s) removed locally") !=
                       std::string::npos;
            }, std::chrono::seconds(180)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << this->logFile();
    }
    // The length of an audio file as the platform's decoder reads it.
    static double decodedSeconds(const fs::path& file) {
        const auto input = platform::AudioFileInput::open(file);
        std::int64_t frames = 0;
        for (auto block = input->read(1 << 14); block.frames > 0; block = input->read(1 << 14)) frames += block.frames;
        return static_cast<double>(frames) / input->sampleRate();
    }

    std::optional<sessiontest::KeyringLock> keyring_;

    fs::path data() const { return this->home.path() / "data" / "Miravo"; }
    fs::path wav(const std::string& id, const std::string& track) const {
        return data() / "Recordings" / id / (track + ".wav");
    }
    LorvanCore::ObjectStorageClient client() const {
        return {bucket.config("Team notes"), bucket.credentials(), platform::HttpClient::shared()};
    }
    LorvanCore::SyncLedger ledger() const {
        return LorvanCore::SyncLedger::load(data() / "Sync" / "ledger.json", bucket.config("Team notes").target());
    }
    // Every object of the three meetings is in the bucket and in the ledger at the size and tag it has there.
    void expectEveryObjectInPlace() const {
        const auto bucketClient = client();
        std::vector<std::string> expected;
        for (const auto& id : ids)
            for (const char* name : {"audio/local.m4a", "audio/remote.m4a", "session.json", "transcript.json", "transcript.md"})
                expected.push_back("Team notes/meetings/" + id + "/" + name);
        // Sorting both sides leaves only the contents to compare: a missing object fails, and so
        // does an extra one under the prefix.
        std::sort(expected.begin(), expected.end());
        auto listed = bucketClient.list("Team notes/meetings/");
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
        const auto saved = ledger();
        // Fatal, so that a ledger with too few meetings ends the check here instead of making at()
        // throw below.
        ASSERT_EQ(saved.meetings.size(), ids.size());
        for (const auto& id : ids) {
            const auto& record = saved.meetings.at(id);
            EXPECT_EQ(record.objects.size(), 5u) << id;
            EXPECT_EQ(record.lastError, std::nullopt) << id;
            // Ledger names are relative to their meeting, such as audio/local.m4a, so the
            // meeting's folder is put in front before the bucket is asked.
            for (const auto& [name, uploaded] : record.objects)
                EXPECT_TRUE(LorvanCore::MeetingSyncPlan::confirms(
                    bucketClient.head(bucketClient.key("meetings/" + id + "/" + name)), uploaded))
                    << id << "/" << name;
        }
    }

    const std::vector<std::string> ids{"2026-12-01 standup", "2026-12-02 review", "2026-12-03 planning"};
    const std::map<std::string, double> seconds{{"remote", 3.0}, {"local", 2.0}};
    LorvanCore::testing::LocalBucket bucket;
};

}  // namespace shell_session
