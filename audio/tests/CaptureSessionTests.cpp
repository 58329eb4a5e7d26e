#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <sched.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "audio/Capture/AudioDevices.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Capture/MicRecorder.h"
#include "audio/Capture/ProcessAudioTap.h"
#include "platform/audio/PipeWireAudioBackend.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/audio/testing/WavBytes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/foundation/testing/ShellWord.h"

using namespace LorvanAudio;
using namespace sessiontest;
using platform::testing::shellWord;

namespace {

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

double absoluteNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What a recorder handed to its sample callback, for comparing with the track it wrote.
class Delivered {
public:
    std::function<void(const std::vector<float>&)> handler() {
        return [this](const std::vector<float>& s) {
            std::lock_guard lock(mutex_);
            samples_.insert(samples_.end(), s.begin(), s.end());
        };
    }
    // Whether at least `seconds` came, the newest second holding the tone; then where that second
    // ends. The player's audio arrives when the machine lets it, so tests wait on it, not on a count.
    std::optional<std::size_t> toneHeard(double hz, double seconds) {
        std::lock_guard lock(mutex_);
        if (samples_.size() < std::size_t(seconds * 16000)) return std::nullopt;
        if (toneShare(std::vector<float>(samples_.end() - 16000, samples_.end()), hz, 16000) <= 0.5)
            return std::nullopt;
        return samples_.size();
    }
    std::vector<float> snapshot() {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    std::mutex mutex_;
    std::vector<float> samples_;
};

// The track holds exactly the audio that was delivered (as 16-bit samples), and the second that was
// heard holding the tone holds it in the track too: nothing lost, added or moved on the way.
void expectTrackHoldsTheTone(const std::vector<float>& track, const std::vector<float>& delivered,
                             std::size_t heardUpTo, double hz, const std::filesystem::path& keepIn) {
    ASSERT_EQ(track.size(), delivered.size()) << keepAudio(keepIn, "track", track);
    std::size_t firstDifference = track.size();
    for (std::size_t i = 0; i < track.size() && firstDifference == track.size(); ++i)
        if (std::abs(track[i] - std::clamp(delivered[i], -1.0f, 1.0f)) > 1e-3f) firstDifference = i;
    EXPECT_EQ(firstDifference, track.size()) << keepAudio(keepIn, "track", track);
    ASSERT_GE(heardUpTo, 16000u);
    ASSERT_LE(heardUpTo, track.size());
    const std::vector<float> heard(track.begin() + std::ptrdiff_t(heardUpTo - 16000),
                                   track.begin() + std::ptrdiff_t(heardUpTo));
    EXPECT_GT(toneShare(heard, hz, 16000), 0.5) << keepAudio(keepIn, "track", track);
}

// Audio a failed check looked at is kept here.
std::filesystem::path outputFolder() {
    return std::filesystem::path(MIRAVO_BINARY_DIR) / "test-output" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!env("MIRAVO_TEST_SOURCE") || !env("MIRAVO_TEST_SINK")) GTEST_SKIP() << "needs scripts/test-session";
        scratch_ = std::filesystem::path(MIRAVO_BINARY_DIR) / "test-scratch" /
                   ("session-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(scratch_);
        unique_ = std::to_string(getpid());
        // Connects the shared backend and starts the timer service, so their threads (which live
        // as long as the process) are counted in the baseline.
        AudioDevices::inputDevices();
        platform::TimerService::system();
    }
    void TearDown() override { std::filesystem::remove_all(scratch_); }

