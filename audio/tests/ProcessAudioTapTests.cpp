#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "audio/Files/AudioFileReader.h"
#include "audio/Capture/MicError.h"
#include "audio/Capture/ProcessAudioTap.h"
#include "audio/tests/CaptureTestSupport.h"
#include "platform/process/testing/FakeProc.h"

using namespace LorvanAudio;
using namespace capturetest;
using namespace std::chrono_literals;
using TapError = ProcessAudioTap::TapError;

namespace {

class ProcessAudioTapTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        proc_.add(1, 0, "systemd", "/usr/lib/systemd/systemd");
        proc_.add(100, 1, "zoom", "/opt/zoom/zoom");
        proc_.add(101, 100, "zoom-helper", "/opt/zoom/helper");
        proc_.add(200, 1, "music", "/usr/bin/music");
        backend_.setSignal(10, tone(48000, 2, 48000, 660, 0.5f), {48000, 2});
        backend_.setSignal(11, tone(48000, 1, 48000, 660, 0.5f), {48000, 1});
        backend_.setSignal(20, tone(48000, 2, 48000, 1500, 0.5f), {48000, 2});
        tap_ =
            ProcessAudioTap::make({&backend_, &clock_.absolute(), &clock_.monotonic(), &clock_.timers(), proc_.root()});
    }
    void TearDown() override {
        tap_->stop();
        tap_.reset();
        CaptureTest::TearDown();
    }
    void playing(std::vector<platform::AudioProcessNode> nodes) { backend_.setProcessNodes(std::move(nodes)); }
    // One watcher period of virtual time, with its round run to completion.
    void watcherRound() {
        clock_.advance(2s);
        tap_->flushWatcher();
    }
    std::vector<uint32_t> tapped() {
        auto streams = backend_.openStreams();
        return streams.empty() ? std::vector<uint32_t>{} : streams[0].tapped;
    }

    FakeProc proc_;
    std::shared_ptr<ProcessAudioTap> tap_;
    const platform::AudioProcessNode zoom_{10, 100, "zoom", true};
    const platform::AudioProcessNode helper_{11, 101, "zoom-helper", true};
    const platform::AudioProcessNode music_{20, 200, "music", true};
};

TEST_F(ProcessAudioTapTest, RecordsTheApplicationsStreamsOnly) {
    playing({zoom_, music_});
    auto ring = std::make_shared<AudioRingBuffer>(60, 16000);
    std::size_t handed = 0;
    tap_->setRing(ring);
    tap_->setOnSamples([&](const std::vector<float>& s) { handed += s.size(); });
    const double sessionStart = absoluteNow();
    clock_.advance(100ms);
    tap_->start({100}, "Zoom", sessionStart, scratch_ / "remote.wav");
    tap_->start({200}, "Music", sessionStart, scratch_ / "other.wav");  // already capturing: nothing
    EXPECT_TRUE(tap_->isCapturing());
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{10}));
    EXPECT_EQ(tap_->tappedProcessCount(), 1);
    EXPECT_EQ(tap_->startOffset(), 0.0);
    EXPECT_EQ(tap_->currentLevel(), 0.0f);

    for (int i = 0; i < 50; ++i) backend_.deliver(1024);  // about 1.07 s
    EXPECT_GT(tap_->currentLevel(), 0.5f);
    EXPECT_NEAR(tap_->startOffset(), 0.1, 1e-6);
    EXPECT_EQ(tap_->callbackCount(), 50);
    EXPECT_NEAR(double(tap_->frameCount()), 17066.0, 600.0);
    clock_.advance(300ms);
    EXPECT_EQ(tap_->currentLevel(), 0.0f);  // the last level is too old

    EXPECT_EQ(tap_->stop(), scratch_ / "remote.wav");
    EXPECT_TRUE(backend_.openStreams().empty());
    EXPECT_EQ(tap_->stop(), scratch_ / "remote.wav");
    auto track = AudioFileReader::samples(scratch_ / "remote.wav", 16000, 0, std::nullopt);
    // The tapped device runs on to the stop: the 0.3 s after the last block stay on the track as silence.
    EXPECT_EQ(int64_t(track.size()), tap_->frameCount() + 4800);
    EXPECT_EQ(handed, track.size());
    EXPECT_EQ(ring->writtenSamples(), int64_t(track.size()));
    EXPECT_EQ(tap_->recordingError(), nullptr);
}

