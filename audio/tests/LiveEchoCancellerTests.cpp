#include <gtest/gtest.h>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/FarEndLevel.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/testing/EchoCalls.h"
#include "audio/tests/TestSignals.h"

namespace LorvanAudio {
namespace {

using testing::echoOf;
using testing::plus;
using testing::speechLike;
using testing::whiteNoise;

constexpr std::size_t block = 1024;

class LiveEchoCancellerTest : public ::testing::Test {};

// Drives a canceller as the two capture threads would, block by block, and keeps what came back.
// After every block it waits for queued alignments, so each one lands before the next block and the
// runs are deterministic.
struct Drive {
    explicit Drive(const EchoSettings& settings = {}) : canceller(settings) {}
    LiveEchoCanceller canceller;
    std::vector<float> returned;
    std::size_t given = 0;
    std::size_t activeFarEnd = 0;  // reference samples of speech so far, as the canceller judges them
    FarEndLevel farEnd;

    // Feeds [from, to) of both streams; stops early (returning the position) when `until` holds.
    template <class Until>
    std::size_t feed(const std::vector<float>& microphone, const std::vector<float>& reference, std::size_t from,
                     std::size_t to, Until until) {
        for (std::size_t at = from; at < to; at += block) {
            const std::size_t n = std::min(block, to - at);
            canceller.pushReference(std::span(reference).subspan(at, n));
            const EchoSettings shipped;
            for (std::size_t i = at; i < at + n; ++i)
                activeFarEnd += farEnd.speechSample(reference[i], shipped.farEndActivity, shipped.farEndFloor);
            const auto out = canceller.process(std::span(microphone).subspan(at, n));
            EXPECT_EQ(out.size(), n) << at;
            returned.insert(returned.end(), out.begin(), out.end());
            given += n;
            canceller.waitUntilIdle();
            if (until()) return at + n;
        }
        return to;
    }
    std::size_t feed(const std::vector<float>& microphone, const std::vector<float>& reference, std::size_t from,
                     std::size_t to) {
        return feed(microphone, reference, from, to, [] { return false; });
    }
};

TEST_F(LiveEchoCancellerTest, PassesThroughUntilAlignedThenCancels) {
    const std::size_t n = 30 * 16000;
    const auto reference = speechLike(n, 31);
    const auto microphone = plus(echoOf(reference, 4800, 0.6f), whiteNoise(n, 32, 0.001f));
    Drive d;
    const std::size_t started =
        d.feed(microphone, reference, 0, n, [&] { return d.canceller.measuredDelaySamples().has_value(); });
    // The quick attempt starts with the first block after 8 s of far-end speech; until it has a
    // delay every block comes back unchanged.
    EXPECT_GE(d.activeFarEnd, 128000u);
    EXPECT_LT(d.activeFarEnd, 128000u + block);
    EXPECT_EQ(d.returned, std::vector<float>(microphone.begin(), microphone.begin() + started));
    EXPECT_FALSE(d.canceller.searching());
    ASSERT_EQ(d.canceller.measuredDelaySamples(), 4800);

    const std::size_t cleanedFrom = d.returned.size();
    d.feed(microphone, reference, started, n);
    for (std::size_t i = cleanedFrom; i < cleanedFrom + 512; ++i) ASSERT_EQ(d.returned[i], 0.0f) << i;
    EXPECT_GT(d.canceller.erleDB(), 6.0);
    EXPECT_EQ(d.canceller.corrections(), 0);
    double before = 0, after = 0;
    for (std::size_t i = n - 64000; i < n - 512; ++i) {
        before += double(microphone[i]) * microphone[i];
        after += double(d.returned[i + 512]) * d.returned[i + 512];
    }
    EXPECT_LT(after, 0.05 * before);

    // finish() releases the last 512 cleaned samples: the cleaned stream runs 512 samples late.
    const auto rest = d.canceller.finish();
    EXPECT_EQ(rest.size(), 512u);
    EXPECT_EQ(d.returned.size() + rest.size(), d.given + 512);
    EXPECT_TRUE(d.canceller.finish().empty());
    EXPECT_TRUE(d.canceller.process(std::span(microphone).first(100)).empty());
    d.canceller.restart();
    EXPECT_EQ(d.canceller.measuredDelaySamples(), 4800);
}

TEST_F(LiveEchoCancellerTest, RestartReleasesTheQueueAndMeasuresAgain) {
    const std::size_t n = 20 * 16000;
    const auto reference = speechLike(n, 33);
    const auto microphone = echoOf(reference, 1600, 0.5f);
    Drive d;
    std::size_t at =
        d.feed(microphone, reference, 0, n, [&] { return d.canceller.measuredDelaySamples().has_value(); });
    ASSERT_EQ(d.canceller.measuredDelaySamples(), 1600);
    at = d.feed(microphone, reference, at, at + 10 * block);

    d.canceller.restart();
    EXPECT_EQ(d.canceller.measuredDelaySamples(), std::nullopt);
    EXPECT_EQ(d.canceller.erleDB(), 0);
    const auto out = d.canceller.process(std::span(microphone).subspan(at, block));
    ASSERT_EQ(out.size(), 512 + block);
    for (std::size_t i = 0; i < block; ++i) ASSERT_EQ(out[512 + i], microphone[at + i]);
    EXPECT_EQ(d.canceller.bufferSizes().carry, 0u);
}

TEST_F(LiveEchoCancellerTest, WithoutSuppressionTheStreamKeepsItsLengthAcrossARestart) {
    EchoSettings unsuppressed;
    unsuppressed.suppressResidual = false;
    const std::size_t n = 20 * 16000;
    const auto reference = speechLike(n, 34);
    const auto microphone = echoOf(reference, 640, 0.5f);
    Drive d(unsuppressed);
    std::size_t at =
        d.feed(microphone, reference, 0, n, [&] { return d.canceller.measuredDelaySamples().has_value(); });
    ASSERT_TRUE(d.canceller.measuredDelaySamples());
    at = d.feed(microphone, reference, at, at + 5 * block);
    d.canceller.restart();
    d.feed(microphone, reference, at, at + 5 * block);
    const auto rest = d.canceller.finish();
    EXPECT_EQ(d.returned.size() + rest.size(), d.given);
}

TEST_F(LiveEchoCancellerTest, MarginAndRechecks) {
    struct Case {
        int64_t margin;
        bool rechecks;
        int corrections;
        int64_t finalDelay;
    };
    // The echo moves 640 samples later after alignment: rechecks follow it once two in a row have
    // found the new delay, unless switched off.
    const Case cases[] = {{256, true, 1, 4800 + 640}, {0, true, 1, 4800 + 640}, {256, false, 0, 4800}};
    const std::size_t n = 60 * 16000;
    const auto reference = speechLike(n, 35);
    const auto early = echoOf(reference, 4800, 0.6f);
    const auto late = echoOf(reference, 4800 + 640, 0.6f);
    for (const auto& c : cases) {
        EchoSettings settings;
        settings.tailSeconds = 0.032;  // a shorter filter keeps the three runs quick
        settings.marginSamples = int(c.margin);
        settings.rechecks = c.rechecks;
        Drive d(settings);
        const std::size_t at =
            d.feed(early, reference, 0, n, [&] { return d.canceller.measuredDelaySamples().has_value(); });
        ASSERT_EQ(d.canceller.measuredDelaySamples(), 4800) << c.margin;
        d.feed(late, reference, at, n);
        EXPECT_EQ(d.canceller.corrections(), c.corrections) << c.margin << c.rechecks;
        EXPECT_EQ(d.canceller.measuredDelaySamples(), c.finalDelay) << c.margin << c.rechecks;
    }
}

TEST_F(LiveEchoCancellerTest, SilentCallNeverStartsAnAttempt) {
    const std::size_t n = 20 * 16000;
    const auto microphone = speechLike(n, 36);
    const std::vector<float> silent(n, 0.003f);  // steady and under -50 dBFS: line noise, no speech
    Drive d;
    d.feed(microphone, silent, 0, n);
    EXPECT_FALSE(d.canceller.searching());
    EXPECT_EQ(d.returned, microphone);
    EXPECT_FALSE(d.canceller.gaveUp());
    EXPECT_EQ(d.canceller.measuredDelaySamples(), std::nullopt);
}

TEST_F(LiveEchoCancellerTest, GivesUpAfterThreeFullAttemptsAndRestartClearsIt) {
    // Headphones: the microphone never hears the call.
    const std::size_t n = 100 * 16000;
    const auto reference = speechLike(n, 37);
    const auto microphone = speechLike(n, 38);
    Drive d;
    const std::size_t at = d.feed(microphone, reference, 0, n, [&] { return d.canceller.gaveUp(); });
    ASSERT_TRUE(d.canceller.gaveUp());
    // The quick attempt after 8 s and three full ones after 12 s of far-end speech each; every attempt
    // starts with the first block past its need, so each may overshoot by less than a block.
    EXPECT_GE(d.activeFarEnd, 44u * 16000);
    EXPECT_LT(d.activeFarEnd, 44u * 16000 + 4 * block);
    EXPECT_EQ(d.canceller.bufferSizes().probeMicrophone, 0u);
    EXPECT_EQ(d.canceller.bufferSizes().probeReference, 0u);
    EXPECT_EQ(d.returned, std::vector<float>(microphone.begin(), microphone.begin() + at));
    d.canceller.restart();
    EXPECT_FALSE(d.canceller.gaveUp());
}

TEST_F(LiveEchoCancellerTest, BuffersStayBoundedWhenOneSideIsSilentForLong) {
    const std::size_t chunk = 160000;
    const auto audio = speechLike(chunk, 39);
    const std::size_t bound = 3856001 + chunk;
    {
        // No call audio arrives for ten minutes: the microphone probe is capped.
        LiveEchoCanceller canceller;
        for (int i = 0; i < 60; ++i) canceller.process(audio);
        const auto sizes = canceller.bufferSizes();
        EXPECT_LT(sizes.probeMicrophone, bound);
        EXPECT_EQ(sizes.probeReference, 0u);
    }
    {
        // Call audio arrives but the microphone delivers nothing.
        LiveEchoCanceller canceller;
        for (int i = 0; i < 60; ++i) canceller.pushReference(audio);
        const auto sizes = canceller.bufferSizes();
        EXPECT_LT(sizes.probeReference, bound);
        EXPECT_LT(sizes.reference, bound + 208000 + 24000 + EchoSettings().taps() + 16001);
    }
    {
        // After giving up, the reference is still trimmed as the microphone moves on.
        LiveEchoCanceller canceller;
        const auto other = speechLike(chunk, 40);
        for (int i = 0; i < 60; ++i) {
            canceller.pushReference(audio);
            canceller.process(other);
            canceller.waitUntilIdle();
        }
        EXPECT_TRUE(canceller.gaveUp());
        EXPECT_LT(canceller.bufferSizes().reference, 208000u + 24000 + EchoSettings().taps() + 16001 + chunk);
    }
}

// The reverberant room of the simulated calls (180 ms of latency, RT60 0.4 s, flite's voices), driven in
// 20 ms blocks: once both have talked, the far end alone again must still lose at least 20 dB of echo.
// The filter must reach far enough into the room's tail, and the double talk must neither bend the
// filter that makes the output nor leave it stale once the local talker stops.
TEST_F(LiveEchoCancellerTest, ReverberantRoomKeepsRemovingEchoAfterDoubleTalk) {
    const auto call = testing::loadEchoCall("flite", 'B');
    ASSERT_TRUE(call) << testing::echoCallMissing("flite");
    const auto out = testing::liveEchoCallOutput(*call, 320);
    const double before = testing::echoCallERLE(*call, out, 20, 31);
    const double after = testing::echoCallERLE(*call, out, 61, 75);
    EXPECT_GE(after, 20.0) << "far-end-only ERLE 61-75 s " << after << " dB (20-31 s, before the double talk: "
                           << before << " dB)";
}

}  // namespace
}  // namespace LorvanAudio
