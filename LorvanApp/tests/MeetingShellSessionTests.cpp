// A meeting recorded from the running application's tray menu, in the desktop session of
// scripts/test-session: the application starts over scratch XDG folders holding the tiny Whisper
// model and the generated diarizer set, its tray item registers with the test's tray host, the
// user's voice plays into the session's test microphone, and the menu's start and stop go through
// the tray host as a panel's clicks would. Alone: it owns the session's tray and its test microphone.
#include <algorithm>

#include "LorvanApp/tests/KeyringLock.h"
#include "LorvanApp/tests/ShellSessionFixture.h"
#include "LorvanApp/tests/TrayHostFixture.h"
#include "LorvanApp/tests/fixtures/MeetingTestModels.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/testing/LocalBucket.h"
#include "audio/Files/AudioFileReader.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/http/HttpClient.h"

namespace shell_session {
namespace {

class MeetingShellSession : public ShellSession {
protected:
    void SetUp() override {
        ShellSession::SetUp();
        if (IsSkipped()) return;
        if (!sessiontest::env("MIRAVO_TEST_SOURCE")) GTEST_SKIP() << "needs scripts/test-session";
        // This program's folders are the application's, so the models land where it looks for them.
        for (const auto& variable : variables) {
            if (!variable.starts_with("XDG_") || variable.starts_with("XDG_RUNTIME_DIR")) continue;
            const auto equals = variable.find('=');
            ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
    }

    fs::path data() const { return home.path() / "data" / "Miravo"; }

    // The entries of the tray item's menu as the host reads them now.
    std::vector<std::string> menu(TrayHost& host, const std::string& item) {
        host.send("menu " + item);
        auto reply = host.await("menu");
        return reply ? (*reply)["menu"].get<std::vector<std::string>>() : std::vector<std::string>{};
    }
    static bool has(const std::vector<std::string>& entries, const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    std::vector<fs::path> filed() const {
        std::vector<fs::path> out;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data() / "Transcripts", error))
            if (entry.path().extension() == ".md") out.push_back(entry.path());
        return out;
    }
    std::optional<fs::path> recordingFolder() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data() / "Recordings", error))
            if (entry.is_directory()) return entry.path();
        return std::nullopt;
    }
};

// With the backup on, the meeting goes to the bucket on the pass that follows its filing: the launch
// pass found nothing to copy.
TEST_F(MeetingShellSession, ARecordingStartedFromTheTrayMenuIsFiledWhenStoppedAndBackedUpByTheNextPass) {
    finishSetup();
    LorvanCore::testing::LocalBucket bucket;
    {
        platform::UserDefaults store(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        LorvanCore::AppSettings settings(store, false);
        meetingtest::useMeetingSettings(settings, sessiontest::env("MIRAVO_TEST_SOURCE"));
        settings.setStorageEndpoint(bucket.endpoint());
        settings.setStorageRegion("eu01");
        settings.setStorageBucket(bucket.bucket());
        settings.setStoragePrefix("Team notes");
        settings.setStorageUploadsRecordings(true);
        settings.setStorageEnabled(true);
        store.synchronize();
    }
    const sessiontest::KeyringLock keyring;
    struct Forget {
        ~Forget() { forgetBucketKeys(); }
    } forget;
    ASSERT_TRUE(storeBucketKeys(bucket.accessKey(), bucket.secret()));
    meetingtest::installModels();
    const auto voiceFile = home.path() / "voice.wav";
    sessiontest::writeToneWav(voiceFile, 1200, 60, 48000, 0.4);

    TrayHost host;
    ASSERT_TRUE(host.await("ready", 30s));
    const pid_t app = launch();
    auto registered = host.await("registered");
    ASSERT_TRUE(registered) << logFile();
    const std::string item = (*registered)["registered"];
    ASSERT_TRUE(has(menu(host, item), "Record meeting"));

    auto voice = sessiontest::playIntoSource(voiceFile, sessiontest::env("MIRAVO_TEST_SOURCE"),
                                             "miravo-shell-voice-" + std::to_string(::getpid()));
    ASSERT_TRUE(voice);
    host.send("click " + item + " Record meeting");
    ASSERT_TRUE(host.await("clicked"));
    // No call is under way in the session: the room is recorded, and the menu offers to stop.
    ASSERT_TRUE(eventually([&] { return has(menu(host, item), "Stop and transcribe"); }, 60s)) << logFile();
    std::optional<fs::path> folder;
    ASSERT_TRUE(eventually([&] { return (folder = recordingFolder()).has_value(); }));
    ASSERT_TRUE(eventually(
        [&] { return LorvanAudio::AudioFileReader::trackDuration(*folder / "local.wav").value_or(0) > 6; }, 60s))
        << logFile();

    host.send("click " + item + " Stop and transcribe");
    ASSERT_TRUE(host.await("clicked"));
    ASSERT_TRUE(eventually([&] { return !filed().empty(); }, 180s)) << logFile();
    voice.reset();
    EXPECT_TRUE(eventually([&] { return has(menu(host, item), "Record meeting"); }, 30s));

    const auto markdown = filed();
    ASSERT_EQ(markdown.size(), 1u);
    EXPECT_EQ(markdown[0].filename().string().rfind("meeting-", 0), 0u);
    EXPECT_GT(fs::file_size(markdown[0]), 0u);
    LorvanCore::MeetingDatabase database(*folder, folder->filename().string());
    EXPECT_EQ(database.status(), LorvanCore::MeetingStatus::complete);

    const LorvanCore::ObjectStorageClient client(bucket.config("Team notes"), bucket.credentials(),
                                                 platform::HttpClient::shared());
    const std::string meeting = "Team notes/meetings/" + folder->filename().string() + "/";
    std::vector<std::string> expected;
    for (const char* name : {"audio/local.m4a", "session.json", "transcript.json", "transcript.md"})
        expected.push_back(meeting + name);
    std::vector<std::string> listed;
    EXPECT_TRUE(eventually([&] {
        listed = client.list("Team notes/meetings/");
        std::sort(listed.begin(), listed.end());
        return std::includes(listed.begin(), listed.end(), expected.begin(), expected.end());
    }, 90s)) << ::testing::PrintToString(listed) << logFile();
    // The pass logs once its last object is in and the ledger saved, a moment after the listing shows it.
    EXPECT_TRUE(eventually([&] { return logFile().find(" uploaded, 0 failed, 0 recording(s) removed locally") !=
                                        std::string::npos; }, 30s))
        << logFile();

    host.send("click " + item + " Quit Miravo");
    ASSERT_TRUE(host.await("clicked"));
    EXPECT_EQ(exitStatus(app), 0);
}

}  // namespace
}  // namespace shell_session
