#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>

#include "LorvanApp/Controllers/Meetings/Playback/MeetingPlayer.h"
#include "LorvanApp/Controllers/Meetings/Recorded/RecordedMeeting.h"
#include "LorvanApp/ViewModels/Meetings/SpeakerSheet.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/audio/PcmBlock.h"
#include "platform/audio/PipeWireAudioBackend.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

using LorvanApp::MeetingPlayer;
using LorvanCore::AttributionSource;
using LorvanCore::testing::spokenSegment;
using LorvanCore::testing::TranscriptBuilder;
using namespace sessiontest;

namespace {

// 16 kHz mono 16-bit with 0.2 s bursts of `hz` at the given times, silence elsewhere.
void writeBursts(const std::filesystem::path& path, double seconds, const std::vector<double>& at, double hz) {
    const uint32_t rate = 16000;
    std::vector<int16_t> samples(std::size_t(seconds * rate), 0);
    for (double start : at)
        for (std::size_t i = std::size_t(start * rate); i < std::size_t((start + 0.2) * rate) && i < samples.size(); ++i)
            samples[i] = int16_t(std::lround(0.4 * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    wavtest::writeFile(path, wavtest::wav({.channels = 1, .rate = rate}, wavtest::pcm16(samples)));
}

std::vector<float> readMono(const std::filesystem::path& path) {
    auto input = platform::AudioFileInput::open(path);
    std::vector<float> out, scratch;
    for (auto block = input->read(16000); block.frames > 0; block = input->read(16000))
        platform::appendMonoConverted(block, nullptr, scratch, out);
    return out;
}

// Onset times (s) of bursts of `hz` in 16 kHz audio. A busy machine's sound server drops or repeats a
// period now and then; the window over that seam is no clean tone, so a burst counts as ended only after
// 100 ms without it (bursts here are at least 300 ms apart).
std::vector<double> onsets(const std::vector<float>& x, double hz) {
    std::vector<double> out;
    const std::size_t window = 320;  // 20 ms
    double lastOn = -1;
    for (std::size_t i = 0; i + window <= x.size(); i += window / 2) {
        std::vector<float> piece(x.begin() + std::ptrdiff_t(i), x.begin() + std::ptrdiff_t(i + window));
        double energy = 0;
        for (float v : piece) energy += double(v) * v;
        if (std::sqrt(energy / double(window)) <= 0.05 || toneShare(piece, hz, 16000) <= 0.5) continue;
        const double at = double(i) / 16000;
        if (lastOn < 0 || at - lastOn > 0.1) out.push_back(at);
        lastOn = at;
    }
    return out;
}

// The sink's monitor recorded to `path` at 16 kHz mono.
Child recordMonitor(const std::filesystem::path& path) {
    return Child({"pw-record", "--target", PrivateDaemon::sink, "-P", "{ stream.capture.sink=true }", "--rate",
                  "16000", "--channels", "1", "--format", "f32", path.string()});
}

// The file exists as soon as the recorder starts, but its stream is linked to the monitor only later: on
// a busy machine the first burst would be played before anyone listens. A tenth of a second of samples
// on disk means the link is up.
bool monitorFlows(const std::filesystem::path& path) {
    return eventually([&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        return !error && size > 44 + 1600 * sizeof(float);
    });
}

// The main thread is the test's: posted work waits in a queue the test drains.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(job));
    }
    void drain() {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex);
            jobs.swap(posted);
        }
        for (auto& job : jobs) job();
    }
};

// A stored call played through a private daemon's sink and recorded from its monitor: both tracks in
// one stream, each at its offset, so the call's bursts come the stored 2 s after the microphone's.
TEST(PlaybackSession, PlaysBothTracksInStepOnTheDefaultOutput) {
    if (!env("MIRAVO_TEST_SINK")) GTEST_SKIP() << "needs scripts/test-session";
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.up());
    auto backend = platform::makePipeWireAudioBackend();
    // A private daemon's session manager picks the default output on its own time: on two cores busy with
    // the rest of the suite that took over ten seconds.
    ASSERT_TRUE(eventually([&] { return backend->defaultOutput().has_value(); }, std::chrono::seconds(30)))
        << "the private daemon showed no default output in 30 s";

    platform::testing::ScratchFolder scratch("playback-session");
    const auto folder = scratch.path() / "Recordings" / "call";
    std::filesystem::create_directories(folder);
    LorvanCore::RecordingSession session;
    session.remoteOffset = 2.0;
    session.mode = LorvanCore::MeetingMode::online;
    session.save(folder);
    writeBursts(folder / "local.wav", 6, {0.5, 3.0}, 600);
    writeBursts(folder / "remote.wav", 4, {0.5}, 1100);

    MainQueue main;
    MeetingPlayer::Services s;
    s.audio = backend.get();
    s.timers = &platform::TimerService::system();
    s.post = [&](std::function<void()> job) { main.post(std::move(job)); };
    s.recordings = scratch.path() / "Recordings";
    s.playback = scratch.path() / "Playback";
    auto transcript = TranscriptBuilder().id("call").duration(6).said(spokenSegment(0, 6, "Me", "Hello."));
    MeetingPlayer player(transcript, s);

    const auto recorded = scratch.path() / "monitor.wav";
    Child recorder = recordMonitor(recorded);
    ASSERT_TRUE(monitorFlows(recorded));
    player.play(0);
    ASSERT_TRUE(player.playing());
    ASSERT_TRUE(eventually(
        [&] {
            main.drain();
            return !player.playing();
        },
        std::chrono::seconds(15)));
    EXPECT_EQ(player.time(), 6);  // the end pauses the player at the meeting's length
    recorder.stop();

    const auto heard = readMono(recorded);
    const auto microphone = onsets(heard, 600);
    const auto call = onsets(heard, 1100);
    ASSERT_EQ(microphone.size(), 2u) << keepAudio(std::filesystem::path(MIRAVO_BINARY_DIR) / "test-output" /
                                                      "PlaysBothTracksInStep", "monitor", heard);
    ASSERT_EQ(call.size(), 1u);
    // In step within two of the server's periods, judged on the call's burst and the microphone's burst
    // half a second after it: over longer spans the monitor's own recorder, starved on a busy machine,
    // loses stretches (90 ms seen), which moves later onsets earlier in its file.
    EXPECT_NEAR(microphone[1] - call[0], 0.5, 0.05);
    EXPECT_NEAR(call[0] - microphone[0], 2.0, 0.15);
}

