#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/Files/AudioFileReader.h"
#include "audio/Capture/MicRecorder.h"
#include "audio/tests/CaptureTestSupport.h"

using namespace LorvanAudio;
using namespace capturetest;
using namespace std::chrono_literals;

namespace {

const platform::CaptureFormat kHardware{48000, 2};

class MicRecorderTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        backend_.setDevices({{1, "builtin-mic", "Built-in Microphone", 2, false, {}},
                             {2, "usb-mic", "USB Microphone", 1, false, {}},
                             {9, "speakers", "Speakers", 0, true, {}}});
        backend_.setDefaultInput(1);
        backend_.setSignal(1, tone(48000, 2, 48000, 440, 0.5f), kHardware);
        backend_.setSignal(2, tone(48000, 1, 48000, 440, 0.5f), {48000, 1});
        recorder_ =
            MicRecorder::make(std::nullopt, {&backend_, &clock_.absolute(), &clock_.monotonic(), &clock_.timers()});
    }
    void TearDown() override {
        recorder_->stopStreaming();
        recorder_->stop();
        recorder_.reset();
        CaptureTest::TearDown();
    }
    // Lets `seconds` of virtual time pass while the device delivers 2048-frame blocks, as 48 kHz
    // hardware does every ~43 ms; the watchdog's rounds run in between.
    // Each step runs the watchdog round it triggered before time moves on.
    void flow(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 2048.0 / 48000) {
            backend_.deliver(2048);
            clock_.advance(std::chrono::microseconds(42667));
            recorder_->flushWatchdog();
        }
    }
    void quiet(std::chrono::milliseconds d) {
        for (auto t = 0ms; t < d; t += 50ms) {
            clock_.advance(50ms);
            flushing_ = true;
            recorder_->flushWatchdog();
            flushing_ = false;
        }
    }
    // For hooks on the watchdog queue that move time: only once the test thread's own advance is over.
    void afterAdvance(std::chrono::milliseconds d) {
        while (!flushing_.load()) std::this_thread::yield();
        clock_.advance(d);
    }

    std::atomic<bool> flushing_{false};

    std::shared_ptr<MicRecorder> recorder_;
};

TEST_F(MicRecorderTest, DictationCollectsOneUtteranceAt16kHz) {
    EXPECT_TRUE(recorder_->stop().empty());  // stopped: nothing, no error
    recorder_->start();
    recorder_->start();  // running: no second stream
    EXPECT_EQ(backend_.opened(), 1);
    EXPECT_TRUE(recorder_->isRecording());
    EXPECT_EQ(recorder_->activeDeviceName(), "Built-in Microphone");
    EXPECT_EQ(recorder_->currentLevel(), 0.0f);  // before the first block

    for (int i = 0; i < 24; ++i) backend_.deliver(2048);  // 1.024 s
    EXPECT_NEAR(recorder_->currentDuration(), 1.024, 0.05);
    EXPECT_GT(recorder_->currentLevel(), 0.8f);
    EXPECT_FALSE(recorder_->isDigitallySilent(0));  // dictation mode never reports silence

    auto samples = recorder_->stop();
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_TRUE(backend_.openStreams().empty());
    EXPECT_NEAR(double(samples.size()), 16384.0, 800.0);
    EXPECT_EQ(recorder_->currentLevel(), 0.0f);
    EXPECT_EQ(recorder_->currentDuration(), 0.0);
    EXPECT_TRUE(recorder_->stop().empty());
}

TEST_F(MicRecorderTest, MeterCoversOnlyTheNewest800Samples) {
    recorder_->start();
    backend_.deliverSamples(tone(48000, 2, 4800, 440, 0.9f), kHardware);
    const float loud = recorder_->currentLevel();
    // 2048 frames at 48 kHz give about 682 samples: the meter then still sees some of the loud block.
    backend_.deliverSamples(std::vector<float>(2048 * 2, 0.0f), kHardware);
    const float mixed = recorder_->currentLevel();
    backend_.deliverSamples(std::vector<float>(2048 * 2, 0.0f), kHardware);
    EXPECT_GT(loud, 0.9f);
    EXPECT_GT(mixed, 0.0f);
    EXPECT_LT(mixed, loud);
    EXPECT_EQ(recorder_->currentLevel(), 0.0f);
}