// A browser re-creates its playback stream after idling; the server hands the new one the old id.
TEST_F(ProcessAudioTapTest, AStreamReCreatedUnderTheSameIdIsTappedAgain) {
    auto first = zoom_;
    first.serial = 1;
    playing({first});
    tap_->start({100}, "Zoom", absoluteNow(), scratch_ / "remote.wav");
    const int opened = backend_.opened();
    watcherRound();
    EXPECT_EQ(backend_.opened(), opened);  // the same stream: nothing rebuilt
    auto again = zoom_;
    again.serial = 2;
    playing({again});
    watcherRound();
    EXPECT_EQ(backend_.opened(), opened + 1);
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{10}));
}

TEST_F(ProcessAudioTapTest, WaitsForAnApplicationThatPlaysNothingYet) {
    const double sessionStart = absoluteNow();
    tap_->start({100}, "Zoom", sessionStart, scratch_ / "remote.wav");
    EXPECT_TRUE(tap_->isCapturing());
    EXPECT_TRUE(backend_.openStreams().empty());
    for (int i = 0; i < 22; ++i) watcherRound();  // 44 s
    EXPECT_FALSE(tap_->isSilent(45));
    watcherRound();
    EXPECT_TRUE(tap_->isSilent(45));

    playing({zoom_});
    watcherRound();
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{10}));
    backend_.deliver(4800);
    EXPECT_FALSE(tap_->isSilent(45));
}

TEST_F(ProcessAudioTapTest, AStreamOpenedWhileRecordingIsTappedWhenTheSoundServerShowsIt) {
    tap_->start({100}, "Zoom", absoluteNow(), scratch_ / "remote.wav");
    EXPECT_TRUE(backend_.openStreams().empty());
    playing({zoom_});
    tap_->flushWatcher();  // no watcher period has passed
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{10}));
    EXPECT_EQ(backend_.opened(), 1);
    // Changes that leave the application's streams as they were build nothing.
    playing({zoom_, music_});
    tap_->flushWatcher();
    EXPECT_EQ(backend_.opened(), 1);
    // After the stop, changes reach nothing.
    tap_->stop();
    playing({zoom_, helper_});
    tap_->flushWatcher();
    EXPECT_TRUE(backend_.openStreams().empty());
}

TEST_F(ProcessAudioTapTest, FollowsHelpersAndKeepsTheTapWhenEveryoneLeaves) {
    std::vector<std::string> failures;
    tap_->setOnFailure([&](std::exception_ptr e) { failures.push_back(describe(e)); });
    playing({zoom_});
    tap_->start({100}, "Zoom", absoluteNow(), scratch_ / "remote.wav");
    EXPECT_EQ(backend_.opened(), 1);
    watcherRound();
    EXPECT_EQ(backend_.opened(), 1);  // unchanged set: nothing rebuilt

    playing({zoom_, helper_, music_});
    watcherRound();
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(backend_.openStreams().size(), 1u);  // the old capture is gone
    EXPECT_EQ(tap_->tappedProcessCount(), 2);

    playing({music_});
    watcherRound();
    watcherRound();
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{10, 11}));  // the old tap stays
    EXPECT_TRUE(failures.empty());                         // an app gone quiet is no failure

    playing({helper_, music_});
    watcherRound();
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{11}));
}