    std::filesystem::path scratch_;
    std::string unique_;
};

// On a daemon of its own: other programs' players (their tones) never reach its microphone.
TEST_F(CaptureSessionTest, MicrophoneTrackHoldsThePlayedToneAndStopLeavesNothing) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.up());
    auto backend = platform::makePipeWireAudioBackend();
    auto tone = scratch_ / "speaker.wav";
    writeToneWav(tone, 440, 30);
    ASSERT_TRUE(eventually([&] { return AudioDevices::device(PrivateDaemon::source, *backend).has_value(); }));
    const std::size_t threadsBefore = threadCount();
    Delivered delivered;
    auto recorder = MicRecorder::make(std::string(PrivateDaemon::source),
                                      {backend.get(), &platform::AbsoluteClock::system(),
                                       &platform::MonotonicClock::system(), &platform::TimerService::system()});
    recorder->setOnSamples(delivered.handler());
    auto speaker = playIntoSource(tone, PrivateDaemon::source, "miravo-speaker-" + unique_);
    ASSERT_TRUE(speaker);
    recorder->startStreaming(scratch_ / "local.wav", absoluteNow());
    EXPECT_EQ(recorder->activeDeviceName(), "Miravo private microphone");
    // Two seconds recorded, a whole one of them with the speaker playing.
    std::optional<std::size_t> heardUpTo;
    ASSERT_TRUE(
        eventually([&] { return (heardUpTo = delivered.toneHeard(440, 2)) && recorder->currentLevel() > 0.5f; }));
    EXPECT_GT(recorder->startOffset(), 0.0);
    auto url = recorder->stopStreaming();
    ASSERT_TRUE(url);
    EXPECT_EQ(recorder->recordingError(), nullptr);
    recorder.reset();

    expectTrackHoldsTheTone(AudioFileReader::samples(*url, 16000, 0, std::nullopt), delivered.snapshot(), *heardUpTo,
                            440, outputFolder());

    EXPECT_EQ(ownNodes("miravo-microphone"), 0);
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; })) << threadCount() << " > " << threadsBefore;
}

TEST_F(CaptureSessionTest, TapRecordsTheCallApplicationAndNotAnotherProcess) {
    auto call = scratch_ / "call.wav";
    auto other = scratch_ / "other.wav";
    writeToneWav(call, 660, 30);
    writeToneWav(other, 1500, 30);
    // The call application and another program each run under an executable name of their own, so
    // that neither (nor a player of a test running in parallel) is of the other's family.
    auto callApp = scratch_ / ("call-app-" + unique_);
    auto otherPlayer = scratch_ / ("other-player-" + unique_);
    std::filesystem::copy_file("/usr/bin/pw-cat", callApp);
    std::filesystem::copy_file("/usr/bin/pw-cat", otherPlayer);
    Child caller({callApp.string(), "--playback", "--target", env("MIRAVO_TEST_SINK"), call.string()});
    Child bystander({otherPlayer.string(), "--playback", "--target", env("MIRAVO_TEST_SINK"), other.string()});
    ASSERT_TRUE(eventually([&] { return !ProcessAudioTap::tappableObjects({caller.pid()}).empty(); }));

    const std::size_t threadsBefore = threadCount();
    Delivered delivered;
    auto tap = ProcessAudioTap::make();
    tap->setOnSamples(delivered.handler());
    tap->start({caller.pid()}, "Call", absoluteNow(), scratch_ / "remote.wav");
    // Attached at the start, or by the watcher moments later when the daemon was slow.
    ASSERT_TRUE(eventually([&] { return tap->tappedProcessCount() == 1; }));
    std::optional<std::size_t> heardUpTo;
    ASSERT_TRUE(eventually([&] { return (heardUpTo = delivered.toneHeard(660, 2)) && tap->currentLevel() > 0.3f; }));
    EXPECT_FALSE(tap->isSilent(0));
    auto url = tap->stop();
    ASSERT_TRUE(url);
    EXPECT_EQ(tap->recordingError(), nullptr);
    tap.reset();

    const auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    expectTrackHoldsTheTone(track, delivered.snapshot(), *heardUpTo, 660, outputFolder());
    ASSERT_GE(track.size(), 32000u);
    EXPECT_LT(toneShare(std::vector<float>(track.end() - 16000, track.end()), 1500, 16000), 0.05);

    EXPECT_EQ(ownNodes("miravo-meeting-tap"), 0);
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; })) << threadCount() << " > " << threadsBefore;
}

