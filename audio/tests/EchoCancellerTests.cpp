#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/FarEndLevel.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/Echo/ResidualEchoSuppressor.h"
#include "audio/testing/EchoCalls.h"
#include "audio/testing/LiteralEchoFilter.h"
#include "audio/tests/TestSignals.h"

namespace LorvanAudio {
namespace {

using testing::echoOf;
using testing::plus;
using testing::speechLike;
using testing::whiteNoise;

class EchoCancellerTest : public ::testing::Test {};

// The shipped settings with a shorter filter, which keeps a test quick.
EchoSettings withTail(double seconds) {
    EchoSettings settings;
    settings.tailSeconds = seconds;
    return settings;
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return sum;
}

TEST_F(EchoCancellerTest, DefaultsComeFromTheTail) {
    EchoCanceller filter;
    EXPECT_EQ(filter.taps(), 3072);
    EXPECT_EQ(filter.mu(), 0.3f);
    EXPECT_EQ(filter.erleDB(), 0);
    EXPECT_EQ(EchoCanceller(withTail(1.0 / 16000)).taps(), 1);
    EXPECT_EQ(EchoCanceller(withTail(0.016)).taps(), 256);
}

// Every canceller refuses a setting out of its range, naming it, instead of running with it.
TEST_F(EchoCancellerTest, SettingsOutOfRangeAreRefusedByName) {
    struct Case {
        const char* field;
        void (*spoil)(EchoSettings&);
    };
    const Case cases[] = {
        {"tailSeconds", [](EchoSettings& s) { s.tailSeconds = 0.00001; }},
        {"tailSeconds", [](EchoSettings& s) { s.tailSeconds = std::nan(""); }},
        {"tailSeconds", [](EchoSettings& s) { s.tailSeconds = 1 << 10; }},
        {"partitionTaps", [](EchoSettings& s) { s.partitionTaps = 36; }},
        {"partitionTaps", [](EchoSettings& s) { s.partitionTaps = 0; }},
        {"constrainedPerBlock", [](EchoSettings& s) { s.constrainedPerBlock = 0; }},
        {"constrainedPerBlock", [](EchoSettings& s) { s.constrainedPerBlock = -3; }},
        {"step", [](EchoSettings& s) { s.step = 0; }},
        {"step", [](EchoSettings& s) { s.step = 2.5f; }},
        {"regularisation", [](EchoSettings& s) { s.regularisation = -1; }},
        {"farEndActivity", [](EchoSettings& s) { s.farEndActivity = 0; }},
        {"farEndFloor", [](EchoSettings& s) { s.farEndFloor = std::nanf(""); }},
        {"extraPasses", [](EchoSettings& s) { s.extraPasses = -1; }},
        {"doubleTalkExcess", [](EchoSettings& s) { s.doubleTalkExcess = 0.5f; }},
        {"doubleTalkHoldSamples", [](EchoSettings& s) { s.doubleTalkHoldSamples = -1; }},
        {"mutedBelowRoom", [](EchoSettings& s) { s.mutedBelowRoom = 0.6f; }},
        {"overSubtraction", [](EchoSettings& s) { s.overSubtraction = -0.5f; }},
        {"floorGain", [](EchoSettings& s) { s.floorGain = 3; }},
        {"marginSamples", [](EchoSettings& s) { s.marginSamples = 24000; }},
    };
    EXPECT_NO_THROW(EchoSettings().validate());
    for (const auto& c : cases) {
        EchoSettings settings;
        c.spoil(settings);
        const std::function<void()> makers[] = {
            [&] { EchoCanceller filter(settings); },
            [&] { ResidualEchoSuppressor suppressor(settings); },
            [&] { LiveEchoCanceller canceller(settings); },
            [&] { EchoCanceller::cancel(speechLike(40000, 1), speechLike(40000, 1), settings); },
        };
        for (const auto& make : makers) {
            try {
                make();
                ADD_FAILURE() << c.field << ": accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find(std::string(c.field) + " is "), std::string::npos) << e.what();
            }
        }
    }
}

TEST_F(EchoCancellerTest, AdaptingFilterConvergesOnFarEndAloneAtLeastAsFastAsTheLiteralUpdate) {
    const std::size_t n = 3 * 16000;
    // Continuous coloured noise from the far end, through a decaying 200-tap room, a faint noise floor.
    const auto white = whiteNoise(n, 41, 0.2f);
    std::vector<float> reference(n);
    float previous = 0;
    for (std::size_t i = 0; i < n; ++i) reference[i] = previous = 0.7f * previous + 0.3f * white[i];
    const auto taps = whiteNoise(200, 42, 0.3f);
    std::vector<float> room(256, 0.0f);
    for (std::size_t k = 0; k < 200; ++k) room[k] = taps[k] * std::exp(-float(k) / 40);
    std::vector<float> microphone = whiteNoise(n, 43, 0.00002f);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 200 && k <= i; ++k) microphone[i] += room[k] * reference[i - k];

