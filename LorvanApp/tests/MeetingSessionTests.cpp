// A meeting recorded end to end by the meeting controller over the real desktop (the driver program):
// PipeWire's test sink carries the call of a player process the controller taps, the test microphone
// the user's turns in the gaps, the tiny Whisper model writes the live transcript and the generated
// diarizer set tells voices apart. Runs inside scripts/test-session.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/tests/SpawnArguments.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Prompts/MeetingNotesWriter.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "audio/Capture/ProcessAudioTap.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/DiarizerVoices.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sessiontest::Child;
using sessiontest::env;
using sessiontest::eventually;

// Two-second turns: the call speaks in the even ones, the user in the odd ones.
constexpr double turnSeconds = 2;
constexpr int rate = 48000;

void writeTurns(const fs::path& file, double hz, bool evenTurns, double seconds) {
    std::vector<std::int16_t> samples;
    for (int turn = 0; turn * turnSeconds < seconds; ++turn) {
        auto part = (turn % 2 == 0) == evenTurns ? wavtest::tone(hz, turnSeconds, rate, 1, 0.4)
                                                 : std::vector<std::int16_t>(std::size_t(turnSeconds * rate), 0);
        samples.insert(samples.end(), part.begin(), part.end());
    }
    wavtest::writeFile(file, wavtest::wav({.channels = 1, .rate = rate}, wavtest::pcm16(samples)));
}

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::optional<std::string> lineAfter(const fs::path& file, const std::string& prefix) {
    for (const auto& line : lines(file))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::nullopt;
}

class MeetingSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!env("MIRAVO_TEST_SOURCE") || !env("MIRAVO_TEST_SINK")) GTEST_SKIP() << "needs scripts/test-session";
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const auto folder = root / name;
            fs::create_directories(folder);
            ::setenv(name, folder.c_str(), 1);
        }
        recordings = root / "XDG_DATA_HOME" / "Miravo" / "Recordings";
        transcripts = root / "XDG_DATA_HOME" / "Miravo" / "Transcripts";
        writeTurns(root / "call.wav", 300, true, 120);
        writeTurns(root / "voice.wav", 1200, false, 120);
    }
    void TearDown() override {
        voice.reset();
        call.reset();
        if (HasFailure()) scratch.keep();
    }

    // The call application (a player under a name of its own) and the user's voice start together.
    // Started `silent`, the application plays nothing until `beginTheCallsStream()`, as one whose call
    // audio begins after the recording did.
    void startTheCall(bool silent = false) {
        const auto app = root / ("call-app-" + std::to_string(::getpid()));
        fs::copy_file("/usr/bin/pw-cat", app);
        std::vector<std::string> play{app.string(), "--playback", "--target", env("MIRAVO_TEST_SINK"),
                                      (root / "call.wav").string()};
        if (silent) {
            play.insert(play.begin(), {"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done; exec \"$@\"",
                                       callBegins().string()});
        }
        call = std::make_unique<Child>(std::move(play));
        if (!silent) {
            ASSERT_TRUE(
                eventually([&] { return !LorvanAudio::ProcessAudioTap::tappableObjects({call->pid()}).empty(); }));
        }
        voice = sessiontest::playIntoSource(root / "voice.wav", env("MIRAVO_TEST_SOURCE"),
                                            "miravo-meeting-voice-" + std::to_string(::getpid()));
        ASSERT_TRUE(voice);
    }
    fs::path callBegins() const { return root / "call-begins"; }
    void beginTheCallsStream() { std::ofstream{callBegins()}; }

    std::unique_ptr<Child> driver(const fs::path& status, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {MEETING_DRIVER, status.string()});
        return std::make_unique<Child>(std::move(arguments));
    }
    // Waits for the driver to end by itself; its exit status, or -1 when it did not end in time.
    static int exitStatus(Child& child, std::chrono::seconds bound = 180s) {
        int status = -1;
        bool ended = eventually(
            [&] {
                const auto raw = child.reapIfEnded();
                if (!raw) return false;
                status = WIFEXITED(*raw) ? WEXITSTATUS(*raw) : 128 + WTERMSIG(*raw);
                return true;
            },
            bound);
        return ended ? status : -1;
    }

    static LorvanCore::MeetingTranscript storedTranscript(const fs::path& markdown) {
        auto json = markdown;
        json.replace_extension("json");
        std::ifstream in(json);
        return nlohmann::json::parse(in).get<LorvanCore::MeetingTranscript>();
    }
    static double seconds(const fs::path& track) {
        return LorvanAudio::AudioFileReader::trackDuration(track).value_or(-1);
    }

    platform::testing::ScratchFolder scratch{"meeting-session"};
    const fs::path root = scratch.path();
    fs::path recordings, transcripts;
    std::unique_ptr<Child> call, voice;
};

