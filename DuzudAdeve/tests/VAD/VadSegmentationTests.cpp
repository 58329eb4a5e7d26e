// Whole-recording segmentation: the hysteresis over chunk probabilities, the length limit's split,
// padding, cutting audio, and the configuration's checks.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/VAD/VadManager.h"
#include "DuzudAdeve/src/VAD/VadManagerInternals.h"
#include "ScriptedVad.h"

namespace {

using namespace DuzudAdeve;

std::vector<VadResult> results(const std::vector<float>& probabilities) {
    std::vector<VadResult> out;
    for (float p : probabilities) out.push_back(VadResult{p, false, 0, VadState::initial()});
    return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> samples(const std::vector<VadSegment>& segments) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& s : segments) out.emplace_back(std::llround(s.startTime * 16000), std::llround(s.endTime * 16000));
    return out;
}

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(VadSegmentation, WorkedExamples) {
    VadManager manager(VadConfig{}, vadtest::scriptedVad({0}));
    // Speech in chunk 2, then silence long enough to close at chunk 6.
    const auto closed = manager.segmentSpeech(results({0, 0, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f}), 28672);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_DOUBLE_EQ(closed[0].startTime, 0.412);
    EXPECT_DOUBLE_EQ(closed[0].endTime, 0.868);
    // One chunk short: still open at the end, which closes it.
    EXPECT_EQ(samples(manager.segmentSpeech(results({0, 0, 0.9f, 0.1f, 0.1f, 0.1f}), 24576)), (Ranges{{6592, 24576}}));
    // 20 s of speech: the limit is passed at chunk 53, which becomes the cut; chunk 54 opens anew.
    const auto split = manager.segmentSpeech(results(std::vector<float>(79, 0.95f)), 320000);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(samples(split), (Ranges{{0, 218688}, {219584, 320000}}));
    EXPECT_NEAR(split[0].endTime, 13.668, 1e-12);
    EXPECT_NEAR(split[1].startTime, 13.724, 1e-12);
    // No limit: one range over everything.
    VadSegmentationConfig unlimited;
    unlimited.maxSpeechDuration = std::numeric_limits<double>::infinity();
    EXPECT_EQ(samples(manager.segmentSpeech(results(std::vector<float>(79, 0.95f)), 320000, unlimited)),
              (Ranges{{0, 320000}}));
    // Empty inputs.
    EXPECT_TRUE(manager.segmentSpeech(std::span<const VadResult>{}, 16000).empty());
    EXPECT_TRUE(manager.segmentSpeech(results({0.9f}), 0).empty());
}

TEST(VadSegmentation, ThresholdsAndTheirEqualities) {
    VadSegmentationConfig negative;
    negative.negativeThreshold = 0.4f;
    const auto [speech, silence] = VadManagerInternals::thresholds(negative, 0.85f);
    EXPECT_FLOAT_EQ(speech, 0.55f);
    EXPECT_FLOAT_EQ(silence, 0.4f);
    const auto [t, n] = VadManagerInternals::thresholds(VadSegmentationConfig{}, 0.85f);
    EXPECT_EQ(t, 0.85f);
    EXPECT_FLOAT_EQ(n, 0.7f);
    EXPECT_EQ(VadSegmentationConfig{}.effectiveNegativeThreshold(0.1f), 0.01f);

    // p = T opens a segment; p = N is not silence, so the segment stays open to the end.
    const auto ranges = VadManagerInternals::detectSpeechSampleRanges(std::vector<float>{t, n, n, n, n, n}, 24576, t,
                                                                      VadSegmentationConfig{});
    EXPECT_EQ(ranges, (Ranges{{0, 24576}}));
    const float below = std::nextafter(n, 0.0f);
    EXPECT_EQ(VadManagerInternals::detectSpeechSampleRanges(std::vector<float>{t, below, below, below, below, t}, 24576,
                                                            t, VadSegmentationConfig{}),
              (Ranges{{0, 5696}, {18880, 24576}}));
}

TEST(VadSegmentation, PaddingSharesShortGapsAndStaysInsideTheAudio) {
    VadSegmentationConfig config;
    config.minSilenceDuration = 0;
    config.speechPadding = 0.2;  // 3,200 samples: the 4,096-sample gap is shorter than twice that
    EXPECT_EQ(VadManagerInternals::detectSpeechSampleRanges(std::vector<float>{0.9f, 0.9f, 0.1f, 0.9f}, 16384, 0.85f,
                                                            config),
              (Ranges{{0, 10240}, {10240, 16384}}));
    config.speechPadding = 0.1;  // 1,600: each side moves by the padding
    EXPECT_EQ(VadManagerInternals::detectSpeechSampleRanges(std::vector<float>{0.9f, 0.9f, 0.1f, 0.9f}, 16384, 0.85f,
                                                            config),
              (Ranges{{0, 9792}, {10688, 16384}}));
    // A segment shorter than the minimum speech is dropped; one of exactly the minimum is kept.
    config.minSpeechDuration = 4096.0 / 16000;
    EXPECT_EQ(VadManagerInternals::detectSpeechSampleRanges(std::vector<float>{0.1f, 0.9f, 0.1f}, 12288, 0.85f, config),
              (Ranges{{2496, 9792}}));
    config.minSpeechDuration = 4097.0 / 16000;
    EXPECT_TRUE(
        VadManagerInternals::detectSpeechSampleRanges(std::vector<float>{0.1f, 0.9f, 0.1f}, 12288, 0.85f, config).empty());
}

