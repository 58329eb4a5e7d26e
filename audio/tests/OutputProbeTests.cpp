#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/Capture/OutputProbe.h"
#include "platform/audio/testing/FakeAudioBackend.h"

// The output probe's counters over known buffers, and over the fake sound server's output mix.

namespace {

using LorvanAudio::OutputProbe;

TEST(OutputProbe, AccumulatesEachBufferByItsBytesPerFrame) {
    const std::vector<float> samples{0.5f, -0.25f, 0.1f, 0.2f};
    struct Case {
        std::uint32_t bytesPerFrame;
        std::int64_t frames;
    };
    // Stereo floats, and the rule's reading of one and two bytes per frame (0 counts as 1).
    for (const Case c : {Case{8, 2}, Case{1, 16}, Case{0, 16}, Case{2, 8}}) {
        OutputProbe probe;
        probe.accumulate(samples.data(), samples.size() * sizeof(float), c.bytesPerFrame);
        probe.accumulate(samples.data(), 0, c.bytesPerFrame);
        const auto counters = probe.counters();
        EXPECT_FLOAT_EQ(counters.peak, 0.5f) << c.bytesPerFrame;
        EXPECT_DOUBLE_EQ(counters.sumOfSquares, 0.25 + 0.0625 + 0.010000000298023226 + 0.040000001192092896);
        EXPECT_EQ(counters.frames, c.frames) << c.bytesPerFrame;
    }
    OutputProbe empty;
    EXPECT_EQ(empty.counters().rms(), 0.0f);
    EXPECT_EQ(empty.counters().frames, 0);
}

platform::AudioNode sink(std::uint32_t id) {
    platform::AudioNode node;
    node.id = id;
    node.name = "Speakers";
    node.isSink = true;
    return node;
}

TEST(OutputProbe, MeasuresTheDefaultOutputsMixBetweenResets) {
    platform::FakeAudioBackend backend;
    OutputProbe probe(backend);
    try {
        probe.start();
        FAIL() << "started without an output";
    } catch (const OutputProbe::ProbeError& e) {
        EXPECT_STREQ(e.what(), "could not create the global tap (0)");
    }
    backend.setDevices({sink(5)});
    backend.setDefaultOutput(5);
    backend.setSignal(5, {0.1f, -0.1f, 0.2f, -0.2f}, {48000, 2});
    probe.start();
    EXPECT_EQ(backend.deliver(480), 1);
    auto counters = probe.counters();
    EXPECT_EQ(counters.frames, 480);
    EXPECT_FLOAT_EQ(counters.peak, 0.2f);
    // Each frame carries both channels' energy: the channel count cancels out of a ratio.
    EXPECT_NEAR(counters.rms(), std::sqrt(0.01 + 0.04), 1e-6);
    probe.reset();
    EXPECT_EQ(probe.counters().frames, 0);
    probe.stop();
    EXPECT_EQ(backend.deliver(480), 0);
    EXPECT_EQ(probe.counters().frames, 0);
}

// The capture's thread adds while a reader resets and reads: no lock, no lost buffer between resets.
TEST(OutputProbe, CountersTakeBuffersFromAnotherThreadWhileRead) {
    platform::FakeAudioBackend backend;
    backend.setDevices({sink(5)});
    backend.setDefaultOutput(5);
    backend.setSignal(5, {0.25f, 0.25f}, {48000, 2});
    OutputProbe probe(backend);
    probe.start();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 2000; ++i) backend.deliver(64);
        done = true;
    });
    while (!done) {
        probe.reset();
        const auto counters = probe.counters();
        EXPECT_LE(counters.peak, 0.25f);
        EXPECT_GE(counters.frames, 0);
    }
    audio.join();
    probe.reset();
    for (int i = 0; i < 10; ++i) backend.deliver(64);
    EXPECT_EQ(probe.counters().frames, 640);
    EXPECT_FLOAT_EQ(probe.counters().rms(), std::sqrt(2 * 0.0625f));
}

}  // namespace