TEST_F(MeetingSession, ACallIsRecordedAndFiledWithTheTurnsOfBothTracks) {
    startTheCall();
    const auto status = root / "status";
    auto run = driver(status, {"record", "15", std::to_string(call->pid())});
    ASSERT_EQ(exitStatus(*run), 0) << ::testing::PrintToString(lines(status));
    run->stop();

    const auto folder = lineAfter(status, "recording ");
    ASSERT_TRUE(folder);
    for (const char* track : {"local.wav", "remote.wav", "local-transcription.wav"})
        EXPECT_GT(seconds(fs::path(*folder) / track), 10) << track;
    const auto session = LorvanCore::RecordingSession::load(*folder);
    EXPECT_EQ(session.resolvedMode(), LorvanCore::MeetingMode::online);
    // Each track's first sample came after the meeting's start, within moments of it.
    for (double offset : {session.localOffset, session.remoteOffset}) {
        EXPECT_GT(offset, 0);
        EXPECT_LT(offset, 5);
    }
    LorvanCore::MeetingDatabase database(*folder, fs::path(*folder).filename().string());
    EXPECT_EQ(database.status(), LorvanCore::MeetingStatus::complete);

    const auto markdown = lineAfter(status, "finished ");
    ASSERT_TRUE(markdown);
    EXPECT_EQ(fs::path(*markdown).parent_path(), transcripts);
    EXPECT_EQ(fs::path(*markdown).filename().string().rfind("meeting-", 0), 0u);
    ASSERT_TRUE(fs::exists(*markdown));
    const auto transcript = storedTranscript(*markdown);
    std::set<std::string> userLines, callSpeakers;
    for (const auto& segment : transcript.segments) {
        if (segment.source == LorvanCore::AttributionSource::localMicrophone) {
            userLines.insert(segment.speaker);
        } else {
            callSpeakers.insert(segment.speaker);
        }
    }
    EXPECT_EQ(userLines, std::set<std::string>{"Ana"});
    EXPECT_FALSE(callSpeakers.empty());
    EXPECT_EQ(callSpeakers.count("Ana"), 0u);
    std::stringstream text;
    text << std::ifstream(*markdown).rdbuf();
    EXPECT_NE(text.str().find("hello"), std::string::npos) << text.str();
}