    EchoCanceller filter(withTail(0.016));  // 256 taps
    const auto out = filter.process(microphone, reference);
    // Against the time-domain update at a step of 0.7: from the second quarter second on (in the first
    // the per-bin powers are still filling), the partitioned filter removes at least as much in every
    // quarter second while it converges, and all of the room's echo after.
    testing::LiteralEchoFilter literal(256, 0.7f);
    const auto literalOut = literal.process(microphone, reference);
    EXPECT_EQ(filter.doubleTalkSamples(), 0);
    for (std::size_t from = 4000; from < n; from += 4000) {
        const double heard = energy(microphone, from, from + 4000);
        const double removed = 10 * std::log10(heard / energy(out, from, from + 4000));
        const double literalRemoved = 10 * std::log10(heard / energy(literalOut, from, from + 4000));
        EXPECT_GT(removed, std::min(literalRemoved, 60.0) - 1.0) << "at sample " << from;
    }
    EXPECT_GT(10 * std::log10(energy(microphone, n - 16000, n) / energy(out, n - 16000, n)), 60.0);
    // Both filters' taps are the room's, whichever transform they are kept in.
    for (const auto* weights : {&filter.weights(), &filter.backgroundWeights()}) {
        ASSERT_EQ(weights->size(), 256u);
        double error = 0, norm = 0;
        for (std::size_t k = 0; k < 256; ++k) {
            error += std::pow(double((*weights)[k]) - room[k], 2);
            norm += double(room[k]) * room[k];
        }
        EXPECT_LT(error, 1e-5 * norm);
    }
}

TEST_F(EchoCancellerTest, WholeTrackCancellationFindsTheDelayAndRemovesEcho) {
    const std::size_t n = 25 * 16000;
    const auto reference = speechLike(n, 7);
    const auto microphone = plus(echoOf(reference, 1280, 0.6f), whiteNoise(n, 8, 0.001f));

    const auto result = EchoCanceller::cancel(microphone, reference);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->delaySamples, 1280);
    EXPECT_GT(result->erleDB, 10.0);
    ASSERT_EQ(result->cleaned.size(), n);
    // 20 s of warm-up plus the 25 s final pass: 720,000 samples, four 10 s blocks.
    ASSERT_EQ(result->blocks.size(), 4u);
    EXPECT_GT(result->blocks.back(), 10.0);
    EXPECT_LT(energy(result->cleaned, n / 2, n), 0.01 * energy(microphone, n / 2, n));
}