// Frames the capture lost while it fell behind come back as silence, so the track keeps its length.
TEST_F(MicRecorderTest, FramesLostOnOverrunAreFilledWithSilence) {
    recorder_->startStreaming(scratch_ / "local.wav", absoluteNow());
    backend_.deliverSamples(tone(48000, 2, 48000, 440, 0.5f), kHardware);
    backend_.deliverSamples(tone(48000, 2, 48000, 440, 0.5f), kHardware, 24000);
    auto url = recorder_->stopStreaming();
    ASSERT_TRUE(url);
    const auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    EXPECT_NEAR(double(track.size()), 16000.0 * 2.5, 400.0);
    float quiet = 0;
    for (std::size_t i = 16000 + 400; i < 24000 - 400 && i < track.size(); ++i)
        quiet = std::max(quiet, std::abs(track[i]));
    EXPECT_LT(quiet, 1e-3f);
}

TEST_F(MicRecorderTest, PreferredDeviceIsPinnedOrFallsBackToTheDefault) {
    recorder_->setPreferredDeviceUID("usb-mic");
    recorder_->start();
    EXPECT_EQ(recorder_->activeDeviceName(), "USB Microphone");
    ASSERT_EQ(backend_.openStreams().size(), 1u);
    EXPECT_EQ(backend_.openStreams()[0].device, 2u);
    recorder_->stop();

    recorder_->setPreferredDeviceUID("USB-MIC");  // identifiers compare exactly
    recorder_->start();
    EXPECT_EQ(recorder_->activeDeviceName(), "Built-in Microphone");
    EXPECT_EQ(backend_.openStreams()[0].device, 1u);
    recorder_->stop();

    backend_.setDefaultInput(std::nullopt);  // no default input: nothing to record from
    EXPECT_THROW(
        try { recorder_->start(); } catch (const MicError& e) {
            // Not an engine failure: said as the sidebar and the permissions say it.
            EXPECT_EQ(e.kind(), MicError::Kind::noDevice);
            EXPECT_EQ(std::string(e.what()), "No microphone is connected.");
            throw;
        },
        MicError);
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_EQ(recorder_->activeDeviceName(), std::nullopt);
}

TEST_F(MicRecorderTest, StartFailuresMapOntoMicErrors) {
    backend_.failNextOpen({platform::AudioBackendError::Kind::permissionDenied, "refused"});
    try {
        recorder_->start();
        FAIL();
    } catch (const MicError& e) {
        EXPECT_EQ(e.kind(), MicError::Kind::permissionDenied);
        EXPECT_EQ(std::string(e.what()).find("System Settings"), std::string::npos);
    }
    backend_.setSignal(1, {}, {-1, 2});  // a source that reports an unusable format
    try {
        recorder_->start();
        FAIL();
    } catch (const MicError& e) {
        EXPECT_EQ(e.kind(), MicError::Kind::converterUnavailable);
    }
    EXPECT_FALSE(recorder_->isRecording());
}

// The audio thread starved at the start: the first blocks arrive together, stamped late. The track
// still begins when the capture began, and is as long as the recording.
TEST_F(MicRecorderTest, AStarvedStartKeepsTheTrackInTrueTime) {
    const double sessionStart = absoluteNow();
    clock_.advance(250ms);
    recorder_->startStreaming(scratch_ / "local.wav", sessionStart);
    clock_.advance(400ms);
    for (int i = 0; i < 10; ++i) backend_.deliver(2048);  // 0.43 s of audio at once
    flow(2.0);
    const double stoppedAt = absoluteNow();
    auto url = recorder_->stopStreaming();
    ASSERT_TRUE(url);
    EXPECT_NEAR(recorder_->startOffset(), 0.25, 0.05);
    const auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    EXPECT_NEAR(double(track.size()) / 16000, stoppedAt - (sessionStart + recorder_->startOffset()), 0.05);
}