TEST_F(ProcessAudioTapTest, RefusedPermissionAbortsTheStart) {
    playing({zoom_});
    backend_.failNextOpen({platform::AudioBackendError::Kind::permissionDenied, "refused"});
    try {
        tap_->start({100}, "Zoom", absoluteNow(), scratch_ / "remote.wav");
        FAIL();
    } catch (const TapError& e) {
        EXPECT_EQ(e.kind(), TapError::Kind::permissionDenied);
        EXPECT_EQ(std::string(e.what()).find("System Settings"), std::string::npos);
    }
    EXPECT_FALSE(tap_->isCapturing());
    watcherRound();
    watcherRound();
    EXPECT_EQ(backend_.opened(), 0);  // no watcher runs
    EXPECT_EQ(tap_->stop(), scratch_ / "remote.wav");
    EXPECT_TRUE(std::filesystem::exists(scratch_ / "remote.wav"));
}

TEST_F(ProcessAudioTapTest, NoSoundServerMeansUnsupportedAndNoFile) {
    backend_.setUnreadable(false, true);
    try {
        tap_->start({100}, "Zoom", absoluteNow(), scratch_ / "remote.wav");
        FAIL();
    } catch (const TapError& e) {
        EXPECT_EQ(e.kind(), TapError::Kind::unsupportedSystem);
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "remote.wav"));
    EXPECT_EQ(tap_->stop(), std::nullopt);  // never started
}

TEST_F(ProcessAudioTapTest, FailuresAfterTheStartReachTheOwnerOnce) {
    std::vector<std::string> failures;
    tap_->setOnFailure([&](std::exception_ptr e) { failures.push_back(describe(e)); });
    playing({zoom_});
    backend_.failNextOpen({platform::AudioBackendError::Kind::failed, "link refused", -22});
    tap_->start({100}, "Zoom", absoluteNow(), scratch_ / "remote.wav");  // logged, retried by the watcher
    EXPECT_TRUE(tap_->isCapturing());
    EXPECT_TRUE(failures.empty());
    watcherRound();
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{10}));

    backend_.interrupt(10, "link broke");  // the capture breaks mid-call
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Could not open the tapped audio for reading (PipeWire error -32).");
    EXPECT_EQ(describe(tap_->recordingError()), failures[0]);
    watcherRound();  // rebuilt
    EXPECT_EQ(backend_.opened(), 2);
    backend_.interrupt(10);
    EXPECT_EQ(failures.size(), 1u);  // once per capture

    tap_->stop();
    playing({zoom_});
    tap_->start({100}, "Zoom", absoluteNow(), scratch_ / "remote2.wav");  // a new capture starts clean
    EXPECT_EQ(tap_->recordingError(), nullptr);
}