TEST_F(EchoCancellerTest, CancellationIsTheFilterPipelineStepByStep) {
    const std::size_t n = 40000;
    const std::size_t delay = 640;
    const auto reference = speechLike(n, 21);
    const auto microphone = plus(echoOf(reference, delay, 0.5f), whiteNoise(n, 22, 0.002f));
    std::vector<float> aligned(n, 0.0f);
    for (std::size_t i = delay; i < n; ++i) aligned[i] = reference[i - delay];

    for (bool suppress : {false, true}) {
        auto settings = withTail(0.016);
        settings.suppressResidual = suppress;
        const auto result = EchoCanceller::cancel(microphone, reference, settings);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->delaySamples, int(delay));

        EchoCanceller filter(settings);
        filter.process(microphone, aligned);  // the whole track is shorter than the warm-up
        filter.clearHistory();
        filter.resetMeasurement();
        auto cleaned = filter.process(microphone, aligned);
        if (!suppress) {
            EchoCanceller::keepNoLouderThanMicrophone(microphone, cleaned, EchoCanceller::fallbackBlock);
            EXPECT_EQ(result->cleaned, cleaned);
            EXPECT_EQ(result->erleDB, filter.erleDB());
            continue;
        }
        ResidualEchoSuppressor suppressor;
        auto expected = suppressor.process(cleaned, filter.lastEstimate());
        const std::vector<float> zeros(512, 0.0f);
        const auto flushed = suppressor.process(zeros, zeros);
        expected.insert(expected.end(), flushed.begin(), flushed.end());
        expected.resize(n);
        EchoCanceller::keepNoLouderThanMicrophone(microphone, expected, EchoCanceller::fallbackBlock);
        EXPECT_EQ(result->cleaned, expected);
        EXPECT_EQ(result->erleDB, EchoCanceller::measureERLE(microphone, aligned, expected));
    }
}

// The whole-buffer pipeline the in-place cleaning replaced, kept as its oracle: the aligned reference,
// the filter's output, its estimates and the suppressed output each held whole.
std::optional<EchoCanceller::Result> wholeBufferCancel(std::span<const float> microphone,
                                                       std::span<const float> reference, const EchoSettings& settings) {
    const auto delay = EchoCanceller::estimateDelay(microphone, reference, 1);
    if (!delay) return std::nullopt;
    EchoCanceller filter(settings);
    const std::size_t n = microphone.size();
    std::vector<float> aligned(n, 0.0f);
    for (std::size_t i = std::size_t(*delay); i < n && i - *delay < reference.size(); ++i)
        aligned[i] = reference[i - *delay];
    const std::span<const float> alignedSpan(aligned);
    const std::size_t warmUp = std::min<std::size_t>(n, 320000);
    filter.process(microphone.first(warmUp), alignedSpan.first(warmUp));
    filter.clearHistory();
    for (int pass = 0; pass < settings.extraPasses; ++pass) filter.process(microphone, alignedSpan);
    filter.resetMeasurement();
    auto cleaned = filter.process(microphone, alignedSpan);
    EchoCanceller::Result result;
    result.delaySamples = *delay;
    if (settings.suppressResidual) {
        ResidualEchoSuppressor suppressor(settings);
        auto output = suppressor.process(cleaned, filter.lastEstimate());
        const std::vector<float> zeros(512, 0.0f);
        const auto flushed = suppressor.process(zeros, zeros);
        output.insert(output.end(), flushed.begin(), flushed.end());
        output.resize(n);
        EchoCanceller::keepNoLouderThanMicrophone(microphone, output, EchoCanceller::fallbackBlock);
        result.erleDB = EchoCanceller::measureERLE(microphone, aligned, output);
        result.cleaned = std::move(output);
    } else {
        EchoCanceller::keepNoLouderThanMicrophone(microphone, cleaned, EchoCanceller::fallbackBlock);
        result.erleDB = filter.erleDB();
        result.cleaned = std::move(cleaned);
    }
    result.blocks = filter.blocks();
    return result;
}