TEST_F(CaptureSessionTest, RecorderFollowsARemovedMicrophoneToTheDefault) {
    const std::string name = "miravo-usb-mic-" + unique_;
    run("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name +
        " node.description=\"Miravo removable microphone\" media.class=Audio/Source/Virtual object.linger=true"
        " audio.position=[MONO] }' >/dev/null");
    ASSERT_TRUE(eventually([&] { return AudioDevices::device(name).has_value(); }));
    const uint32_t removable = AudioDevices::device(name)->id;

    auto recorder = MicRecorder::make(name);
    std::vector<std::string> lost;
    std::mutex lostMutex;
    recorder->setOnCaptureLost([&](std::exception_ptr e) {
        std::lock_guard lock(lostMutex);
        lost.push_back(describe(e));
    });
    const double sessionStart = absoluteNow();
    recorder->startStreaming(scratch_ / "local.wav", sessionStart);
    EXPECT_EQ(recorder->activeDeviceName(), "Miravo removable microphone");
    ASSERT_TRUE(eventually([&] { return recorder->startOffset() > 0; }));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    run("pw-cli destroy " + std::to_string(removable) + " >/dev/null");
    ASSERT_TRUE(eventually([&] { return recorder->deviceChanges() >= 1 && recorder->isRecording(); }));
    EXPECT_TRUE(eventually([&] { return recorder->activeDeviceName() == "Miravo test microphone"; }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double stoppedAt = absoluteNow();
    const auto url = recorder->stopStreaming();
    {
        std::lock_guard lock(lostMutex);
        EXPECT_TRUE(lost.empty());
    }
    // The time the microphone was gone and being followed stays on the track as silence: its length
    // is the wall time from its first block to the stop.
    ASSERT_TRUE(url);
    const double length = double(AudioFileReader::samples(*url, 16000, 0, std::nullopt).size()) / 16000;
    EXPECT_NEAR(length, stoppedAt - (sessionStart + recorder->startOffset()), 0.1);
}

// The call application keeps its device while its playback stream ends and another begins six seconds
// later: the tap keeps those six seconds as silence, so the second stream's audio sits at its true
// offset and the track is as long as the recording.
TEST_F(CaptureSessionTest, TapKeepsTheTimeBetweenTwoStreamsOfTheCall) {
    auto first = scratch_ / "first.wav";
    auto second = scratch_ / "second.wav";
    writeToneWav(first, 660, 3);
    // Four seconds of one tone, then another: where the change lies on the track says where the
    // second stream sits, however long the tap took to find it.
    auto secondTones = wavtest::tone(1500, 4, 48000, 1, 0.4);
    const auto after = wavtest::tone(2500, 2, 48000, 1, 0.4);
    secondTones.insert(secondTones.end(), after.begin(), after.end());
    wavtest::writeFile(second, wavtest::wav({.channels = 1, .rate = 48000}, wavtest::pcm16(secondTones)));
    const auto mark = scratch_ / "second-began";
    const std::string sink = env("MIRAVO_TEST_SINK");
    auto app = scratch_ / ("call-app-" + unique_);
    std::filesystem::copy_file("/usr/bin/pw-cat", app);
    Child caller({"sh", "-c",
                  shellWord(app) + " --playback --target " + sink + " " + shellWord(first) +
                      "; sleep 6; date +%s.%N > " + shellWord(mark) + "; exec " + shellWord(app) +
                      " --playback --target " + sink + " " + shellWord(second)});
    ASSERT_TRUE(eventually([&] { return !ProcessAudioTap::tappableObjects({caller.pid()}).empty(); }));

    // When the second stream's node shows: on a busy machine the player can take over a second to
    // connect after the mark, and its audio can never come before its node.
    std::atomic<double> secondShown{0};
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        bool gone = false;
        while (watching && secondShown == 0) {
            const bool shown = !ProcessAudioTap::tappableObjects({caller.pid()}).empty();
            // The first stream ends six seconds before the second starts: a node after a gap is the second's.
            if (!shown) gone = true;
            else if (gone) secondShown = absoluteNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Delivered delivered;
    auto tap = ProcessAudioTap::make();
    tap->setOnSamples(delivered.handler());
    const double sessionStart = absoluteNow();
    tap->start({caller.pid()}, "Call", sessionStart, scratch_ / "remote.wav");
    const bool heard = eventually([&] { return delivered.toneHeard(2500, 1).has_value(); }, std::chrono::seconds(30));
    watching = false;
    watcher.join();
    ASSERT_TRUE(heard);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double stoppedAt = absoluteNow();
    const auto url = tap->stop();
    ASSERT_TRUE(url);
    const auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    EXPECT_EQ(track.size(), delivered.snapshot().size());
    const double firstSample = sessionStart + tap->startOffset();
    EXPECT_NEAR(double(track.size()) / 16000, stoppedAt - firstSample, 0.1) << keepAudio(outputFolder(), "track", track);

    double secondBegan = 0;
    std::ifstream(mark) >> secondBegan;
    ASSERT_GT(secondBegan, firstSample);
    // The first 50 ms window that holds the second stream's last tone.
    std::size_t change = 0;
    for (; change + 800 <= track.size(); change += 800)
        if (toneShare(std::vector<float>(track.begin() + std::ptrdiff_t(change),
                                         track.begin() + std::ptrdiff_t(change + 800)),
                      2500, 16000) > 0.5)
            break;
    // The player connects between the mark and its node's showing; its audio comes in that span.
    ASSERT_GT(secondShown.load(), 0.0) << "the second stream's node was never seen";
    EXPECT_GE(double(change) / 16000, secondBegan + 4 - firstSample - 0.1) << keepAudio(outputFolder(), "track", track);
    EXPECT_LE(double(change) / 16000, secondShown + 4 - firstSample + 0.6) << keepAudio(outputFolder(), "track", track);
}

// The call application opens its stream only after the recording began, as one does when the call
// connects: the tap takes the stream when the sound server shows it, so the call's first second is on
// the track (waiting for the watcher's next round lost up to two seconds of it).
TEST_F(CaptureSessionTest, TapHearsTheStartOfAStreamOpenedWhileItRecords) {
    auto call = wavtest::tone(660, 1, 48000, 1, 0.4);
    const auto rest = wavtest::tone(1500, 2, 48000, 1, 0.4);
    call.insert(call.end(), rest.begin(), rest.end());
    const auto file = scratch_ / "call.wav";
    wavtest::writeFile(file, wavtest::wav({.channels = 1, .rate = 48000}, wavtest::pcm16(call)));
    const std::string sink = env("MIRAVO_TEST_SINK");
    auto app = scratch_ / ("call-app-" + unique_);
    std::filesystem::copy_file("/usr/bin/pw-cat", app);
    const auto go = scratch_ / "go";
    Child caller({"sh", "-c",
                  "while [ ! -e " + shellWord(go) + " ]; do sleep 0.05; done; exec " + shellWord(app) +
                      " --playback --target " + sink + " " + shellWord(file)});

    Delivered delivered;
    auto tap = ProcessAudioTap::make();
    tap->setOnSamples(delivered.handler());
    tap->start({caller.pid()}, "Call", absoluteNow(), scratch_ / "remote.wav");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first round found nothing
    std::ofstream(go).put('\n');
    const bool heard = eventually([&] { return delivered.toneHeard(1500, 1).has_value(); }, std::chrono::seconds(30));
    const auto url = tap->stop();
    ASSERT_TRUE(heard);
    ASSERT_TRUE(url);
    const auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    // The attach takes the sound server a moment, longer on a loaded machine: at least half of the first
    // second is kept (the watcher's next round, two seconds on, would have lost all of it).
    std::size_t windows = 0;
    for (std::size_t at = 0; at + 800 <= track.size(); at += 800)
        if (toneShare(std::vector<float>(track.begin() + std::ptrdiff_t(at), track.begin() + std::ptrdiff_t(at + 800)),
                      660, 16000) > 0.5)
            ++windows;
    EXPECT_GE(windows, 10u) << keepAudio(outputFolder(), "track", track);
}

// Every thread of this process on the given processors (threads made later inherit it from their maker).
void pinProcess(const cpu_set_t& set) {
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ::sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set);
}

// The capture threads starved: the recorders, the sound server client's threads and three busy loops
// share one processor. Blocks that come late or not at all become silence of their length, so both
// tracks are as long as the recording.
TEST_F(CaptureSessionTest, StarvedCaptureThreadsKeepBothTracksInTrueTime) {
    auto tone = scratch_ / "call.wav";
    writeToneWav(tone, 660, 30);
    auto app = scratch_ / ("call-app-" + unique_);
    std::filesystem::copy_file("/usr/bin/pw-cat", app);
    Child caller({app.string(), "--playback", "--target", env("MIRAVO_TEST_SINK"), tone.string()});
    ASSERT_TRUE(eventually([&] { return !ProcessAudioTap::tappableObjects({caller.pid()}).empty(); }));

    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    int processor = 0;
    while (!CPU_ISSET(processor, &original)) ++processor;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pinProcess(one);
    std::vector<std::unique_ptr<Child>> busy;
    for (int i = 0; i < 3; ++i)
        busy.push_back(std::make_unique<Child>(std::vector<std::string>{"taskset", "-c", std::to_string(processor),
                                                                         "sh", "-c", "while :; do :; done"}));

    auto mic = MicRecorder::make(std::nullopt);
    auto tap = ProcessAudioTap::make();
    const double sessionStart = absoluteNow();
    mic->startStreaming(scratch_ / "local.wav", sessionStart);
    tap->start({caller.pid()}, "Call", sessionStart, scratch_ / "remote.wav");
    std::this_thread::sleep_for(std::chrono::seconds(8));
    // Each track ends when its own stop was asked for; the first stop can take a while on one busy core.
    const double remoteStoppedAt = absoluteNow();
    const auto remote = tap->stop();
    const double localStoppedAt = absoluteNow();
    const auto local = mic->stopStreaming();
    busy.clear();
    pinProcess(original);

    for (const auto& [url, offset, stoppedAt] : {std::tuple{remote, tap->startOffset(), remoteStoppedAt},
                                                 std::tuple{local, mic->startOffset(), localStoppedAt}}) {
        ASSERT_TRUE(url);
        const auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
        EXPECT_NEAR(double(track.size()) / 16000, stoppedAt - (sessionStart + offset), 0.1)
            << url->filename() << keepAudio(outputFolder(), url->stem().string(), track);
    }
}

// A track is valid when its header's sizes describe the file exactly.
bool wellFormedTrack(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), {}};
    if (b.size() < 44) return false;
    auto le32 = [&](std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
    };
    return le32(4) == b.size() - 8 && le32(40) == b.size() - 44;
}