// A card's Listen in the "Who spoke?" sheet: the voice's sample stretch of the call track plays on the
// default output and stops at its end; what comes before and after it is not heard.
TEST(PlaybackSession, AVoiceCardsListenPlaysItsSampleAndStopsAtItsEnd) {
    if (!env("MIRAVO_TEST_SINK")) GTEST_SKIP() << "needs scripts/test-session";
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.up());
    auto backend = platform::makePipeWireAudioBackend();
    // A private daemon's session manager picks the default output on its own time: on two cores busy with
    // the rest of the suite that took over ten seconds.
    ASSERT_TRUE(eventually([&] { return backend->defaultOutput().has_value(); }, std::chrono::seconds(30)))
        << "the private daemon showed no default output in 30 s";

    platform::testing::ScratchFolder scratch("listen-session");
    const auto folder = scratch.path() / "Recordings" / "call";
    std::filesystem::create_directories(folder);
    LorvanCore::RecordingSession session;
    session.mode = LorvanCore::MeetingMode::online;
    session.save(folder);
    writeBursts(folder / "local.wav", 10, {0.5}, 600);
    writeBursts(folder / "remote.wav", 10, {2.5, 4.0, 6.0, 8.0}, 1100);

    platform::UserDefaults defaults{"app.miravo.tests", scratch.path() / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanCore::TranscriptStore store{scratch.path() / "Transcripts"};
    std::filesystem::create_directories(store.directory());
    LorvanCore::TranscriptExporter::write(
        TranscriptBuilder()
            .id("call")
            .title("Call")
            .duration(10)
            .said(spokenSegment(0, 2, "Me", "Hello.", AttributionSource::localMicrophone))
            .said(spokenSegment(2, 5, "Speaker 2", "Hi, the numbers are in.", AttributionSource::voiceSeparation))
            .said(spokenSegment(5.5, 9.5, "Speaker 3", "Good, send them over.", AttributionSource::voiceSeparation)),
        store.directory());
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 1u);

    MainQueue main;
    const auto post = [&](std::function<void()> job) { main.post(std::move(job)); };
    LorvanApp::RecordedMeeting::Services m;
    m.store = &store;
    m.settings = &settings;
    m.post = post;
    m.spawn = [](std::function<void()> job) { job(); };
    LorvanApp::RecordedMeeting meeting(store.transcripts()[0], m);
    MeetingPlayer::Services p;
    p.audio = backend.get();
    p.timers = &platform::TimerService::system();
    p.post = post;
    p.recordings = scratch.path() / "Recordings";
    p.playback = scratch.path() / "Playback";
    MeetingPlayer player(meeting.transcript(), p);
    LorvanApp::SpeakerSheetModel::Services sheetServices;
    sheetServices.post = post;
    sheetServices.spawn = [](std::function<void()> job) { job(); };
    LorvanApp::SpeakerSheetModel sheet(meeting, player, sheetServices, [] {});

    const auto recorded = scratch.path() / "monitor.wav";
    Child recorder = recordMonitor(recorded);
    ASSERT_TRUE(monitorFlows(recorded));
    sheet.listen("Speaker 2");
    ASSERT_TRUE(player.playing());
    EXPECT_EQ(sheet.sampling(), "Speaker 2");
    ASSERT_TRUE(eventually(
        [&] {
            main.drain();
            return !player.playing();
        },
        std::chrono::seconds(15)));
    EXPECT_NEAR(player.time(), 5, 0.1);  // paused at the sample's end
    // Let anything that would still come after the end reach the monitor before it stops.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) main.drain();
    recorder.stop();

    const auto heard = readMono(recorded);
    const auto call = onsets(heard, 1100);
    ASSERT_EQ(call.size(), 2u) << keepAudio(std::filesystem::path(MIRAVO_BINARY_DIR) / "test-output" /
                                                "AVoiceCardsListen", "monitor", heard);
    EXPECT_NEAR(call[1] - call[0], 1.5, 0.05);
    EXPECT_TRUE(onsets(heard, 600).empty()) << "the microphone's burst lies before the sample";
}

}  // namespace