TEST_F(EchoCancellerTest, InPlaceCleaningEqualsTheWholeBufferPipeline) {
    // Longer than the warm-up and several 10 s blocks, a track length that is no multiple of any
    // block, a call track that ends early and a local talker between the echoes.
    const std::size_t n = 33 * 16000 + 777;
    const auto reference = speechLike(n - 40000, 31);
    auto microphone = plus(echoOf(reference, 1920, 0.5f), whiteNoise(n - 40000, 32, 0.002f));
    microphone.resize(n, 0.0f);
    microphone = plus(microphone, speechLike(n, 33, 0.1f));
    struct Case {
        bool suppress;
        int extraPasses;
    };
    for (const Case c : {Case{true, 0}, Case{false, 0}, Case{true, 1}}) {
        auto settings = withTail(0.004);
        settings.suppressResidual = c.suppress;
        settings.extraPasses = c.extraPasses;
        const auto expected = wholeBufferCancel(microphone, reference, settings);
        ASSERT_TRUE(expected);
        auto track = microphone;
        const auto measured = EchoCanceller::cancelInPlace(track, reference, settings);
        ASSERT_TRUE(measured);
        EXPECT_EQ(track, expected->cleaned) << c.suppress << c.extraPasses;
        EXPECT_EQ(measured->erleDB, expected->erleDB);
        EXPECT_EQ(measured->delaySamples, 1920);
        EXPECT_EQ(measured->blocks, expected->blocks);
        EXPECT_GT(measured->erleDB, 3.0);
    }
    // No alignment: the track is left as it was.
    auto unrelated = whiteNoise(40000, 34, 0.2f);
    const auto before = unrelated;
    EXPECT_FALSE(EchoCanceller::cancelInPlace(unrelated, speechLike(40000, 35), withTail(0.004)));
    EXPECT_EQ(unrelated, before);
}

TEST_F(EchoCancellerTest, ExtraPassesRunBeforeTheFinalOne) {
    const std::size_t n = 25 * 16000;
    const auto reference = speechLike(n, 3);
    const auto microphone = echoOf(reference, 256, 0.5f);
    struct Case {
        int extraPasses;
        std::size_t blocks;
    };
    // Warm-up 320,000 + (1 + extra passes) × 400,000 samples, one block per 160,000.
    for (const Case c : {Case{2, 9}, Case{1, 7}, Case{0, 4}}) {
        auto settings = withTail(0.004);  // a short filter keeps the passes quick
        settings.extraPasses = c.extraPasses;
        const auto result = EchoCanceller::cancel(microphone, reference, settings);
        ASSERT_TRUE(result) << c.extraPasses;
        EXPECT_EQ(result->blocks.size(), c.blocks) << c.extraPasses;
    }
}

TEST_F(EchoCancellerTest, TooShortOrUnrelatedTracksGiveNoResult) {
    const auto reference = speechLike(40000, 5);
    const auto microphone = echoOf(reference, 128, 0.5f);
    EXPECT_FALSE(EchoCanceller::cancel(std::span(microphone).first(32063), reference));
    EXPECT_FALSE(EchoCanceller::cancel(microphone, std::span(reference).first(32063)));
    EXPECT_TRUE(EchoCanceller::estimateDelay(std::span(microphone).first(32064), reference, 1));
    EXPECT_FALSE(EchoCanceller::cancel(whiteNoise(40000, 6, 0.2f), reference));
    EXPECT_FALSE(EchoCanceller::estimateDelay(microphone, reference, 63.0 / 16000));
    EXPECT_FALSE(EchoCanceller::estimateDelay(std::vector<float>(40000, 0.0f), reference, 1));
    // A far end that never speaks, however clearly the microphone hears it: steady line noise under -50 dBFS.
    const auto lineNoise = whiteNoise(40000, 7, 0.002f);
    EXPECT_FALSE(EchoCanceller::estimateDelay(echoOf(lineNoise, 128, 0.5f), lineNoise, 1));
}

TEST_F(EchoCancellerTest, DelayEstimateIsAMultipleOfSixtyFourWithinTheRange) {
    const auto reference = speechLike(5 * 16000, 11);
    for (int delay : {0, 64, 1280, 4800, 15936}) {
        const auto microphone = echoOf(reference, std::size_t(delay), 0.4f);
        EXPECT_EQ(EchoCanceller::estimateDelay(microphone, reference, 1), delay) << delay;
    }
    // A delay of exactly the maximum lies outside the searched lags.
    const auto late = echoOf(reference, 16000, 0.4f);
    EXPECT_NE(EchoCanceller::estimateDelay(late, reference, 1), 16000);
}