TEST_F(MicRecorderTest, StreamingWritesTheTrackAndAlignsItsStart) {
    auto ring = std::make_shared<AudioRingBuffer>(60, 16000);
    std::atomic<std::size_t> delivered{0};
    recorder_->setRing(ring);
    recorder_->setOnSamples([&](const std::vector<float>& s) { delivered += s.size(); });
    const double sessionStart = absoluteNow();
    clock_.advance(250ms);
    recorder_->startStreaming(scratch_ / "local.wav", sessionStart);
    EXPECT_EQ(recorder_->startOffset(), 0.0);  // before the first block
    flow(2.0);
    EXPECT_EQ(recorder_->currentDuration(), 0.0);  // streaming keeps nothing in memory
    EXPECT_EQ(recorder_->deviceChanges(), 0);      // audio flowed: the watchdog only looked
    EXPECT_NEAR(recorder_->startOffset(), 0.25, 1e-6);

    auto url = recorder_->stopStreaming();
    EXPECT_EQ(url, scratch_ / "local.wav");
    EXPECT_TRUE(recorder_->stop().empty());
    EXPECT_NEAR(recorder_->startOffset(), 0.25, 1e-6);  // still readable after the stop
    EXPECT_EQ(recorder_->recordingError(), nullptr);

    auto track = AudioFileReader::samples(*url, 16000, 0, std::nullopt);
    EXPECT_NEAR(double(track.size()), 32000.0, 1000.0);
    EXPECT_EQ(track.size(), delivered.load());
    EXPECT_EQ(ring->writtenSamples(), int64_t(track.size()));
    EXPECT_GT(AudioLevel::meter(std::span(track).subspan(8000, 8000)), 0.8f);
}

TEST_F(MicRecorderTest, DigitalSilenceIsToldAfterTheGivenTime) {
    backend_.setSignal(1, std::vector<float>(4096, 0.0f), kHardware);
    recorder_->startStreaming(scratch_ / "local.wav", absoluteNow());
    flow(7.9);
    EXPECT_FALSE(recorder_->isDigitallySilent(8));
    flow(0.2);
    EXPECT_TRUE(recorder_->isDigitallySilent(8)) << recorder_->deviceChanges() << " " << recorder_->isRecording();
    backend_.deliverSamples(tone(48000, 2, 2048, 440, 0.001f), kHardware);
    EXPECT_FALSE(recorder_->isDigitallySilent(8));
    EXPECT_EQ(recorder_->deviceChanges(), 0);
}

TEST_F(MicRecorderTest, WatchdogRebuildsAQuietCaptureAndFillsTheGap) {
    std::size_t zeros = 0, delivered = 0;
    recorder_->setOnSamples([&](const std::vector<float>& s) {
        delivered += s.size();
        if (s.size() >= 8000 && std::all_of(s.begin(), s.end(), [](float v) { return v == 0.0f; })) zeros += s.size();
    });
    recorder_->startStreaming(scratch_ / "local.wav", absoluteNow());
    flow(1.5);
    // The device stops delivering; the rebuild itself takes half a second.
    backend_.setOpenHook([&] { afterAdvance(500ms); });
    quiet(2s);
    EXPECT_EQ(recorder_->deviceChanges(), 1);
    EXPECT_EQ(backend_.opened(), 2);
    EXPECT_EQ(backend_.openStreams().size(), 1u);
    EXPECT_TRUE(recorder_->isRecording());
    backend_.setOpenHook(nullptr);
    // The rebuild restarted the clock: audio flowing again causes no further rebuild.
    flow(3.0);
    // The quiet before the rebuild and the rebuild's half second come back as zeros ahead of the
    // first block of the new stream, so the microphone's later turns keep their time.
    EXPECT_GE(zeros, std::size_t(2.5 * 16000 - 800));
    EXPECT_LE(zeros, std::size_t(2.5 * 16000 + 800));
    EXPECT_EQ(recorder_->deviceChanges(), 1);
    EXPECT_FALSE(recorder_->isDigitallySilent(0.5));
    EXPECT_TRUE(recorder_->stopStreaming());
    EXPECT_EQ(recorder_->recordingError(), nullptr);
}

TEST_F(MicRecorderTest, VanishedDeviceIsFollowedToTheDefault) {
    recorder_->setPreferredDeviceUID("usb-mic");
    recorder_->startStreaming(scratch_ / "local.wav", absoluteNow());
    flow(1.2);
    backend_.removeDevice(2);  // unplugged: the interruption alone rebuilds nothing yet
    EXPECT_EQ(recorder_->deviceChanges(), 0);
    quiet(2s);
    EXPECT_EQ(recorder_->deviceChanges(), 1);
    EXPECT_EQ(recorder_->activeDeviceName(), "Built-in Microphone");
    ASSERT_EQ(backend_.openStreams().size(), 1u);
    EXPECT_EQ(backend_.openStreams()[0].device, 1u);
}