TEST_F(CaptureSessionTest, DaemonDyingUnderMicrophoneAndTapIsReportedOnceAndLeavesValidTracks) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "killed and restarted" : "killed");
        PrivateDaemon daemon;
        ASSERT_TRUE(daemon.up());
        auto backend = platform::makePipeWireAudioBackend();
        auto& clocks = platform::AbsoluteClock::system();
        auto& monotonic = platform::MonotonicClock::system();
        auto& timers = platform::TimerService::system();

        auto speakerTone = scratch_ / "speaker.wav";
        auto callTone = scratch_ / "call.wav";
        writeToneWav(speakerTone, 440, 30);
        writeToneWav(callTone, 660, 30);
        auto speaker = playIntoSource(speakerTone, PrivateDaemon::source, "miravo-speaker-" + unique_);
        ASSERT_TRUE(speaker);
        Child caller({"pw-cat", "--playback", "--target", PrivateDaemon::sink, callTone.string()});
        ASSERT_TRUE(eventually([&] { return !ProcessAudioTap::tappableObjects({caller.pid()}, *backend).empty(); }));

        std::atomic<int> micLost{0}, tapFailures{0};
        std::atomic<std::size_t> micSamples{0};
        auto recorder =
            MicRecorder::make(std::string(PrivateDaemon::source), {backend.get(), &clocks, &monotonic, &timers});
        recorder->setOnCaptureLost([&](std::exception_ptr) { ++micLost; });
        recorder->setOnSamples([&](const std::vector<float>& s) { micSamples += s.size(); });
        auto tap = ProcessAudioTap::make({backend.get(), &clocks, &monotonic, &timers, "/proc"});
        tap->setOnFailure([&](std::exception_ptr) { ++tapFailures; });
        recorder->startStreaming(scratch_ / "local.wav", absoluteNow());
        tap->start({caller.pid()}, "Call", absoluteNow(), scratch_ / "remote.wav");
        ASSERT_TRUE(eventually([&] { return micSamples.load() > 16000 && tap->frameCount() > 16000; }));

        daemon.kill9();
        if (restart) {
            ASSERT_TRUE(daemon.start());
        }
        // The tap reports its loss; the microphone reports its own, or resumes on the daemon that came back.
        ASSERT_TRUE(eventually([&] {
            return tapFailures.load() >= 1 &&
                   (micLost.load() >= 1 || (restart && recorder->deviceChanges() >= 1 && recorder->isRecording()));
        }));
        if (!restart) {
            EXPECT_EQ(micLost.load(), 1);
        }
        // Several watchdog and watcher rounds later, nothing was reported a second time.
        EXPECT_FALSE(eventually([&] { return micLost.load() > 1 || tapFailures.load() > 1; }, std::chrono::seconds(3)));

        const auto local = recorder->stopStreaming();
        const auto remote = tap->stop();
        tap.reset();
        recorder.reset();
        backend.reset();
        ASSERT_TRUE(local && remote);
        for (const auto& track : {*local, *remote}) {
            EXPECT_TRUE(wellFormedTrack(track)) << track;
            EXPECT_GT(AudioFileReader::samples(track, 16000, 0, std::nullopt).size(), 16000u) << track;
        }
    }
}