TEST_F(EchoCancellerTest, BlockwiseProcessingEqualsOneCall) {
    const auto reference = speechLike(20000, 12);
    const auto microphone = echoOf(reference, 10, 0.7f);
    EchoCanceller whole(withTail(0.008)), pieces(withTail(0.008));
    const auto once = whole.process(microphone, reference);
    std::vector<float> joined;
    const std::size_t sizes[] = {1, 255, 1024, 7, 3000};
    std::size_t at = 0, k = 0;
    while (at < microphone.size()) {
        const std::size_t count = std::min(sizes[k++ % 5], microphone.size() - at);
        const auto out =
            pieces.process(std::span(microphone).subspan(at, count), std::span(reference).subspan(at, count));
        EXPECT_EQ(pieces.lastEstimate().size(), count);
        joined.insert(joined.end(), out.begin(), out.end());
        at += count;
    }
    EXPECT_EQ(joined, once);
    EXPECT_EQ(pieces.weights(), whole.weights());
    EXPECT_TRUE(whole.converged());
    EXPECT_GT(whole.erleDB(), 10);
    whole.resetMeasurement();
    EXPECT_EQ(whole.erleDB(), 0);
    EXPECT_THROW(whole.process(std::vector<float>(3), std::vector<float>(2)), std::invalid_argument);
}

TEST_F(EchoCancellerTest, OutputIsMicrophoneMinusEstimate) {
    const auto reference = speechLike(4000, 13);
    const auto microphone = plus(echoOf(reference, 3, 0.5f), whiteNoise(4000, 14, 0.01f));
    EchoCanceller filter(withTail(0.004));
    const auto out = filter.process(microphone, reference);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], microphone[i] - filter.lastEstimate()[i]) << i;
}

TEST_F(EchoCancellerTest, ShiftingTheResponseMovesTheWeights) {
    EchoCanceller filter(withTail(0.004));  // 64 taps
    filter.process(echoOf(speechLike(8000, 15), 5, 0.5f), speechLike(8000, 15));
    const auto before = filter.weights();
    filter.shiftResponse(0);
    EXPECT_EQ(filter.weights(), before);
    filter.shiftResponse(3);  // new[i] = old[i + 3]
    for (int i = 0; i < 61; ++i) EXPECT_EQ(filter.weights()[i], before[i + 3]);
    for (int i = 61; i < 64; ++i) EXPECT_EQ(filter.weights()[i], 0.0f);
    filter.shiftResponse(-3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(filter.weights()[i], 0.0f);
    for (int i = 3; i < 61; ++i) EXPECT_EQ(filter.weights()[i], before[i]);
    filter.shiftResponse(64);
    EXPECT_EQ(filter.weights(), std::vector<float>(64, 0.0f));
}

TEST_F(EchoCancellerTest, SilentFarEndNeitherAdaptsNorMeasures) {
    EchoCanceller filter(withTail(0.004));
    const auto microphone = speechLike(16000, 16);
    const std::vector<float> quiet(16000, 0.001f);  // steady and under -50 dBFS: line noise, no speech
    const auto out = filter.process(microphone, quiet);
    EXPECT_EQ(filter.weights(), std::vector<float>(64, 0.0f));
    EXPECT_EQ(filter.erleDB(), 0);
    EXPECT_FALSE(filter.converged());
    EXPECT_EQ(out, microphone);
}

// A far end turned down 40 dB (the call's volume, a talker who moved away) is judged as the same far end
// played that quietly from the start: within seconds nearly all of its speech counts as speech again, and
// its level follows, where the level falling over 4 s would have kept most of it silent for a minute.
TEST_F(EchoCancellerTest, AFarEndTurnedDownIsJudgedAtItsNewLevel) {
    const EchoSettings shipped;
    const auto loud = speechLike(10 * 16000, 21, 0.3f);
    const auto quiet = speechLike(20 * 16000, 22, 0.003f);
    FarEndLevel turnedDown, alone;
    for (float x : loud) turnedDown.add(x, shipped.farEndActivity, shipped.farEndFloor);
    int64_t speaks = 0, speaksAlone = 0;
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        const bool judged = turnedDown.add(quiet[i], shipped.farEndActivity, shipped.farEndFloor);
        const bool judgedAlone = alone.add(quiet[i], shipped.farEndActivity, shipped.farEndFloor);
        if (i < 5 * 16000) continue;  // its first 5 s to find the new level
        speaks += judged;
        speaksAlone += judgedAlone;
    }
    EXPECT_GE(double(speaks), 0.9 * double(speaksAlone)) << "samples of the quiet far end judged speech";
    EXPECT_NEAR(10 * std::log10(turnedDown.level / alone.level), 0, 6) << "dB between the two levels";
}