// A meeting the controller recorded and filed, drawn by `Miravo --design-previews` with
// LORVAN_PREVIEW_TRANSCRIPT on its stored file, as a developer looks at a real meeting: whole, then cut
// to the segments starting in its second half. The stored file is only read; nothing stays behind.
TEST_F(MeetingSession, TheFiledMeetingIsDrawnByTheRealMeetingPreview) {
    startTheCall();
    const auto status = root / "status";
    auto run = driver(status, {"record", "15", std::to_string(call->pid())});
    ASSERT_EQ(exitStatus(*run), 0) << ::testing::PrintToString(lines(status));
    run->stop();
    const auto markdown = lineAfter(status, "finished ");
    ASSERT_TRUE(markdown);
    auto json = fs::path(*markdown);
    json.replace_extension("json");
    const auto transcript = storedTranscript(*markdown);
    ASSERT_GE(transcript.segments.size(), 2u);
    const auto read = [](const fs::path& file) {
        std::stringstream text;
        text << std::ifstream(file, std::ios::binary).rdbuf();
        return text.str();
    };
    const auto stored = read(json);

    const double half = transcript.segments[transcript.segments.size() / 2].start;
    char from[32];
    std::snprintf(from, sizeof from, "%.17g", half);  // the very start, read back exactly
    const std::size_t secondHalf = std::size_t(std::count_if(transcript.segments.begin(), transcript.segments.end(),
                                                             [&](const auto& s) { return s.start >= half; }));
    struct Case {
        std::string range;  // the variables' assignments for the shell
        std::size_t kept;
    };
    const Case cases[] = {{"", transcript.segments.size()},
                          {"LORVAN_PREVIEW_FROM=" + std::string(from) + " LORVAN_PREVIEW_TO=inf", secondHalf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto out = root / "previews";
        const auto temporary = root / "preview-tmp";
        fs::remove_all(out);
        fs::create_directories(temporary);
        const auto printed = commandOutput(
            "env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR='" + temporary.string() + "' LORVAN_PREVIEW_TRANSCRIPT='" +
            json.string() + "' " + c.range + " '" + std::string(MIRAVO_APP_BINARY) + "' --design-previews '" +
            out.string() + "' 2>'" + (root / "preview-errors").string() + "'");
        EXPECT_EQ(printed, "Rendered " + std::to_string(c.kept) + " segments of " + json.filename().string() + ": " +
                               out.string() + "\n")
            << read(root / "preview-errors");
        // Each image at its size in pixels, as its PNG header says.
        for (const auto& [name, width, height] : {std::tuple{"lorvan-meeting-real.png", 1180, 1100},
                                                  {"lorvan-meeting-real-dark.png", 1180, 1100},
                                                  {"lorvan-meeting-real-narrow.png", 681, 1100},
                                                  {"lorvan-speakers.png", 760, 760},
                                                  {"lorvan-speakers-dark.png", 760, 760}}) {
            const auto png = read(out / name);
            ASSERT_GE(png.size(), 24u) << name;
            const auto number = [&](std::size_t at) {
                return int(std::uint8_t(png[at])) << 24 | int(std::uint8_t(png[at + 1])) << 16 |
                       int(std::uint8_t(png[at + 2])) << 8 | int(std::uint8_t(png[at + 3]));
            };
            EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
            EXPECT_EQ(number(16), width) << name;
            EXPECT_EQ(number(20), height) << name;
        }
        EXPECT_TRUE(fs::is_empty(temporary)) << "a temporary folder or settings suite was left behind";
    }
    EXPECT_EQ(read(json), stored);
}

// The call's stream begins a while after the recording, as when the call application joins the call
// late; the recording is killed and finished at the next launch.
TEST_F(MeetingSession, AKilledRecordingIsFinishedAtTheNextLaunchWithItsAudioUpToTheKill) {
    startTheCall(true);
    const auto status = root / "status";
    const auto spawnedAt = std::chrono::steady_clock::now();
    auto run = driver(status, {"record", "600", std::to_string(call->pid())});
    ASSERT_TRUE(eventually([&] { return lineAfter(status, "recording ").has_value(); }, 60s))
        << ::testing::PrintToString(lines(status));
    const auto recordingSeenAt = std::chrono::steady_clock::now();
    const auto folder = lineAfter(status, "recording ");
    ASSERT_TRUE(folder);
    std::this_thread::sleep_for(1500ms);  // the call's stream comes this much later than the microphone's
    beginTheCallsStream();
    const double callDelay = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingSeenAt).count();
    const auto remote = fs::path(*folder) / "remote.wav";
    const auto local = fs::path(*folder) / "local.wav";
    ASSERT_TRUE(eventually([&] { return seconds(remote) >= 1; }, 60s)) << ::testing::PrintToString(lines(status));
    ASSERT_TRUE(eventually([&] { return lineAfter(status, "turns ").has_value(); }, 120s))
        << ::testing::PrintToString(lines(status));
    ::kill(run->pid(), SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();
    run->stop();

    // The microphone's track holds the audio up to the kill, within a second: no less than the time the
    // test saw the recording run, no more than the driver lived.
    const double localLength = seconds(local), remoteLength = seconds(remote);
    EXPECT_GE(localLength, std::chrono::duration<double>(killedAt - recordingSeenAt).count() - 1);
    EXPECT_LE(localLength, std::chrono::duration<double>(killedAt - spawnedAt).count() + 1);

    const auto second = root / "second";
    auto recover = driver(second, {"recover"});
    ASSERT_EQ(exitStatus(*recover), 0) << ::testing::PrintToString(lines(second));
    EXPECT_EQ(lineAfter(second, "interrupted "), folder);
    EXPECT_EQ(lineAfter(second, "left "), "0");
    const auto markdown = lineAfter(second, "finished ");
    ASSERT_TRUE(markdown);
    EXPECT_FALSE(storedTranscript(*markdown).segments.empty());
    LorvanCore::MeetingDatabase database(*folder, fs::path(*folder).filename().string());
    EXPECT_EQ(database.status(), LorvanCore::MeetingStatus::complete);

    // The recovered meeting knows where each track began: the call's no earlier than its stream, and
    // each track laid from its start runs up to the kill, so the two lie in step.
    const auto session = LorvanCore::RecordingSession::load(*folder);
    const auto placement = ::testing::Message() << "microphone from " << session.localOffset << " s for "
                                                << localLength << " s, call from " << session.remoteOffset
                                                << " s for " << remoteLength << " s, its stream began " << callDelay
                                                << " s after the recording showed";
    EXPECT_GT(session.remoteOffset, callDelay - 0.1) << placement;
    EXPECT_NEAR(session.remoteOffset - session.localOffset, localLength - remoteLength, 0.25) << placement;
}

// A call of three espeak-ng voices taking turns, recorded by a user without the speaker models: the
// acoustic fallback labels the call's speakers, and one label for every voice fails.
TEST_F(MeetingSession, TheVoicesOfACallGetLabelsOfTheirOwn) {
    if (!LorvanAudio::testing::diarizerVoicesAvailable()) GTEST_SKIP() << "needs espeak-ng (scripts/bootstrap)";
    constexpr int voices = 3;
    const auto meeting = LorvanAudio::testing::voiceMeeting(voices, 80);
    LorvanAudio::AudioFileWriter callAudio(root / "call.wav", 16000);
    callAudio.append(meeting.samples);
    callAudio.close();
    startTheCall();
    const auto status = root / "status";
    auto run = driver(status, {"record", "60", std::to_string(call->pid()), "without-speaker-models"});
    ASSERT_EQ(exitStatus(*run), 0) << ::testing::PrintToString(lines(status));
    run->stop();

    const auto markdown = lineAfter(status, "finished ");
    ASSERT_TRUE(markdown);
    std::set<std::string> callSpeakers;
    for (const auto& segment : storedTranscript(*markdown).segments)
        if (segment.source != LorvanCore::AttributionSource::localMicrophone) callSpeakers.insert(segment.speaker);
    EXPECT_GE(callSpeakers.size(), 2u) << ::testing::PrintToString(callSpeakers);
    EXPECT_LE(callSpeakers.size(), std::size_t(voices + 1)) << ::testing::PrintToString(callSpeakers);
}

// Recovery ends its program once the meeting is finished, also on two busy cores: thirty recoveries
// of copies of one killed recording, each pinned beside two busy loops, none outlives its outcome.
TEST_F(MeetingSession, RecoveringOnTwoBusyCoresAlwaysEnds) {
    startTheCall();
    const auto status = root / "status";
    auto run = driver(status, {"record", "600", std::to_string(call->pid())});
    ASSERT_TRUE(eventually([&] { return lineAfter(status, "turns ").has_value(); }, 120s))
        << ::testing::PrintToString(lines(status));
    ::kill(run->pid(), SIGKILL);
    run->stop();
    call.reset();
    voice.reset();
    const auto data = root / "XDG_DATA_HOME";

    // The first two processors this test may run on (a machine, or a container's share of one, with
    // one has only that one); processors 0 and 1 need not be among them. The children inherit the
    // mask from this thread, so every thread of a recovery is held to them from its first instruction.
    cpu_set_t allowed, two;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    CPU_ZERO(&two);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two);
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    struct Unpin {
        cpu_set_t mask;
        ~Unpin() { ::sched_setaffinity(0, sizeof mask, &mask); }
    } unpin{allowed};
    // Each loop ends with this test's process too: killed by a timeout, it had left them spinning for good.
    std::vector<std::unique_ptr<Child>> busy;
    for (int i = 0; i < 2; ++i)
        busy.push_back(std::make_unique<Child>(
            std::vector<std::string>{"sh", "-c", "while kill -0 \"$PPID\" 2>/dev/null; do :; done"}));

    for (int attempt = 0; attempt < 30; ++attempt) {
        SCOPED_TRACE("recovery " + std::to_string(attempt));
        const auto copy = root / ("copy-" + std::to_string(attempt));
        fs::remove_all(copy);
        fs::copy(data, copy, fs::copy_options::recursive);
        ::setenv("XDG_DATA_HOME", copy.c_str(), 1);
        const auto outcome = root / ("recovered-" + std::to_string(attempt));
        auto recover = driver(outcome, {"recover"});
        ASSERT_EQ(exitStatus(*recover, 120s), 0) << ::testing::PrintToString(lines(outcome));
        EXPECT_EQ(lineAfter(outcome, "left "), "0");
        fs::remove_all(copy);
    }
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
}

}  // namespace

