#include <gtest/gtest.h>

#include <set>

#include "audio/Capture/AudioDevices.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Capture/MicRecorder.h"
#include "audio/Capture/ProcessAudioTap.h"
#include "platform/audio/testing/SessionAudio.h"

using namespace LorvanAudio;
using namespace sessiontest;

namespace {

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

double absoluteNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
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

TEST_F(CaptureSessionTest, MicrophoneTrackHoldsThePlayedToneAndStopLeavesNothing) {
    auto tone = scratch_ / "speaker.wav";
    writeToneWav(tone, 440, 30);
    const std::size_t threadsBefore = threadCount();
    auto recorder = MicRecorder::make(env("MIRAVO_TEST_SOURCE"));
    std::atomic<std::size_t> delivered{0};
    recorder->setOnSamples([&](const std::vector<float>& s) { delivered += s.size(); });
    auto speaker = playIntoSource(tone, env("MIRAVO_TEST_SOURCE"), "miravo-speaker-" + unique_);
    ASSERT_TRUE(speaker);
    recorder->startStreaming(scratch_ / "local.wav", absoluteNow());
    EXPECT_EQ(recorder->activeDeviceName(), "Miravo test microphone");
    // Two seconds recorded, the last of them with the speaker playing.
    ASSERT_TRUE(eventually([&] { return delivered.load() > 32000 && recorder->currentLevel() > 0.5f; }));
    EXPECT_GT(recorder->startOffset(), 0.0);
    auto url = recorder->stopStreaming();
    ASSERT_TRUE(url);
    EXPECT_EQ(recorder->recordingError(), nullptr);
    recorder.reset();

    auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    ASSERT_GE(track.size(), 32000u);
    std::vector<float> tail(track.end() - 16000, track.end());
    EXPECT_GT(toneShare(tail, 440, 16000), 0.5);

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
    auto tap = ProcessAudioTap::make();
    tap->start({caller.pid()}, "Call", absoluteNow(), scratch_ / "remote.wav");
    // Attached at the start, or by the watcher moments later when the daemon was slow.
    ASSERT_TRUE(eventually([&] { return tap->tappedProcessCount() == 1; }));
    ASSERT_TRUE(eventually([&] { return tap->frameCount() > 32000; }));
    EXPECT_GT(tap->currentLevel(), 0.3f);
    EXPECT_FALSE(tap->isSilent(0));
    auto url = tap->stop();
    ASSERT_TRUE(url);
    EXPECT_EQ(tap->recordingError(), nullptr);
    tap.reset();

    auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    ASSERT_GE(track.size(), 32000u);
    std::vector<float> tail(track.end() - 16000, track.end());
    EXPECT_GT(toneShare(tail, 660, 16000), 0.5);
    EXPECT_LT(toneShare(tail, 1500, 16000), 0.05);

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
    recorder->startStreaming(scratch_ / "local.wav", absoluteNow());
    EXPECT_EQ(recorder->activeDeviceName(), "Miravo removable microphone");

    run("pw-cli destroy " + std::to_string(removable) + " >/dev/null");
    ASSERT_TRUE(eventually([&] { return recorder->deviceChanges() >= 1 && recorder->isRecording(); }));
    EXPECT_TRUE(eventually([&] { return recorder->activeDeviceName() == "Miravo test microphone"; }));
    recorder->stopStreaming();
    std::lock_guard lock(lostMutex);
    EXPECT_TRUE(lost.empty());
}

}  // namespace