// The call application's player stops and another starts: the server gives the new stream the id the
// old one had, and the tap follows it all the same.
TEST_F(CaptureSessionTest, TapFollowsAPlayerStreamRecreatedUnderItsId) {
    auto first = scratch_ / "first.wav";
    auto second = scratch_ / "second.wav";
    writeToneWav(first, 660, 2);
    writeToneWav(second, 1500, 30);
    const std::string sink = env("MIRAVO_TEST_SINK");
    Child caller({"sh", "-c",
                  "pw-cat --playback --target " + sink + " " + shellWord(first) + "; pw-cat --playback --target " +
                      sink + " " + shellWord(second)});
    ASSERT_TRUE(eventually([&] { return !ProcessAudioTap::tappableObjects({caller.pid()}).empty(); }));

    std::mutex mutex;
    std::vector<float> recent;
    auto tap = ProcessAudioTap::make();
    tap->setOnSamples([&](const std::vector<float>& s) {
        std::lock_guard lock(mutex);
        recent.insert(recent.end(), s.begin(), s.end());
        if (recent.size() > 16000) recent.erase(recent.begin(), recent.end() - 16000);
    });
    tap->start({caller.pid()}, "Call", absoluteNow(), scratch_ / "remote.wav");
    EXPECT_TRUE(eventually(
        [&] {
            std::lock_guard lock(mutex);
            return recent.size() == 16000 && toneShare(recent, 1500, 16000) > 0.5;
        },
        std::chrono::seconds(15)));
    tap->stop();
}