namespace {

// The language-model requests of a meeting: the local text model's server gets its own key, every
// other endpoint the keychain's token; the notes writer's client waits longer than the live tidying's.
TEST(MeetingDesktopRequests, TokensAndTimeOutsFollowTheEndpoint) {
    if (!env("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session (the keychain)";
    const auto localKey = [] { return std::string("server-key"); };
    const LorvanCore::CloudEndpoint local{LorvanCore::CloudAPIFormat::openAICompatible,
                                          LorvanCore::LocalLLMCatalog::endpointURL(), "local-model"};
    const LorvanCore::CloudEndpoint remote{LorvanCore::CloudAPIFormat::openAICompatible,
                                           "https://models.example.test/v1/chat/completions", "notes-model"};
    struct Case {
        const LorvanCore::CloudEndpoint* endpoint;
        std::string stored;
        std::string expected;
    } cases[] = {
        {&local, "", "server-key"}, {&local, "stored", "server-key"}, {&remote, "stored", "stored"}, {&remote, "", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(LorvanApp::MeetingDesktop::textToken(*c.endpoint, c.stored, localKey), c.expected)
            << c.endpoint->url << " with \"" << c.stored << "\"";
    EXPECT_EQ(LorvanApp::MeetingDesktop::textToken(local, "", {}), "");

    EXPECT_EQ(LorvanApp::MeetingDesktop::notesModel(remote, localKey)->timeoutSeconds(),
              LorvanCore::MeetingNotesWriter::clientTimeoutSeconds);
    EXPECT_EQ(LorvanApp::EndpointTextModel(remote, "").timeoutSeconds(), 180);
}

}  // namespace
