#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>

#include "LorvanApp/tests/BackupSessionFixture.h"
#include "LorvanApp/tests/CommandLineRun.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "audio/testing/ConversationSimulator.h"

// The application in a desktop session: one running copy, links from outside, a killed copy, the end
// on SIGTERM, and the backup of stored meetings into a local bucket.

namespace shell_session {
namespace {

TEST_F(ShellSession, ASecondCopyAsksTheFirstToShowItselfAndEnds) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    EXPECT_EQ(runningCopy()->pid, first);
    // The session has no tray, so the first copy may already show its window in place of a tray item:
    // the second copy's request is seen in the log.
    const pid_t second = launch();
    EXPECT_EQ(exitStatus(second), 0);
    EXPECT_TRUE(eventually([&] { return hasWindowOf(first); }));
    EXPECT_TRUE(eventually(
        [&] { return logFile().find("reopened from Finder or Spotlight; showing the window") != std::string::npos; }));
    EXPECT_EQ(exitStatus(first, 0s), std::nullopt);
}

TEST_F(ShellSession, TheMainWindowLinkReachesTheRunningCopy) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    EXPECT_EQ(exitStatus(launch({"miravo://main"})), 0);
    EXPECT_TRUE(eventually([&] { return hasWindowOf(first); }));
    EXPECT_EQ(logFile().find("reopened from"), std::string::npos);
}

TEST_F(ShellSession, ANoteLinkOpensAStoredMeetingInTheRunningCopyAndAnUnknownOneNothing) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    // Filed after the copy started, as by a meeting that just ended: its store has not read it yet.
    LorvanCore::MeetingTranscript meeting;
    meeting.id = "2026-12-01 standup";
    meeting.title = "Standup";
    meeting.startedAt = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + 9h;
    meeting.duration = 60;
    LorvanCore::TranscriptExporter::write(meeting, home.path() / "data" / "Miravo" / "Transcripts");

    EXPECT_EQ(exitStatus(launch({"miravo://note?id=2026-12-01%20standup"})), 0);
    EXPECT_TRUE(
        eventually([&] { return logFile().find("a link from another copy opens a meeting") != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return hasWindowOf(first); }));

    EXPECT_EQ(exitStatus(launch({"miravo://note?id=no-such-meeting"})), 0);
    EXPECT_TRUE(
        eventually([&] { return logFile().find("a link from another copy was refused") != std::string::npos; }));
    EXPECT_EQ(exitStatus(first, 0s), std::nullopt);
}

TEST_F(ShellSession, ACopyKilledOutrightDoesNotBlockTheNextLaunch) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    ::kill(first, SIGKILL);
    EXPECT_EQ(exitStatus(first), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(instanceFolder() / "instance.socket"));  // left behind

    const pid_t next = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    EXPECT_EQ(runningCopy()->pid, next);
}

TEST_F(ShellSession, SigtermEndsTheCopyWithStatusZeroAndReleasesTheSocket) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    ::kill(first, SIGTERM);
    EXPECT_EQ(exitStatus(first), 0);
    EXPECT_FALSE(fs::exists(instanceFolder() / "instance.socket"));
}

// Once a copy is reaped its number is free, and a run that starts as many processes as the whole suite
// comes round to it within a test: the process that takes it is no business of the teardown, which
// runs as root in CI and would kill it whoever's it is. The number is handed on here at once.
TEST_F(ShellSession, TheTeardownSparesTheProcessThatTookAReapedCopysNumber) {
    terminal = home.path() / "terminal.txt";
    const pid_t copy = launch({"--help"});
    ASSERT_TRUE(exitStatus(copy).has_value());
    // The kernel gives out the number after the last one it gave: set to just below the copy's, the
    // next process, a sleep of this test's own, takes the copy's. Another process of the machine may
    // start in between and take it first, so it is tried again a few times.
    pid_t taker = -1;
    const auto stopTaker = [&] {
        ::kill(taker, SIGKILL);
        ::waitpid(taker, nullptr, 0);
        taker = -1;
    };
    for (int attempt = 0; attempt < 20 && taker != copy; ++attempt) {
        if (taker > 0) stopTaker();
        const int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        const std::string number = std::to_string(copy - 1);
        const bool set = last >= 0 && ::write(last, number.data(), number.size()) == ssize_t(number.size());
        if (last >= 0) ::close(last);
        if (!set) GTEST_SKIP() << "/proc/sys/kernel/ns_last_pid is not writable here (it takes root)";
        std::string sleep = "sleep", seconds = "30";
        char* argv[] = {sleep.data(), seconds.data(), nullptr};
        if (::posix_spawnp(&taker, argv[0], nullptr, nullptr, argv, environ) != 0) taker = -1;
    }
    if (taker != copy) {
        if (taker > 0) stopTaker();
        GTEST_SKIP() << "other processes of the machine took the number " << copy << " first, 20 times";
    }

    TearDown();
    const bool running = ::waitpid(taker, nullptr, WNOHANG) == 0;
    if (running) stopTaker();
    EXPECT_TRUE(running) << "the teardown killed the process that took the reaped copy's number";
}