// A converged filter meets a stretch of exact zeros from the microphone (a mute) and, in another run, a
// NaN and an infinity: the output there is the microphone (silence for a sample that is not a number),
// nothing else is touched, and afterwards the filter removes the echo as it did before and its
// detector judges nothing double talk.
TEST_F(EchoCancellerTest, AMuteOrABrokenSampleLeavesTheFilterAsItWas) {
    const std::size_t n = 12 * 16000, from = 8 * 16000, muted = 2 * 16000;
    const auto reference = speechLike(n, 51);
    const auto heard = plus(echoOf(reference, 0, 0.5f), whiteNoise(n, 52, 0.0005f));
    struct Case {
        const char* what;
        std::vector<float> microphone, reference;
        std::size_t heldFrom, heldTo;  // where the output must be the microphone
    };
    auto mute = heard;
    std::fill(mute.begin() + long(from), mute.begin() + long(from + muted), 0.0f);
    auto nan = heard;
    nan[from] = std::nanf("");
    auto infinite = reference;
    infinite[from] = std::numeric_limits<float>::infinity();
    const Case cases[] = {{"a muted microphone", mute, reference, from + 17, from + muted},
                          {"a NaN from the microphone", nan, reference, from, from + 320},
                          {"an infinite far end", heard, infinite, from, from + 320}};
    EchoCanceller plain(withTail(0.032));
    const auto expected = plain.process(heard, reference);
    for (const auto& c : cases) {
        EchoCanceller filter(withTail(0.032));
        const auto before = std::span(c.microphone).first(from);
        filter.process(before, std::span(c.reference).first(from));
        const auto weights = filter.weights();
        const int64_t doubleTalk = filter.doubleTalkSamples();
        const auto out = filter.process(std::span(c.microphone).subspan(from), std::span(c.reference).subspan(from));
        for (std::size_t i = c.heldFrom; i < c.heldTo; ++i) {
            const float m = std::isfinite(c.microphone[i]) ? c.microphone[i] : 0.0f;
            ASSERT_EQ(out[i - from], m) << c.what << ", sample " << i;
        }
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << c.what;
        double change = 0, norm = 0;
        for (std::size_t k = 0; k < weights.size(); ++k) {
            change += std::pow(double(filter.weights()[k]) - weights[k], 2);
            norm += double(weights[k]) * weights[k];
        }
        EXPECT_LT(change, 1e-3 * norm) << c.what << ": the filter moved";
        EXPECT_EQ(filter.doubleTalkSamples(), doubleTalk) << c.what;
        const std::size_t after = from + muted;
        const double removed = 10 * std::log10(energy(heard, after, n) / energy(out, after - from, n - from));
        const double removedWithout = 10 * std::log10(energy(heard, after, n) / energy(expected, after, n));
        EXPECT_GE(removed, removedWithout - 1.0) << c.what << ": echo removed after it";
    }
}