// Two processes of one executable are two programs: only the one asked for is recorded.
TEST_F(CaptureSessionTest, TapRecordsOneOfTwoProcessesOfTheSameBinary) {
    auto call = scratch_ / "call.wav";
    auto other = scratch_ / "other.wav";
    writeToneWav(call, 660, 30);
    writeToneWav(other, 1500, 30);
    auto player = scratch_ / ("player-" + unique_);
    std::filesystem::copy_file("/usr/bin/pw-cat", player);
    const std::string sink = env("MIRAVO_TEST_SINK");
    Child caller({player.string(), "--playback", "--target", sink, call.string()});
    Child twin({player.string(), "--playback", "--target", sink, other.string()});
    ASSERT_TRUE(eventually([&] {
        return !ProcessAudioTap::tappableObjects({caller.pid()}).empty() && ProcessAudioTap::processObject(twin.pid());
    }));

    Delivered delivered;
    auto tap = ProcessAudioTap::make();
    tap->setOnSamples(delivered.handler());
    tap->start({caller.pid()}, "Call", absoluteNow(), scratch_ / "remote.wav");
    std::optional<std::size_t> heardUpTo;
    ASSERT_TRUE(eventually([&] { return (heardUpTo = delivered.toneHeard(660, 2)).has_value(); }));
    EXPECT_EQ(tap->tappedProcessCount(), 1);
    auto url = tap->stop();
    ASSERT_TRUE(url);
    const auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    expectTrackHoldsTheTone(track, delivered.snapshot(), *heardUpTo, 660, outputFolder());
    ASSERT_GE(track.size(), 32000u);
    EXPECT_LT(toneShare(std::vector<float>(track.end() - 16000, track.end()), 1500, 16000), 0.05);
}

