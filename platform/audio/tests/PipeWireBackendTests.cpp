#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <mutex>

#include "platform/audio/AudioFileInput.h"
#include "platform/audio/CaptureConverter.h"
#include "platform/audio/PcmBlock.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/PipeWireAudioBackend.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace platform;
using namespace sessiontest;

namespace {

class PipeWireBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!env("MIRAVO_TEST_SOURCE") || !env("MIRAVO_TEST_SINK")) GTEST_SKIP() << "needs scripts/test-session";
        scratch_ =
            std::filesystem::path(MIRAVO_BINARY_DIR) / "test-scratch" /
            ("pw-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(scratch_);
        backend_ = makePipeWireAudioBackend();
    }
    void TearDown() override {
        backend_.reset();
        std::filesystem::remove_all(scratch_);
    }
    std::optional<AudioNode> node(const std::string& uid) {
        for (auto& d : backend_->devices().value_or(std::vector<AudioNode>{}))
            if (d.uid == uid) return d;
        return std::nullopt;
    }

    std::filesystem::path scratch_;
    std::unique_ptr<AudioBackend> backend_;
};

// Collects converted 16 kHz mono audio from a stream's worker thread.
struct Collector {
    std::mutex mutex;
    std::vector<float> samples;
    std::unique_ptr<CaptureConverter> converter;
    std::atomic<int> blocks{0};
    CaptureHandlers handlers() {
        return {[this](const CapturedBlock& b) {
                    std::lock_guard lock(mutex);
                    if (!converter) converter = std::make_unique<CaptureConverter>(b.format, 16000);
                    std::vector<float> out;
                    converter->convert(b.samples, b.frames, out);
                    samples.insert(samples.end(), out.begin(), out.end());
                    ++blocks;
                },
                nullptr};
    }
    std::vector<float> snapshot() {
        std::lock_guard lock(mutex);
        return samples;
    }
};

TEST_F(PipeWireBackendTest, ListsTheSessionDevicesAndDefaults) {
    auto source = node(env("MIRAVO_TEST_SOURCE"));
    auto sink = node(env("MIRAVO_TEST_SINK"));
    ASSERT_TRUE(source);
    ASSERT_TRUE(sink);
    EXPECT_EQ(source->name, "Miravo test microphone");
    EXPECT_EQ(source->inputChannels, 1u);
    EXPECT_FALSE(source->isSink);
    EXPECT_TRUE(sink->isSink);
    EXPECT_EQ(sink->inputChannels, 0u);
    ASSERT_TRUE(eventually([&] { return backend_->defaultInput() && backend_->defaultOutput(); }));
    EXPECT_EQ(backend_->defaultInput(), source->id);
    EXPECT_EQ(backend_->defaultOutput(), sink->id);
}

// On a daemon of its own: other programs' players (their tones) never reach its source.
TEST_F(PipeWireBackendTest, RecordsWhatIsPlayedIntoTheSource) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.up());
    backend_ = makePipeWireAudioBackend();
    auto tone = scratch_ / "tone.wav";
    writeToneWav(tone, 440, 30);
    std::optional<AudioNode> source;
    ASSERT_TRUE(eventually([&] { return (source = node(PrivateDaemon::source)).has_value(); }));
    Collector collector;
    auto stream = backend_->openInput(source->id, collector.handlers());
    auto speaker = playIntoSource(tone, PrivateDaemon::source, "miravo-speaker-" + std::to_string(getpid()));
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(eventually([&] {
        auto s = collector.snapshot();
        return s.size() > 16000 && toneShare(std::vector<float>(s.end() - 8000, s.end()), 440, 16000) > 0.5;
    })) << "blocks: "
        << collector.blocks.load() << ", kept as "
        << keepAudio(std::filesystem::path(MIRAVO_BINARY_DIR) / "test-output" / "RecordsWhatIsPlayed", "source",
                     collector.snapshot());
    EXPECT_GT(stream->format().sampleRate, 0);
}

TEST_F(PipeWireBackendTest, TapsOneProcessAndLeavesNothingBehind) {
    auto call = scratch_ / "call.wav";
    auto other = scratch_ / "other.wav";
    writeToneWav(call, 660, 30);
    writeToneWav(other, 1500, 30);
    Child caller({"pw-play", "--target", env("MIRAVO_TEST_SINK"), call.string()});
    Child bystander({"pw-play", "--target", env("MIRAVO_TEST_SINK"), other.string()});
    std::vector<uint32_t> nodes;
    ASSERT_TRUE(eventually([&] {
        nodes.clear();
        for (auto& p : backend_->processNodes().value_or(std::vector<AudioProcessNode>{}))
            if (p.pid == caller.pid() && p.plays) nodes.push_back(p.id);
        return !nodes.empty();
    }));
    Collector collector;
    {
        auto tap = backend_->openTap(nodes, collector.handlers());
        // The caller's audio reaches the tap when the machine lets it: wait on the recorded content.
        std::vector<float> tail;
        EXPECT_TRUE(eventually([&] {
            auto s = collector.snapshot();
            if (s.size() <= 16000) return false;
            tail.assign(s.end() - 8000, s.end());
            return toneShare(tail, 660, 16000) > 0.5;
        })) << keepAudio(std::filesystem::path(MIRAVO_BINARY_DIR) / "test-output" / "TapsOneProcess", "tap",
                         collector.snapshot());
        EXPECT_LT(toneShare(tail, 1500, 16000), 0.05);
        EXPECT_EQ(ownNodes("miravo-meeting-tap"), 1);
    }
    // The stream and its links are gone from the daemon once the tap is dropped.
    EXPECT_EQ(ownNodes("miravo-meeting-tap"), 0);
}