TEST_F(EchoCancellerTest, ErleMeasureCountsOnlyActiveFarEnd) {
    const std::vector<float> silent(1000, 0.0f);
    const std::vector<float> loud(1000, 0.5f);
    const std::vector<float> microphone(1000, 1.0f);
    const std::vector<float> cleaned(1000, 0.1f);
    EXPECT_EQ(EchoCanceller::measureERLE(microphone, silent, cleaned), 0);
    EXPECT_NEAR(EchoCanceller::measureERLE(microphone, loud, cleaned), 20.0, 1e-6);
    EXPECT_EQ(EchoCanceller::measureERLE({}, loud, {}), 0);
}

// The simulated call whose local talker speaks 10.5 dB under the echo, on both roads: while both talk
// his voice must come through, not be taken for echo the filter leaves (frames too quiet to be seen as
// double talk once taught the suppressor his level as leftover echo: 7 dB), and the far end alone
// afterwards must still lose most of its echo, so keeping him is not bought by suppressing nothing.
TEST_F(EchoCancellerTest, AQuietLocalTalkerKeepsHisVoiceWhileBothTalk) {
    const auto call = testing::loadEchoCall("flite", 'D');
    ASSERT_TRUE(call) << testing::echoCallMissing("flite");
    const auto offline = EchoCanceller::cancel(call->microphone, call->far);
    ASSERT_TRUE(offline);
    const std::pair<const char*, std::vector<float>> roads[] = {{"offline", offline->cleaned},
                                                                {"live", testing::liveEchoCallOutput(*call, 320)}};
    for (const auto& [road, output] : roads) {
        const double both = testing::echoCallNearToErrorDB(*call, output, 46, 57);
        const double after = testing::echoCallERLE(*call, output, 61, 75);
        EXPECT_GE(both, 11.0) << road << ": the local talker over the rest while both talk";
        EXPECT_GE(after, 30.0) << road << ": far-end-only ERLE 61-75 s";
    }
}

// While both talk, the talker and the echo partly cancel in the microphone over many a short block, so a
// filter that removed the echo leaves such a block louder than the microphone. Putting the microphone back
// there put the whole echo back, block after block on the live road's 20 ms blocks (14 dB of the talker
// over the rest in the plain room, against 25 with the echo kept out). A block far louder than the
// microphone is still replaced by it (the table below checks the rule itself).
TEST_F(EchoCancellerTest, WhereTalkerAndEchoCancelInTheMicrophoneTheEchoStaysOut) {
    for (const char room : {'A', 'B'}) {
        const auto call = testing::loadEchoCall("flite", room);
        ASSERT_TRUE(call) << testing::echoCallMissing("flite");
        const auto live = testing::liveEchoCallOutput(*call, 320);
        const double both = testing::echoCallNearToErrorDB(*call, live, 46, 57);
        EXPECT_GE(both, 20.0) << "room " << room << ", live: the local talker over the rest while both talk";
    }

    // The rule on one block: an output up to twice the microphone's power is scaled to just under it,
    // a louder one gives way to the microphone, a quieter one stays.
    struct Case {
        float outputGain;
        bool replaced, scaled;
    };
    const auto microphone = speechLike(1024, 9);
    const auto other = speechLike(1024, 10);
    for (const Case c : {Case{0.9f, false, false}, Case{1.3f, false, true}, Case{2.0f, true, false}}) {
        std::vector<float> output(other.size());
        const double level = std::sqrt(energy(microphone, 0, 1024) / energy(other, 0, 1024));
        for (std::size_t i = 0; i < output.size(); ++i) output[i] = float(other[i] * level * c.outputGain);
        const auto before = output;
        EchoCanceller::keepNoLouderThanMicrophone(microphone, output, 1024);
        EXPECT_EQ(output == microphone, c.replaced) << c.outputGain;
        EXPECT_LE(energy(output, 0, 1024), energy(microphone, 0, 1024)) << c.outputGain;
        if (c.scaled) {
            EXPECT_GT(energy(output, 0, 1024), 0.99 * energy(microphone, 0, 1024)) << c.outputGain;
        }
        if (!c.replaced && !c.scaled) {
            EXPECT_EQ(output, before) << c.outputGain;
        }
    }
}

}  // namespace
}  // namespace LorvanAudio
