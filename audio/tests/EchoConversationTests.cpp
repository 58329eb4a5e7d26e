// The echo cancellers in conversations: spoken voices through a simulated room, with the local
// talker quiet, as loud as the echo or louder, alone, over the far end, and taking turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/Echo/ResidualEchoSuppressor.h"
#include "audio/testing/ConversationSimulator.h"
#include "audio/testing/LiteralEchoFilter.h"

namespace LorvanAudio {
namespace {

using testing::CallOptions;
using testing::SimulatedCall;
using testing::Talk;
using Pattern = CallOptions::Pattern;

constexpr std::size_t conversationBlock = 1024;
constexpr int liveLatency = 512;  // the residual suppressor's lag

class EchoConversationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::voicesAvailable()) << "espeak-ng is not installed (scripts/bootstrap installs it)";
    }
};

struct LiveRun {
    std::vector<float> output;
    std::optional<int64_t> delay;
    int corrections = 0;
    double alignedAt = -1;               // seconds of microphone when the delay was first known
    std::size_t cleanedFrom = SIZE_MAX;  // the first output sample of the cleaned, delayed stream
};

// Feeds a call to a live canceller as the capture threads would, waiting for each queued alignment
// so the run is deterministic.
LiveRun runLive(const SimulatedCall& call) {
    LiveEchoCanceller canceller;
    LiveRun run;
    for (std::size_t at = 0; at < call.microphone.size(); at += conversationBlock) {
        const std::size_t n = std::min(conversationBlock, call.microphone.size() - at);
        canceller.pushReference(std::span(call.reference).subspan(at, n));
        const auto out = canceller.process(std::span(call.microphone).subspan(at, n));
        run.output.insert(run.output.end(), out.begin(), out.end());
        canceller.waitUntilIdle();
        if (run.alignedAt < 0 && canceller.measuredDelaySamples()) {
            run.alignedAt = double(at + n) / 16000;
            run.cleanedFrom = run.output.size();
        }
    }
    const auto rest = canceller.finish();
    run.output.insert(run.output.end(), rest.begin(), rest.end());
    run.delay = canceller.measuredDelaySamples();
    run.corrections = canceller.corrections();
    return run;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Median ERLE of the far-end-only seconds in [from, to).
double farEndERLE(const SimulatedCall& call, const std::vector<double>& perSecond, int from, int to) {
    std::vector<double> picked;
    for (int s : testing::secondsLabelled(call, Talk::farEnd))
        if (s >= from && s < to && std::size_t(s) < perSecond.size()) picked.push_back(perSecond[std::size_t(s)]);
    EXPECT_GE(picked.size(), 4u) << "too few far-end-only seconds in " << from << "–" << to;
    return median(picked);
}

TEST_F(EchoConversationTest, DelayIsFoundWithTheLocalTalkerQuieterAsLoudOrLouder) {
    struct Case {
        Pattern pattern;
        double nearToEchoDB;
        int delay;
    };
    const Case cases[] = {
        {Pattern::farEndAlone, 0, 640}, {Pattern::farEndAlone, 0, 3200}, {Pattern::doubleTalk, -6, 1600},
        {Pattern::doubleTalk, 0, 2240}, {Pattern::doubleTalk, 6, 3200},  {Pattern::turns, -6, 640},
        {Pattern::turns, 0, 1600},      {Pattern::turns, 6, 2240},       {Pattern::turns, 6, 3200},
    };
    uint32_t seed = 1;
    for (const auto& c : cases) {
        CallOptions options;
        options.pattern = c.pattern;
        options.seconds = 20;
        options.delaySamples = c.delay;
        options.nearToEchoDB = c.nearToEchoDB;
        options.doubleTalkFrom = 2;
        options.doubleTalkTo = 20;  // the local talker over nearly all of it
        options.seed = seed++;
        const auto call = testing::simulateCall(options);
        // The offline canceller's own estimate (cancel() aligns the whole track with it).
        EXPECT_EQ(EchoCanceller::estimateDelay(call.microphone, call.reference, 1), c.delay)
            << int(c.pattern) << " at " << c.nearToEchoDB << " dB, " << c.delay;
        // The live canceller's, over the 1.5 s it searches.
        EXPECT_EQ(EchoCanceller::estimateDelay(call.microphone, call.reference, LiveEchoCanceller::maximumDelaySeconds),
                  c.delay)
            << int(c.pattern) << " at " << c.nearToEchoDB << " dB, " << c.delay;
    }
}

TEST_F(EchoConversationTest, LiveCancellerAlignsWithTheLocalTalkerAsLoudOrLouder) {
    for (double level : {-6.0, 0.0, 6.0}) {
        CallOptions options;
        options.pattern = Pattern::turns;
        options.seconds = 28;
        options.delaySamples = 2560;
        options.nearToEchoDB = level;
        options.seed = 20 + uint32_t(level + 6);
        const auto call = testing::simulateCall(options);
        const auto run = runLive(call);
        EXPECT_EQ(run.delay, 2560) << level;
        EXPECT_EQ(run.corrections, 0) << level;
    }
}

TEST_F(EchoConversationTest, EnhancementAfterDoubleTalkStaysWithinThreeDecibelsOfBefore) {
    struct Case {
        bool live;
        double nearToEchoDB;
    };
    const Case cases[] = {{false, 0}, {false, -6}, {true, -6}, {true, 0}, {true, 6}};
    for (const auto& c : cases) {
        CallOptions options;
        options.pattern = Pattern::doubleTalk;
        options.seconds = 48;
        options.delaySamples = 1600;
        options.nearToEchoDB = c.nearToEchoDB;
        options.doubleTalkFrom = 30;
        options.doubleTalkTo = 36;
        options.seed = uint32_t(40 + int(c.nearToEchoDB));
        const auto call = testing::simulateCall(options);

        std::vector<float> output;
        int latency = 0;
        if (c.live) {
            const auto run = runLive(call);
            ASSERT_GT(run.alignedAt, 0) << c.nearToEchoDB;
            ASSERT_LT(run.alignedAt, 18) << c.nearToEchoDB;
            output = run.output;
            latency = liveLatency;
        } else {
            auto offline = EchoCanceller::cancel(call.microphone, call.reference);
            ASSERT_TRUE(offline);
            output = std::move(offline->cleaned);
        }
        const auto erle = testing::erlePerSecond(call, output, latency);
        const double before = farEndERLE(call, erle, 22, 30);
        EXPECT_GT(before, 20) << c.live << " at " << c.nearToEchoDB;
        EXPECT_GT(farEndERLE(call, erle, 37, 48), before - 3) << c.live << " at " << c.nearToEchoDB;
        // The local talker comes through double talk cleaner than the raw microphone has him.
        EXPECT_GT(testing::nearEndToErrorDB(call, output, latency, Talk::both),
                  testing::nearEndToErrorDB(call, call.microphone, 0, Talk::both) + 6)
            << c.live << " at " << c.nearToEchoDB;
    }
}

// The reference moved into step with the echo's direct path, as the cancellers line it up.
std::vector<float> referenceInStep(const SimulatedCall& call) {
    std::vector<float> aligned(call.microphone.size(), 0.0f);
    for (std::size_t i = std::size_t(call.delaySamples); i < aligned.size(); ++i)
        aligned[i] = call.reference[i - std::size_t(call.delaySamples)];
    return aligned;
}

// The echo removed from the echo alone over [from, to) seconds, whatever the local talker adds.
double echoRemovedDB(const SimulatedCall& call, std::span<const float> output, double from, double to) {
    double echo = 0, left = 0;
    for (std::size_t i = std::size_t(from * 16000); i < std::size_t(to * 16000); ++i) {
        echo += double(call.echo[i]) * call.echo[i];
        const double residual = double(output[i]) - call.nearEnd[i];
        left += residual * residual;
    }
    return 10 * std::log10(echo / left);
}

TEST_F(EchoConversationTest, FilterKeepsUpWithTheLiteralUpdateOnFarEndSpeechAlone) {
    // Speech swings the residual far more than noise does, and the swings may pass for a local
    // talker: the filter must still learn from the start and keep up with the literal update.
    constexpr std::size_t window = 40000;  // 2.5 s
    double oursFirst = 0, literalFirst = 0, oursLast = 0, literalLast = 0;
    for (uint32_t seed : {90u, 91u, 92u}) {
        CallOptions options;
        options.pattern = Pattern::farEndAlone;
        options.seconds = 20;
        options.delaySamples = 1600 + 640 * int(seed - 90);
        options.seed = seed;
        const auto call = testing::simulateCall(options);
        const auto aligned = referenceInStep(call);
        EchoCanceller ours;
        testing::LiteralEchoFilter literal(EchoSettings().taps());
        const auto oursOut = ours.process(call.microphone, aligned);
        const auto literalOut = literal.process(call.microphone, aligned);
        const auto erle = [&](const std::vector<float>& out, std::size_t from) {
            const auto part = [&](const std::vector<float>& x) { return std::span(x).subspan(from, window); };
            return EchoCanceller::measureERLE(part(call.microphone), part(aligned), part(out)) / 3;
        };
        oursFirst += erle(oursOut, 0);
        literalFirst += erle(literalOut, 0);
        oursLast += erle(oursOut, call.microphone.size() - window);
        literalLast += erle(literalOut, call.microphone.size() - window);
    }
    EXPECT_GT(oursFirst, literalFirst - 3);
    EXPECT_GT(oursLast, literalLast - 3);
}

TEST_F(EchoConversationTest, LocalTalkerNeverWrecksTheConvergedFilter) {
    // After 20 s of the far end alone the local talker joins for 8 s, from 6 dB below the echo (the
    // hardest to tell from the residual) to 6 dB above it. The filter (the reference in step) must
    // keep removing the echo while he talks and afterwards.
    uint32_t seed = 95;
    for (double level : {-6.0, 0.0, 6.0}) {
        CallOptions options;
        options.pattern = Pattern::doubleTalk;
        options.seconds = 36;
        options.delaySamples = 1920;
        options.nearToEchoDB = level;
        options.doubleTalkFrom = 20;
        options.doubleTalkTo = 28;
        options.seed = seed++;
        const auto call = testing::simulateCall(options);
        EchoCanceller filter;
        const auto output = filter.process(call.microphone, referenceInStep(call));
        const double before = echoRemovedDB(call, output, 12, 20);
        EXPECT_GT(before, 30) << level;
        EXPECT_GT(echoRemovedDB(call, output, 20, 28), before - 8) << level;
        EXPECT_GT(echoRemovedDB(call, output, 28, 36), before - 3) << level;
    }
}

TEST_F(EchoConversationTest, EveryRoomKeepsTheLocalTalkerInDoubleTalkAndRecoversWithinTwoSeconds) {
    // A long reverberant room and a clipping loudspeaker leave the filter short of what a plain room
    // lets it remove; a quiet local talker hides under the echo. In each, live, while both
    // talk the output must carry the local talker clearly cleaner than the microphone does; from 2 s
    // after he stops the far-end-only echo removed must be back within 3 dB of what the same call
    // removes without him, and every half second near it.
    using testing::Room;
    const testing::RoomCall shape;
    struct Case {
        Room room;
        bool live;
    };
    // Offline, the same filter runs behind a 20 s warm-up; the longer spells below hold it.
    const Case cases[] = {
        {Room::plain, true}, {Room::reverberant, true}, {Room::clipping, true}, {Room::quietTalker, true}};
    for (const auto& c : cases) {
        const std::string name = std::string(testing::roomName(c.room)) + (c.live ? ", live" : ", offline");
        const auto call = testing::simulateCall(testing::roomCallOptions(c.room, 700 + uint32_t(c.room), shape));
        const auto quiet = testing::withoutLocalTalker(call);
        std::vector<float> output, undisturbed;
        int latency = 0;
        if (c.live) {
            const auto live = runLive(call);
            // The quick first measurement is done well before the spell, so everything scored is cleaned.
            ASSERT_GT(live.alignedAt, 0) << name;
            ASSERT_LT(live.alignedAt, shape.spellFrom - 5) << name;
            // The filter learnt while the delay was measured: it removes echo from its first half second on.
            const auto first = testing::echoRemovedPerWindow(call, live.output, liveLatency, live.alignedAt + 0.5,
                                                             shape.spellFrom, 0.5);
            ASSERT_GE(first.size(), 4u) << name;
            std::vector<double> levels;
            for (const auto& w : first) levels.push_back(w.dB);
            EXPECT_GT(levels.front(), 10) << name;
            EXPECT_GT(median(levels), 15) << name;
            output = live.output;
            undisturbed = runLive(quiet).output;
            latency = liveLatency;
        } else {
            auto offline = EchoCanceller::cancel(call.microphone, call.reference);
            auto alone = EchoCanceller::cancel(quiet.microphone, quiet.reference);
            ASSERT_TRUE(offline && alone) << name;
            output = std::move(offline->cleaned);
            undisturbed = std::move(alone->cleaned);
        }

        EXPECT_GT(testing::nearEndToErrorDB(call, output, latency, Talk::both),
                  testing::nearEndToErrorDB(call, call.microphone, 0, Talk::both) + 6)
            << name;

        // Against the same call without him, not against before the spell: the far end's own sentences
        // after it may be easier or harder to cancel.
        const int from = int(shape.spellTo) + 2, to = int(shape.seconds);
        EXPECT_GT(farEndERLE(call, testing::erlePerSecond(call, output, latency), from, to),
                  farEndERLE(quiet, testing::erlePerSecond(quiet, undisturbed, latency), from, to) - 3)
            << name;

        const auto after =
            testing::echoRemovedPerWindow(call, output, latency, shape.spellTo + 2, shape.seconds - 1, 0.5);
        const auto without =
            testing::echoRemovedPerWindow(quiet, undisturbed, latency, shape.spellTo + 2, shape.seconds - 1, 0.5);
        ASSERT_EQ(after.size(), without.size()) << name;
        EXPECT_GE(after.size(), 6u) << name;
        for (std::size_t k = 0; k < after.size(); ++k)
            EXPECT_GT(after[k].dB, without[k].dB - 6) << name << " at " << after[k].at << " s";
    }
}

TEST_F(EchoConversationTest, LongOrLoudDoubleTalkLeavesNoLastingDamage) {
    // The spells that bent the filter for good in the rooms where it removes little: one as loud as
    // the echo in the long reverberant room, and 10 s of a local talker 6 dB above the echo behind a
    // clipping loudspeaker (voices no constant was set on). From 2 s after he stops, the far-end-only
    // echo removed is back within 3 dB of what the same call removes without him (which the far
    // end's own sentences set, whatever came before).
    using testing::Room;
    struct Case {
        Room room;
        double spellSeconds, nearToEchoDB;
        bool live, heldOutVoices;
        uint32_t seed;
    };
    const Case cases[] = {{Room::reverberant, 3, 0, true, false, 806}, {Room::clipping, 10, 6, false, true, 917}};
    for (const auto& c : cases) {
        const std::string name = std::string(testing::roomName(c.room)) + ", " + std::to_string(int(c.spellSeconds)) +
                                 " s at " + std::to_string(int(c.nearToEchoDB)) + " dB" +
                                 (c.live ? ", live" : ", offline");
        testing::RoomCall shape;
        shape.spellFrom = 22;
        shape.spellTo = shape.spellFrom + c.spellSeconds;
        shape.seconds = shape.spellTo + 9;
        auto options = testing::roomCallOptions(c.room, c.seed, shape);
        options.nearToEchoDB = c.nearToEchoDB;
        if (c.heldOutVoices) {
            options.farVoice = "far-c";
            options.nearVoice = "near-c";
        }
        const auto call = testing::simulateCall(options);
        const auto quiet = testing::withoutLocalTalker(call);
        const auto clean = [&](const SimulatedCall& heard) {
            if (c.live) return runLive(heard).output;
            auto result = EchoCanceller::cancel(heard.microphone, heard.reference);
            return result ? std::move(result->cleaned) : heard.microphone;
        };
        const int latency = c.live ? liveLatency : 0;
        const int from = int(shape.spellTo) + 2, to = from + 6;
        const double after = farEndERLE(call, testing::erlePerSecond(call, clean(call), latency), from, to);
        const double without = farEndERLE(quiet, testing::erlePerSecond(quiet, clean(quiet), latency), from, to);
        EXPECT_GT(after, without - 3) << name;
    }
}

TEST_F(EchoConversationTest, SuppressorTakesWhatTheFilterLeavesAndNotTheLocalTalker) {
    // A plain room's filter, which removes 40 dB of the echo: the suppressor sees its estimate and an
    // error of a hundredth of the echo, and from 10 s on the local talker as loud as the echo on top.
    // Where the far end talks alone the residual is pushed well down; while both talk his voice comes
    // through nearly whole, though the estimate there is as loud as he is (taking the whole estimate
    // for echo left over thinned him to 12.5 dB).
    CallOptions options;
    options.pattern = Pattern::doubleTalk;
    options.seconds = 20;
    options.doubleTalkFrom = 10;
    options.doubleTalkTo = 20;
    options.seed = 77;
    const auto call = testing::simulateCall(options);
    std::vector<float> error(call.echo.size());
    for (std::size_t i = 0; i < error.size(); ++i) error[i] = 0.01f * call.echo[i] + call.nearEnd[i];
    ResidualEchoSuppressor suppressor;
    auto output = suppressor.process(error, call.echo);
    const std::vector<float> zeros(ResidualEchoSuppressor::frame, 0.0f);
    const auto rest = suppressor.process(zeros, zeros);
    output.insert(output.end(), rest.begin(), rest.end());
    output.resize(error.size());  // sample for sample with the error

    double residual = 0, left = 0;
    for (int s : testing::secondsLabelled(call, Talk::farEnd))
        for (std::size_t i = std::size_t(s) * 16000; i < std::size_t(s + 1) * 16000 && i < output.size(); ++i) {
            residual += double(error[i]) * error[i];
            left += double(output[i]) * output[i];
        }
    ASSERT_GT(residual, 0);
    EXPECT_GT(10 * std::log10(residual / left), 10);
    EXPECT_GT(testing::nearEndToErrorDB(call, output, 0, Talk::both), 20);
}

TEST_F(EchoConversationTest, NoOutputBlockIsLouderThanItsMicrophoneBlock) {
    struct Case {
        Pattern pattern;
        double nearToEchoDB;
    };
    const Case cases[] = {{Pattern::farEndAlone, 0},
                          {Pattern::nearEndAlone, 0},
                          {Pattern::doubleTalk, 6},
                          {Pattern::turns, 6},
                          {Pattern::turns, -6}};
    uint32_t seed = 60;
    for (const auto& c : cases) {
        CallOptions options;
        options.pattern = c.pattern;
        options.seconds = 20;
        options.delaySamples = 1920;
        options.nearToEchoDB = c.nearToEchoDB;
        options.doubleTalkFrom = 8;
        options.doubleTalkTo = 16;
        options.seed = seed++;
        const auto call = testing::simulateCall(options);
        const auto live = runLive(call);
        EXPECT_LE(testing::loudestBlockExcessDB(call, live.output, liveLatency, conversationBlock, live.cleanedFrom),
                  0.0)
            << int(c.pattern) << " at " << c.nearToEchoDB << " dB";
        if (const auto offline = EchoCanceller::cancel(call.microphone, call.reference)) {
            EXPECT_LE(testing::loudestBlockExcessDB(call, offline->cleaned, 0, EchoCanceller::fallbackBlock), 0.0)
                << int(c.pattern) << " at " << c.nearToEchoDB << " dB";
        } else {
            EXPECT_EQ(c.pattern, Pattern::nearEndAlone);  // nothing to align with
        }
    }
}

TEST_F(EchoConversationTest, LongConversationNeverMovesTheDelay) {
    CallOptions options;
    options.pattern = Pattern::turns;
    options.seconds = 90;
    options.delaySamples = 1280;
    options.nearToEchoDB = 3;
    options.seed = 80;
    const auto call = testing::simulateCall(options);
    const auto run = runLive(call);
    EXPECT_EQ(run.delay, 1280);
    EXPECT_EQ(run.corrections, 0);
}

}  // namespace
}  // namespace LorvanAudio