// A rebuild the sound server answers too late is no failure of the call: the tap is built at the next
// round and the time between stays on the track as silence. A server that is gone is one.
TEST_F(ProcessAudioTapTest, ARebuildTheServerAnswersLateIsRetriedAtTheNextRound) {
    struct Case {
        const char* name;
        platform::AudioBackendError::Kind kind;
        bool serverGone;
    } cases[] = {
        {"busy server", platform::AudioBackendError::Kind::notAnswering, false},
        {"server gone", platform::AudioBackendError::Kind::unavailable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tap =
            ProcessAudioTap::make({&backend_, &clock_.absolute(), &clock_.monotonic(), &clock_.timers(), proc_.root()});
        std::vector<std::string> failures;
        tap->setOnFailure([&](std::exception_ptr e) { failures.push_back(describe(e)); });
        auto first = zoom_;
        first.serial = 1;
        playing({first});
        const auto file = scratch_ / (std::string(c.name) + ".wav");
        tap->start({100}, "Zoom", absoluteNow(), file);
        auto run = [&](double seconds) {
            for (double t = 0; t < seconds - 1e-9; t += 1024.0 / 48000) {
                backend_.deliver(1024);
                clock_.advance(std::chrono::microseconds(21333));
            }
        };
        run(2.0);
        tap->flushWatcher();
        // The call application re-creates its stream; the daemon misses the rebuild's deadline once.
        auto second = zoom_;
        second.serial = 2;
        // A daemon that is gone no longer lists its streams either.
        if (!c.serverGone) backend_.failNextOpen({c.kind, "The PipeWire daemon is not answering."});
        const int opened = backend_.opened();
        // Gone before the new stream shows: the change wakes the watcher on its own thread.
        backend_.setUnreadable(false, c.serverGone);
        playing({second});
        tap->flushWatcher();
        clock_.advance(1s);
        tap->flushWatcher();
        EXPECT_EQ(failures.size(), c.serverGone ? 1u : 0u);
        EXPECT_EQ(backend_.opened(), opened);
        backend_.setUnreadable(false, false);
        clock_.advance(1s);
        tap->flushWatcher();
        EXPECT_EQ(backend_.opened(), opened + 1);  // built at the next round
        run(2.0);
        EXPECT_EQ(tap->stop(), file);
        if (c.serverGone) continue;
        EXPECT_TRUE(failures.empty());
        EXPECT_EQ(tap->recordingError(), nullptr);
        const auto track = AudioFileReader::samples(file, 16000, 0, std::nullopt);
        // 2 s of the call, the 2 s until the next round as silence, 2 s of the call again.
        ASSERT_NEAR(double(track.size()), 6.0 * 16000, 0.15 * 16000);
        float gap = 0;
        for (std::size_t i = std::size_t(2.2 * 16000); i < std::size_t(3.8 * 16000); ++i)
            gap = std::max(gap, std::abs(track[i]));
        EXPECT_LT(gap, 1e-3f);
        EXPECT_GT(AudioLevel::meter(std::span(track).subspan(std::size_t(4.5 * 16000), 8000)), 0.5f);
    }
}

TEST_F(ProcessAudioTapTest, StopWinsOverAnAttachInFlight) {
    playing({zoom_});
    tap_->start({100}, "Zoom", absoluteNow(), scratch_ / "remote.wav");
    std::thread stopper;
    // The stopper is made on the watcher's thread: this thread touches it only after it was handed over.
    std::promise<void> stopperMade;
    std::atomic<bool> hooked{false};
    backend_.setOpenHook([&] {
        if (hooked.exchange(true)) return;
        // While the watcher builds the new capture, the owner stops the tap.
        stopper = std::thread([&] { tap_->stop(); });
        stopperMade.set_value();
        for (int i = 0; i < 5000 && tap_->isCapturing(); ++i) std::this_thread::sleep_for(1ms);
    });
    playing({zoom_, helper_});
    clock_.advance(2s);
    ASSERT_EQ(stopperMade.get_future().wait_for(10s), std::future_status::ready);
    stopper.join();
    EXPECT_FALSE(tap_->isCapturing());
    EXPECT_TRUE(backend_.openStreams().empty());  // the capture built during the stop did not survive it
    backend_.setOpenHook(nullptr);
}

TEST_F(ProcessAudioTapTest, RetargetAndSkipReasonsAndReuse) {
    tap_->retarget({200}, "Music");  // not capturing: only stored
    EXPECT_EQ(tap_->appNameForLog(), "Music");
    EXPECT_EQ(backend_.opened(), 0);

    playing({zoom_, music_});
    const double sessionStart = absoluteNow();
    tap_->start({100}, "Zoom", sessionStart, scratch_ / "remote.wav");
    tap_->retarget({200}, "Music");
    tap_->flushWatcher();
    EXPECT_EQ(tapped(), (std::vector<uint32_t>{20}));
    EXPECT_EQ(tap_->appNameForLog(), "Music");

    backend_.deliver(0);
    EXPECT_EQ(tap_->lastSkipReason(), "empty buffer (0 buffers)");
    backend_.deliver(4800);
    EXPECT_GT(tap_->frameCount(), 0);
    tap_->stop();

    // A second capture counts its own frames only.
    playing({});
    clock_.advance(50s);
    tap_->start({100}, "Zoom", absoluteNow() - 50, scratch_ / "remote2.wav");
    EXPECT_EQ(tap_->frameCount(), 0);
    EXPECT_TRUE(tap_->isSilent(45));
}

}  // namespace