TEST(VadSegmentation, TheLengthLimitSplitsAtThePreferredSilence) {
    VadSegmentationConfig config;
    config.maxSpeechDuration = 4.0;  // limit: 64000 − 4096 − 3200 = 56704 samples
    config.speechPadding = 0;
    config.minSilenceDuration = 10;  // never closes on silence
    // Speech with two silences: a short deep one (0.2) at chunk 4 and a longer shallow one (0.5) at 8-9.
    std::vector<float> p(20, 0.9f);
    p[4] = 0.2f;
    p[8] = p[9] = 0.5f;
    const auto deep = VadManagerInternals::detectSpeechSampleRanges(p, 20 * 4096, 0.85f, config);
    ASSERT_FALSE(deep.empty());
    EXPECT_EQ(deep[0], (std::pair<std::int64_t, std::int64_t>{0, 4 * 4096}));  // the preferred one
    EXPECT_EQ(deep[1].first, 5 * 4096);
    // Without a preferred silence the longest one wins, or the last one when asked.
    p[4] = 0.6f;
    EXPECT_EQ(VadManagerInternals::detectSpeechSampleRanges(p, 20 * 4096, 0.85f, config)[0].second, 8 * 4096);
    p[8] = 0.6f;
    p[9] = 0.9f;
    config.useMaxPossibleSilenceAtMaxSpeech = false;
    EXPECT_EQ(VadManagerInternals::detectSpeechSampleRanges(p, 20 * 4096, 0.85f, config)[0].second, 8 * 4096);
}

TEST(VadSegmentation, CuttingAudioRecomputesSamplesFromSeconds) {
    VadManager manager(VadConfig{}, vadtest::scriptedVad({0.9f}));
    VadSegmentationConfig config;
    config.minSpeechDuration = 0;
    const auto pieces = manager.segmentSpeechAudio(std::vector<float>(1001, 0.5f), config);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].size(), 1000u);  // 1001 / 16000 × 16000 truncates to 1000
    const VadSegment segment{0.5, 1.25};
    EXPECT_EQ(segment.startSample(16000), 8000);
    EXPECT_EQ(segment.sampleCount(16000), 12000);
    EXPECT_DOUBLE_EQ(segment.duration(), 0.75);
}

TEST(VadSegmentation, TheInitializerNamesTheBadField) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        const char* field;
        std::function<VadSegmentationConfig()> make;
    };
    const std::vector<Case> cases{
        {"minSpeechDuration", [] { return VadSegmentationConfig(-0.1, 0.75, 14, 0.1, 0.3f, {}, 0.15f, 0.098, true); }},
        {"minSilenceDuration", [=] { return VadSegmentationConfig(0.15, nan, 14, 0.1, 0.3f, {}, 0.15f, 0.098, true); }},
        {"maxSpeechDuration", [] { return VadSegmentationConfig(0.15, 0.75, 0, 0.1, 0.3f, {}, 0.15f, 0.098, true); }},
        {"speechPadding", [=] { return VadSegmentationConfig(0.15, 0.75, 14, inf, 0.3f, {}, 0.15f, 0.098, true); }},
        {"silenceThresholdForSplit", [] { return VadSegmentationConfig(0.15, 0.75, 14, 0.1, 1.5f, {}, 0.15f, 0.098, true); }},
        {"negativeThreshold", [] { return VadSegmentationConfig(0.15, 0.75, 14, 0.1, 0.3f, -0.1f, 0.15f, 0.098, true); }},
        {"negativeThresholdOffset", [] { return VadSegmentationConfig(0.15, 0.75, 14, 0.1, 0.3f, {}, -1.0f, 0.098, true); }},
        {"minSilenceAtMaxSpeech", [] { return VadSegmentationConfig(0.15, 0.75, 14, 0.1, 0.3f, {}, 0.15f, -1, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        try {
            c.make();
            FAIL();
        } catch (const VadError& error) {
            EXPECT_EQ(error.kind(), VadError::Kind::invalidConfiguration);
            EXPECT_EQ(error.payload().rfind(c.field, 0), 0u) << error.payload();
        }
    }
    EXPECT_NO_THROW(VadSegmentationConfig(0.15, 0.75, inf, 0.1, 0.3f, 0.4f, 0.15f, 0.098, false));
    // A setter is not checked, but the detector refuses what it cannot count in samples.
    VadManager manager(VadConfig{}, vadtest::scriptedVad({0.9f}));
    VadSegmentationConfig later;
    later.speechPadding = nan;
    EXPECT_THROW(manager.segmentSpeech(results({0.9f}), 4096, later), VadError);
    EXPECT_THROW(manager.processStreamingChunk(std::vector<float>(4096), VadStreamState::initial(), later), VadError);
}

}  // namespace