// The capture streams the process `pid` opened, as pw-mon's record of added objects tells: each
// added node of class "Stream/Input/Audio" whose client belongs to that process.
std::size_t captureStreamsOf(const std::string& monitor, pid_t pid) {
    std::map<std::string, std::string> clientProcess;  // client id -> process id
    std::vector<std::string> streamClients;
    std::istringstream lines(monitor);
    std::string line, id, type, process, client;
    bool capture = false;
    auto close = [&] {
        if (type.find("Interface:Client") != std::string::npos && !process.empty()) clientProcess[id] = process;
        if (type.find("Interface:Node") != std::string::npos && capture) streamClients.push_back(client);
        id = type = process = client = {};
        capture = false;
    };
    auto value = [](const std::string& text) {
        const auto first = text.find('"'), last = text.rfind('"');
        return first == std::string::npos || last <= first ? std::string() : text.substr(first + 1, last - first - 1);
    };
    bool added = false;
    while (std::getline(lines, line)) {
        if (line == "added:" || line == "changed:" || line == "removed:") {
            close();
            added = line == "added:";
            continue;
        }
        if (!added) continue;
        if (line.starts_with("\tid: ")) id = line.substr(5);
        else if (line.starts_with("\ttype: ")) type = line;
        else if (line.find("application.process.id = ") != std::string::npos) process = value(line);
        else if (line.find("client.id = ") != std::string::npos) client = value(line);
        else if (line.find("media.class = \"Stream/Input/Audio\"") != std::string::npos) capture = true;
    }
    close();
    return std::count_if(streamClients.begin(), streamClients.end(),
                         [&](const std::string& c) { return clientProcess[c] == std::to_string(pid); });
}

// While the push-to-talk listener is unavailable (no X display for it) the permissions are polled:
// over 20 s of that the application opens at most one capture stream, where it used to open the
// microphone at every tick of the poll.
TEST_F(ShellSession, ThePermissionPollOpensNoCaptureStreamsWhileTheListenerIsUnavailable) {
    finishSetup();
    const auto record = home.path() / "pw-mon.txt";
    pid_t monitor = 0;
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, record.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words{"pw-mon", "-N"};
        std::vector<char*> argv{words[0].data(), words[1].data(), nullptr};
        ASSERT_EQ(::posix_spawnp(&monitor, "pw-mon", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        started.push_back(monitor);
    }
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    variables.push_back("DISPLAY=");
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] {
        return logFile().find("push-to-talk key: Push-to-talk cannot hear the keyboard: DISPLAY is not set") !=
               std::string::npos;
    })) << logFile();
    std::this_thread::sleep_for(20s);  // the span the poll runs in: another process's behaviour over time
    ::kill(monitor, SIGTERM);
    exitStatus(monitor, 5s);
    std::ifstream in(record);
    std::stringstream monitored;
    monitored << in.rdbuf();
    ASSERT_NE(monitored.str().find("added:"), std::string::npos);
    EXPECT_LE(captureStreamsOf(monitored.str(), app), 1u);
    EXPECT_EQ(exitStatus(app, 0s), std::nullopt);
}

using BackupSession = BackupSessionOf<ShellSession>;

// The launch pass copies every object and lets go of each WAV once its copy is confirmed.
TEST_F(BackupSession, TheLaunchPassBacksUpStoredMeetingsAndLetsGoOfConfirmedRecordings) {
    ASSERT_NO_FATAL_FAILURE(setUpBackup());
    pid_t app = 0;
    ASSERT_TRUE(launchUntilBackedUp(app));

    expectEveryObjectInPlace();
    const auto bucketClient = client();
    const auto saved = ledger();
    for (const auto& id : ids) {
        EXPECT_EQ(saved.meetings.at(id).removedLocally.size(), 2u) << id;
        for (const auto& [track, length] : seconds) {
            EXPECT_FALSE(fs::exists(wav(id, track))) << id << " " << track;
            // The copy in the bucket decodes to the track's length.
            const fs::path copy = home.path() / (track + ".m4a");
            bucketClient.download(bucketClient.key("meetings/" + id + "/audio/" + track + ".m4a"), copy);
            EXPECT_NEAR(decodedSeconds(copy), length, 0.2) << id << " " << track;
        }
        EXPECT_TRUE(fs::exists(data() / "Recordings" / id / "session.json"));
    }
    // The secret went nowhere near the log.
    EXPECT_EQ(logFile().find(bucket.secret()), std::string::npos);
    EXPECT_EQ(exitStatus(app, 0s), std::nullopt);
}