TEST_F(PipeWireBackendTest, ReportsRunningStreamsAndSourcesAndTellsObservers) {
    std::atomic<int> changes{0};
    const int token = backend_->addChangeObserver([&] { ++changes; });
    const auto sourceUid = env("MIRAVO_TEST_SOURCE");
    const auto recording = [&](pid_t pid) {
        for (auto& p : backend_->processNodes().value_or(std::vector<AudioProcessNode>{}))
            if (p.pid == pid && !p.plays && p.isRunning) return true;
        return false;
    };
    Child recorder({"pw-record", "--target", sourceUid, (scratch_ / "mic.wav").string()});
    const pid_t pid = recorder.pid();
    ASSERT_TRUE(eventually([&] { return recording(pid); }));
    // Other tests of the session may record from the same source too; this one only adds to them.
    ASSERT_TRUE(eventually([&] { return node(sourceUid)->isRunning; }));
    // The observers hear of it on the daemon's thread: a query may see the stream before they are told.
    EXPECT_TRUE(eventually([&] { return changes.load() > 0; })) << "no observer was told of the new stream";
    const int before = changes.load();
    recorder.stop();
    EXPECT_TRUE(eventually([&] { return changes.load() > before && !recording(pid); }));
    backend_->removeChangeObserver(token);
}

TEST_F(PipeWireBackendTest, RefusesATapOverStreamsThatAreGone) {
    EXPECT_THROW(backend_->openTap({999999}, {}), AudioBackendError);
}

// What stands between us and a microphone, on a daemon of our own: a source to record, the source
// hidden from our client by its permissions (as a sandbox's policy refuses it), no source at all
// for a client the daemon keeps nothing from, and no daemon.
TEST_F(PipeWireBackendTest, TellsARefusedMicrophoneFromAMissingOne) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.up());
    backend_ = makePipeWireAudioBackend();
    ASSERT_TRUE(eventually([&] { return microphoneAccess(*backend_) == MicrophoneAccess::available; }));
    EXPECT_EQ(backend_->withholdsObjects(), false);
    ASSERT_GT(hideNodeFrom(getpid(), PrivateDaemon::source), 0);
    EXPECT_TRUE(eventually([&] { return microphoneAccess(*backend_) == MicrophoneAccess::refused; }));
    EXPECT_FALSE(node(PrivateDaemon::source));

    backend_ = makePipeWireAudioBackend();
    ASSERT_TRUE(destroyNode(PrivateDaemon::source));
    EXPECT_TRUE(eventually([&] { return microphoneAccess(*backend_) == MicrophoneAccess::noDevice; }));
    EXPECT_TRUE(node(PrivateDaemon::sink));  // a sink's monitor is no microphone
    daemon.kill9();
    EXPECT_TRUE(eventually([&] { return microphoneAccess(*backend_) == MicrophoneAccess::noServer; }));
}

// An output stream on the private daemon's sink, heard through the sink's monitor: a tone while the
// feeder gives one, silence when it stops, and the server reports what it still holds.
TEST_F(PipeWireBackendTest, PlaysWhatTheFeederGivesOnASink) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.up());
    backend_ = makePipeWireAudioBackend();
    std::optional<AudioNode> sink;
    ASSERT_TRUE(eventually([&] { return (sink = node(PrivateDaemon::sink)).has_value(); }));
    std::atomic<bool> sounding{true};
    std::atomic<uint64_t> rendered{0};
    uint64_t phase = 0;
    PlaybackHandlers handlers;
    handlers.onRender = [&](float* out, uint32_t frames) -> uint32_t {
        rendered += frames;
        if (!sounding.load()) return 0;
        for (uint32_t i = 0; i < frames; ++i, ++phase)
            out[i] = float(0.5 * std::sin(2 * std::numbers::pi * 700 * double(phase) / 48000));
        return frames;
    };
    const auto recorded = scratch_ / "monitor.wav";
    Child recorder({"pw-record", "--target", PrivateDaemon::sink, "-P", "{ stream.capture.sink=true }", "--rate",
                    "16000", "--channels", "1", "--format", "f32", recorded.string()});
    auto stream = backend_->openOutput(sink->id, {48000, 1}, std::move(handlers));
    EXPECT_EQ(stream->format().channels, 1u);
    ASSERT_TRUE(eventually([&] { return rendered.load() > 48000; }));
    EXPECT_LT(stream->pendingFrames(), 24000u);  // what the server holds is a few periods, not seconds
    sounding = false;
    const uint64_t quietFrom = rendered.load();
    ASSERT_TRUE(eventually([&] { return rendered.load() > quietFrom + 48000; }));
    recorder.stop();

    auto input = AudioFileInput::open(recorded);
    std::vector<float> heard;
    std::vector<float> scratch;
    for (PcmBlock block = input->read(16000); block.frames > 0; block = input->read(16000))
        appendMonoConverted(block, nullptr, scratch, heard);
    ASSERT_GT(heard.size(), 16000u) << "the monitor recorded nothing";
    // Somewhere a tone, and the last quarter second silent.
    double best = 0;
    for (std::size_t at = 0; at + 4000 <= heard.size(); at += 2000)
        best = std::max(best, toneShare(std::vector<float>(heard.begin() + std::ptrdiff_t(at),
                                                           heard.begin() + std::ptrdiff_t(at + 4000)),
                                        700, 16000));
    EXPECT_GT(best, 0.8) << keepAudio(std::filesystem::path(MIRAVO_BINARY_DIR) / "test-output" / "PlaysOnASink",
                                      "monitor", heard);
    double tail = 0;
    for (auto it = heard.end() - 4000; it != heard.end(); ++it) tail = std::max(tail, double(std::abs(*it)));
    EXPECT_LT(tail, 0.01);
}

}  // namespace