// A daemon that stalls for a few seconds mid-meeting (a busy machine) does not end the microphone's
// recording: its rebuild is tried again until the daemon answers, and the track keeps the stall's time.
TEST_F(CaptureSessionTest, AStalledDaemonMidRecordingLeavesTheMicrophoneRecording) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.up());
    auto backend = platform::makePipeWireAudioBackend();
    auto speakerTone = scratch_ / "speaker.wav";
    writeToneWav(speakerTone, 440, 60);
    auto speaker = playIntoSource(speakerTone, PrivateDaemon::source, "miravo-speaker-" + unique_);
    ASSERT_TRUE(speaker);
    std::atomic<int> lost{0};
    std::atomic<std::size_t> samples{0};
    auto recorder = MicRecorder::make(std::string(PrivateDaemon::source),
                                      {backend.get(), &platform::AbsoluteClock::system(),
                                       &platform::MonotonicClock::system(), &platform::TimerService::system()});
    recorder->setOnCaptureLost([&](std::exception_ptr) { ++lost; });
    recorder->setOnSamples([&](const std::vector<float>& s) { samples += s.size(); });
    const double began = absoluteNow();
    recorder->startStreaming(scratch_ / "local.wav", began);
    ASSERT_TRUE(eventually([&] { return samples.load() > 16000; }));

    ASSERT_EQ(kill(daemon.pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    ASSERT_EQ(kill(daemon.pid(), SIGCONT), 0);
    const std::size_t afterStall = samples.load();
    ASSERT_TRUE(eventually([&] { return samples.load() > afterStall + 32000; }));
    EXPECT_EQ(lost.load(), 0);
    EXPECT_TRUE(recorder->isRecording());
    // The track ends where the stop was asked for: the stop itself may take a while on a busy machine.
    const double ended = absoluteNow();
    const auto local = recorder->stopStreaming();
    ASSERT_TRUE(local);
    EXPECT_EQ(recorder->recordingError(), nullptr);
    // The stall stays on the track as time: from its first sample on, it is as long as the recording was.
    const auto track = AudioFileReader::samples(*local, 16000, 0, std::nullopt);
    EXPECT_NEAR(double(track.size()) / 16000, ended - began - recorder->startOffset(), 0.5)
        << "first sample after " << recorder->startOffset() << " s";
}

// A daemon stopped with SIGSTOP: callers wait at most the stated second once, then get what the
// registry last said; opening a stream fails instead of hanging. (The bounds below are generous
// multiples of that second: they guard against hangs, they do not measure speed.)
TEST_F(CaptureSessionTest, StalledDaemonNeverHoldsACallerLong) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.up());
    auto backend = platform::makePipeWireAudioBackend();
    // The session manager goes on adding devices for a while after the daemon is up: stopped before
    // it is done, the registry's last word is newer than a list read earlier.
    std::optional<std::vector<platform::AudioNode>> before;
    ASSERT_TRUE(eventually([&] {
        const auto earlier = backend->devices();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        before = backend->devices();
        return earlier && before && !before->empty() && *earlier == *before;
    }));
    const auto defaultBefore = backend->defaultOutput();

    ASSERT_EQ(kill(daemon.pid(), SIGSTOP), 0);
    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    const auto during = backend->devices();
    const auto firstWait = Clock::now() - t0;
    t0 = Clock::now();
    const auto again = backend->defaultOutput();
    const auto secondWait = Clock::now() - t0;
    t0 = Clock::now();
    try {
        backend->openInput(std::nullopt, {});
        ADD_FAILURE() << "a stream opened on a stopped daemon";
    } catch (const platform::AudioBackendError& e) {
        // There, only slow: asking again later may work.
        EXPECT_EQ(e.kind(), platform::AudioBackendError::Kind::notAnswering) << e.what();
    }
    const auto openWait = Clock::now() - t0;
    kill(daemon.pid(), SIGCONT);

    ASSERT_TRUE(during);
    EXPECT_EQ(*during, *before);
    EXPECT_LT(firstWait, std::chrono::seconds(3));
    EXPECT_LT(secondWait, std::chrono::seconds(3));
    EXPECT_LT(openWait, std::chrono::seconds(3));
    EXPECT_EQ(again, defaultBefore);
    // Once it runs again, the answers are current again.
    EXPECT_TRUE(eventually([&] {
        auto now = backend->devices();
        return now && !now->empty();
    }));
}

}  // namespace