TEST_F(MicRecorderTest, FailedRebuildIsReportedOnceAndTheTrackStillCloses) {
    std::vector<std::string> lost;
    recorder_->setOnCaptureLost([&](std::exception_ptr e) { lost.push_back(describe(e)); });
    recorder_->startStreaming(scratch_ / "local.wav", absoluteNow());
    flow(1.2);
    backend_.removeDevice(1);
    backend_.setDevices({});
    quiet(1s);
    quiet(1s);
    quiet(3s);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], "No microphone is connected.");
    EXPECT_EQ(recorder_->deviceChanges(), 1);
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_EQ(describe(recorder_->recordingError()), lost[0]);
    EXPECT_EQ(recorder_->stopStreaming(), scratch_ / "local.wav");
    EXPECT_TRUE(std::filesystem::exists(scratch_ / "local.wav"));
}

// A rebuild the sound server answers too late is tried again at the next round, and the time without
// blocks stays on the track as silence; only a server that is gone ends the microphone.
TEST_F(MicRecorderTest, ARebuildTheServerAnswersLateIsRetriedUntilTheServerIsGone) {
    struct Case {
        const char* name;
        platform::AudioBackendError::Kind kind;
        bool serverGone;
        bool lost;
    } cases[] = {
        {"busy server", platform::AudioBackendError::Kind::notAnswering, false, false},
        {"server gone", platform::AudioBackendError::Kind::unavailable, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder =
            MicRecorder::make(std::nullopt, {&backend_, &clock_.absolute(), &clock_.monotonic(), &clock_.timers()});
        std::vector<std::string> lost;
        recorder->setOnCaptureLost([&](std::exception_ptr e) { lost.push_back(describe(e)); });
        const auto file = scratch_ / (std::string(c.name) + ".wav");
        recorder->startStreaming(file, absoluteNow());
        auto run = [&](double seconds) {
            for (double t = 0; t < seconds - 1e-9; t += 2048.0 / 48000) {
                backend_.deliver(2048);
                clock_.advance(std::chrono::microseconds(42667));
                recorder->flushWatchdog();
            }
        };
        auto idle = [&](std::chrono::milliseconds d) {
            for (auto t = 0ms; t < d; t += 50ms) {
                clock_.advance(50ms);
                recorder->flushWatchdog();
            }
        };
        run(2.0);
        // The stream stalls and the daemon misses the rebuild's deadline once.
        backend_.setUnreadable(c.serverGone, c.serverGone);
        backend_.failNextOpen({c.kind, "The PipeWire daemon is not answering."});
        idle(1100ms);
        EXPECT_EQ(recorder->deviceChanges(), 1);
        EXPECT_EQ(lost.size(), c.lost ? 1u : 0u);
        idle(1000ms);
        run(2.0);
        EXPECT_EQ(recorder->isRecording(), !c.lost);
        EXPECT_EQ(recorder->stopStreaming(), file);
        backend_.setUnreadable(false, false);
        if (c.lost) {
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_EQ(lost[0], "Audio engine failed: The PipeWire daemon is not answering.");
            continue;
        }
        EXPECT_EQ(recorder->deviceChanges(), 2);
        EXPECT_EQ(recorder->recordingError(), nullptr);
        // 2 s of sound, the 2.1 s the server kept us waiting as silence, 2 s of sound again.
        const auto track = AudioFileReader::samples(file, 16000, 0, std::nullopt);
        ASSERT_NEAR(double(track.size()), 6.1 * 16000, 0.15 * 16000);
        float gap = 0;
        for (std::size_t i = std::size_t(2.2 * 16000); i < std::size_t(4.0 * 16000) && i < track.size(); ++i)
            gap = std::max(gap, std::abs(track[i]));
        EXPECT_LT(gap, 1e-3f);
        EXPECT_GT(AudioLevel::meter(std::span(track).subspan(std::size_t(4.6 * 16000), 8000)), 0.8f);
    }
}

TEST_F(MicRecorderTest, FailedStreamingStartLeavesItsFileAndNoStream) {
    backend_.setDefaultInput(std::nullopt);
    EXPECT_THROW(recorder_->startStreaming(scratch_ / "local.wav", absoluteNow()), MicError);
    EXPECT_TRUE(std::filesystem::exists(scratch_ / "local.wav"));
    EXPECT_EQ(recorder_->fileURL(), scratch_ / "local.wav");
    EXPECT_FALSE(recorder_->isRecording());
    quiet(3s);  // no watchdog was started
    EXPECT_EQ(recorder_->deviceChanges(), 0);
    EXPECT_THROW(recorder_->startStreaming(scratch_ / "missing" / "local.wav", absoluteNow()), std::exception);
}

// A microphone is placed against the clock: the time no block arrived (a stalled or rebuilt stream,
// a device gone quiet before the stop) becomes silence of its length on the track, the ring and the
// callback alike, and the audio after it sits at its true offset. Jitter within a tenth of a second
// adds nothing.
TEST_F(MicRecorderTest, TimeWithoutBlocksBecomesSilenceOfItsLength) {
    struct Case {
        std::chrono::milliseconds gap, tail;
        double expectedGap, expectedTail;
    } cases[] = {{50ms, 0ms, 0.05, 0}, {500ms, 0ms, 0.5, 0}, {6000ms, 0ms, 6, 0}, {0ms, 2000ms, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.gap.count()) + " ms gap, " + std::to_string(c.tail.count()) + " ms tail");
        auto ring = std::make_shared<AudioRingBuffer>(60, 16000);
        std::size_t delivered = 0;
        recorder_->setRing(ring);
        recorder_->setOnSamples([&](const std::vector<float>& s) { delivered += s.size(); });
        const auto file = scratch_ / ("local-" + std::to_string(c.gap.count() + c.tail.count()) + ".wav");
        recorder_->startStreaming(file, absoluteNow());
        backend_.setSignal(1, std::vector<float>(4096, 0.0f), kHardware);
        flow(1.0);
        clock_.advance(c.gap);
        backend_.setSignal(1, tone(48000, 2, 48000, 440, 0.5f), kHardware);
        flow(1.0);
        clock_.advance(c.tail);
        recorder_->stopStreaming();
        recorder_->setOnSamples({});
        recorder_->setRing(nullptr);

        const auto track = AudioFileReader::samples(file, 16000, 0, std::nullopt);
        // As long as the wall time of the recording: two seconds of blocks, the gap and the tail.
        const double expected = 2.048 + c.expectedGap + c.expectedTail;
        EXPECT_NEAR(double(track.size()) / 16000, expected, 0.1);
        EXPECT_EQ(delivered, track.size());
        EXPECT_EQ(ring->writtenSamples(), int64_t(track.size()));
        std::size_t firstSound = 0;
        while (firstSound < track.size() && std::abs(track[firstSound]) < 0.05f) ++firstSound;
        EXPECT_NEAR(double(firstSound) / 16000, 1.024 + c.expectedGap, 0.1);
    }
}

TEST(MicRecorderRuleTest, RebuildRuleAndFirstChannel) {
    EXPECT_TRUE(MicRecorder::shouldRebuild(true, true, false, 1.0, 1.0));
    EXPECT_FALSE(MicRecorder::shouldRebuild(true, true, false, 0.99, 1.0));
    EXPECT_FALSE(MicRecorder::shouldRebuild(true, true, true, 5, 1.0));
    EXPECT_FALSE(MicRecorder::shouldRebuild(true, false, false, 5, 1.0));
    EXPECT_FALSE(MicRecorder::shouldRebuild(false, true, false, 5, 1.0));

    auto stereo = platform::PcmBlock::make({platform::SampleFormat::float32, true, 2, 48000}, 3);
    float* d = stereo.data<float>();
    for (int i = 0; i < 6; ++i) d[i] = float(i);
    auto mono = MicRecorder::firstChannel(stereo);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->format, platform::PcmFormat::monoFloat(48000));
    EXPECT_EQ(mono->channel(0), (std::vector<float>{0, 2, 4}));
    stereo.bytes.pop_back();
    EXPECT_FALSE(MicRecorder::firstChannel(stereo));
}

}  // namespace