// The bucket stopped outright part way through the launch pass: the pass reports its failure and every
// WAV stays; with the bucket started again, the next launch's pass puts the rest in place and only then
// lets the recordings go.
TEST_F(BackupSession, ABucketStoppedDuringAPassKeepsEveryRecordingUntilTheNextPassHasItsCopy) {
    ASSERT_NO_FATAL_FAILURE(setUpBackup());
    // Uploads stall a moment on the server, so the stop lands in the middle of the pass.
    bucket.script({{"stallSeconds", 0.3}, {"stallMethod", "PUT"}});
    pid_t app = launch();
    const auto puts = [&] {
        std::size_t count = 0;
        for (const auto& request : bucket.requests()) count += request["method"] == "PUT";
        return count;
    };
    ASSERT_TRUE(eventually([&] { return puts() >= 4; }, 120s)) << logFile();
    bucket.kill();
    const std::regex failedPass(R"(sync: \d+ uploaded, [1-9]\d* failed, 0 recording\(s\) removed locally)");
    ASSERT_TRUE(eventually([&] { return std::regex_search(logFile(), failedPass); }, 120s)) << logFile();
    for (const auto& id : ids)
        for (const auto& [track, length] : seconds) EXPECT_TRUE(fs::exists(wav(id, track))) << id << " " << track;
    ::kill(app, SIGTERM);
    ASSERT_EQ(exitStatus(app), 0);

    bucket.restart();
    app = launch();
    const std::regex completePass(R"(sync: \d+ uploaded, 0 failed, 6 recording\(s\) removed locally)");
    ASSERT_TRUE(eventually([&] { return std::regex_search(logFile(), completePass); }, 180s)) << logFile();
    expectEveryObjectInPlace();
    for (const auto& id : ids)
        for (const auto& [track, length] : seconds) EXPECT_FALSE(fs::exists(wav(id, track))) << id << " " << track;
}

// A call whose track the launch pass moved into the bucket: `--speaker-hints` says where the recording
// is without asking the bucket for anything, and compares the voices in the copy the player fetches.
TEST_F(BackupSession, SpeakerHintsFindTheCallTrackInTheBucketAndInItsFetchedCopy) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    ASSERT_NO_FATAL_FAILURE(setUpBackup());
    // The first meeting's call: one voice, then another, and its transcript naming both.
    const auto call = LorvanAudio::testing::twoVoicesInTurn(12);
    {
        LorvanAudio::AudioFileWriter writer(wav(ids[0], "remote"), 16000);
        writer.append(call);
        writer.close();
    }
    using LorvanCore::testing::spokenSegment;
    const LorvanCore::MeetingTranscript meeting =
        LorvanCore::testing::TranscriptBuilder()
            .id(ids[0])
            .title("Meeting 0")
            .startedAt(std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + 9h)
            .duration(24)
            .said(spokenSegment(0.5, 4, "Speaker 1", "the numbers look fine"))
            .said(spokenSegment(4.5, 8, "Speaker 1", "we can ship on friday"))
            .said(spokenSegment(8.5, 11.5, "Speaker 1", "what do you think, Anna?"))
            .said(spokenSegment(12.5, 16, "Speaker 2", "friday works for me"))
            .said(spokenSegment(16.5, 20, "Speaker 2", "I will tell the team"))
            .said(spokenSegment(20.5, 24, "Speaker 2", "and send the notes"));
    const fs::path record =
        fs::path(LorvanCore::TranscriptExporter::write(meeting, data() / "Transcripts")).replace_extension("json");
    pid_t app = 0;
    ASSERT_TRUE(launchUntilBackedUp(app));
    ASSERT_FALSE(fs::exists(wav(ids[0], "remote")));
    ::kill(app, SIGTERM);
    ASSERT_EQ(exitStatus(app), 0);

    const std::string voices =
        "Speaker 2: 10 s, 1 turns, suggested [Anna\u00d71]\nSpeaker 1: 10 s, 1 turns, suggested []\n";
    const fs::path playback = home.path() / "cache" / "Miravo" / "Storage" / "Playback";
    bucket.script({});
    const auto remote = cli_run::runMiravo(home.path(), {"--speaker-hints", record.string()});
    EXPECT_EQ(remote.status, 0) << remote.err;
    EXPECT_EQ(remote.out, voices + "The recording is only in the bucket.\n");
    EXPECT_EQ(remote.err, "");
    // It only reads: nothing fetched, nothing asked of the bucket.
    EXPECT_EQ(bucket.requests(), nlohmann::json::array());
    EXPECT_FALSE(fs::exists(playback));

    // Fetched where the player keeps its copies, as playing the meeting does.
    const auto bucketClient = client();
    fs::create_directories(playback / ids[0]);
    bucketClient.download(bucketClient.key("meetings/" + ids[0] + "/audio/remote.m4a"),
                          playback / ids[0] / "remote.m4a");
    const auto compared = cli_run::runMiravo(home.path(), {"--speaker-hints", record.string()},
                                             {{"LORVAN_MODELS_DIR", fs::path(AUDIO_SPEAKER_MODELS).string()}});
    EXPECT_EQ(compared.status, 0) << compared.err;
    ASSERT_TRUE(compared.out.starts_with(voices)) << compared.out;
    EXPECT_TRUE(std::regex_match(compared.out.substr(voices.size()), cli_run::speakerHintsComparison()))
        << compared.out;
}

}  // namespace
}  // namespace shell_session
