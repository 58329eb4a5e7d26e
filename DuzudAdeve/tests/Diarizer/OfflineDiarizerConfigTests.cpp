/*
 * Checks the offline diarizer's settings: which values validation rejects and with what exact
 * text, which values are derived from others, and which fields each way of setting them touches.
 * Most tests start from a default configuration, change one thing and look at the outcome. The
 * number formatting is tested first because the validation messages embed its output, for example
 * "got 0.0" or "got -1e-05". Errors carry a kind and a message, and what() puts a prefix for the
 * kind in front of that message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerConfig.h"
#include "DuzudAdeve/Shared/NumberText.h"

namespace {

using namespace DuzudAdeve;
using Config = OfflineDiarizerConfig;
using Kind = OfflineDiarizationError::Kind;

// NaN compares false with every number. A rule that rejects with "value < 0" would accept it, so
// range rules have to be written to accept only what lies inside the range.
const double nan = std::nan("");

TEST(NumberText, ShortestRoundTripAsThePlatformPrints) {
    // The text is the shortest one that reads back as the same double. Whole numbers keep ".0",
    // 0.0001 is still written out while 1e-05 uses an exponent with two digits, and 1e16 switches
    // to an exponent at the large end. 0.1 + 0.2 needs all 17 digits because it is a different
    // double from 0.3.
    const std::vector<std::pair<double, std::string>> doubles{{0.0, "0.0"},
                                                              {2.5, "2.5"},
                                                              {1e-05, "1e-05"},
                                                              {0.0001, "0.0001"},
                                                              {0.6, "0.6"},
                                                              {3.0, "3.0"},
                                                              {-0.5, "-0.5"},
                                                              {100000.0, "100000.0"},
                                                              {1e16, "1e+16"},
                                                              {std::numeric_limits<double>::infinity(), "inf"},
                                                              {-std::numeric_limits<double>::infinity(), "-inf"},
                                                              {nan, "nan"},
                                                              {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& [value, text] : doubles) EXPECT_EQ(shortestText(value), text) << text;
    // A 32-bit float prints at its own precision, not as its 64-bit widening.
    EXPECT_EQ(shortestText(0.1f), "0.1");
    // Widened to double, 0.4f would print as 0.4000000059604645. The speech thresholds are floats,
    // so their messages depend on this overload to read "got 0.5" or "got -0.1".
    EXPECT_EQ(shortestText(0.4f), "0.4");
    EXPECT_EQ(shortestText(std::nanf("")), "nan");
    EXPECT_EQ(shortestText(1e-5f), "1e-05");
}

// One way to break a valid configuration, with the error it must cause. The message is compared as
// a whole, so changed wording or number format in validation needs a change here too.
struct Rule {
    const char* name;
    std::function<void(Config&)> mutate;
    Kind kind;
    std::string message;
};

TEST(OfflineDiarizerConfig, ValidationNamesTheBrokenRuleExactly) {
    // The expected texts also pin some defaults: the Fa case prints Fb=0.8 and the Fb case prints
    // Fa=0.07, since each of them changes one of the two. Batch size has its own error kind, and
    // its two limits have different messages: 0 fails the lower one and 33 the upper one, 32.
    const std::vector<Rule> rules{
        {"threshold 0", [](Config& c) { c.clustering.threshold = 0; }, Kind::invalidConfiguration,
         "clustering.threshold must be within (0, 2], got 0.0"},
        {"threshold above 2", [](Config& c) { c.clustering.threshold = 2.5; }, Kind::invalidConfiguration,
         "clustering.threshold must be within (0, 2], got 2.5"},
        {"Fa 0", [](Config& c) { c.clustering.warmStartFa = 0; }, Kind::invalidConfiguration,
         "clustering warm-start Fa/Fb must be positive (Fa=0.0, Fb=0.8)"},
        {"Fb negative", [](Config& c) { c.clustering.warmStartFb = -1; }, Kind::invalidConfiguration,
         "clustering warm-start Fa/Fb must be positive (Fa=0.07, Fb=-1.0)"},
        {"window", [](Config& c) { c.segmentation.windowDurationSeconds = 0; }, Kind::invalidConfiguration,
         "segmentation.windowDurationSeconds must be positive, got 0.0"},
        {"sample rate", [](Config& c) { c.segmentation.sampleRate = 0; }, Kind::invalidConfiguration,
         "sampleRate must be positive"},
        {"step NaN", [](Config& c) { c.segmentation.stepRatio = nan; }, Kind::invalidConfiguration,
         "segmentation.stepRatio must be within (0, 1], got nan"},
        {"step tiny", [](Config& c) { c.segmentation.stepRatio = -0.00001; }, Kind::invalidConfiguration,
         "segmentation.stepRatio must be within (0, 1], got -1e-05"},
        {"batch 0", [](Config& c) { c.embedding.batchSize = 0; }, Kind::invalidBatchSize,
         "embeddingBatchSize must be > 0"},
        {"batch 33", [](Config& c) { c.embedding.batchSize = 33; }, Kind::invalidBatchSize,
         "embeddingBatchSize must be <= 32 to fit PLDA batch limits"},
        {"iterations", [](Config& c) { c.vbx.maxIterations = 0; }, Kind::invalidConfiguration,
         "maxVBxIterations must be > 0, got 0"},
        {"tolerance", [](Config& c) { c.vbx.convergenceTolerance = 0; }, Kind::invalidConfiguration,
         "convergenceTolerance must be positive"},
        {"min segment", [](Config& c) { c.embedding.minSegmentDurationSeconds = -0.1; }, Kind::invalidConfiguration,
         "embedding.minSegmentDuration must be >= 0"},
        {"gap", [](Config& c) { c.postProcessing.minGapDurationSeconds = nan; }, Kind::invalidConfiguration,
         "minGapDuration must be >= 0"},
        {"zero-vote", [](Config& c) { c.zeroVoteReembed.minDurationSeconds = -2; }, Kind::invalidConfiguration,
         "zeroVoteReembed.minDurationSeconds must be >= 0, got -2.0"},
        {"duration on", [](Config& c) { c.segmentation.minDurationOn = -1; }, Kind::invalidConfiguration,
         "segmentation.minDurationOn must be >= 0"},
        {"duration off", [](Config& c) { c.segmentation.minDurationOff = nan; }, Kind::invalidConfiguration,
         "segmentation.minDurationOff must be >= 0"},
        {"onset", [](Config& c) { c.segmentation.speechOnsetThreshold = 1.5f; }, Kind::invalidConfiguration,
         "speechOnsetThreshold must be within [0, 1], got 1.5"},
        {"offset above onset",
         [](Config& c) {
             // Both values are fine within 0 to 1. The offset fails because its upper limit is the
             // current onset, and 0.5 is above 0.4.
             c.segmentation.speechOnsetThreshold = 0.4f;
             c.segmentation.speechOffsetThreshold = 0.5f;
         },
         Kind::invalidConfiguration, "speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.5"},
        {"offset negative", [](Config& c) { c.segmentation.speechOffsetThreshold = -0.1f; }, Kind::invalidConfiguration,
         "speechOffsetThreshold must be within [0, speechOnsetThreshold], got -0.1"},
        {"offset NaN", [](Config& c) { c.segmentation.speechOffsetThreshold = std::nanf(""); },
         Kind::invalidConfiguration, "speechOffsetThreshold must be within [0, speechOnsetThreshold], got nan"},
        // Two faults: only the first in rule order is reported.
        {"threshold before batch",
         [](Config& c) {
             // A batch size of 0 would raise invalidBatchSize, so the expected kind shows that the
             // clustering threshold is checked earlier and that validation stops at the first
             // fault.
             c.clustering.threshold = 3.0;
             c.embedding.batchSize = 0;
         },
         Kind::invalidConfiguration, "clustering.threshold must be within (0, 2], got 3.0"},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        // A copy is changed, so the shared default stays intact for the next case.
        Config config = Config::defaultConfig();
        rule.mutate(config);
        try {
            config.validate();
            ADD_FAILURE() << "validated";
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), rule.kind);
            // message() is the bare text, without the prefix that what() adds.
            EXPECT_EQ(error.message(), rule.message);
        }
    }
}

TEST(OfflineDiarizerConfig, NotANumberFailsEveryRangeRule) {
    // One entry per floating-point setting with a range rule. The whole-number settings are
    // absent, as they cannot hold NaN.
    const std::vector<std::function<void(Config&)>> nanFields{
        [](Config& c) { c.clustering.threshold = nan; },
        [](Config& c) { c.clustering.warmStartFa = nan; },
        [](Config& c) { c.clustering.warmStartFb = nan; },
        [](Config& c) { c.segmentation.windowDurationSeconds = nan; },
        [](Config& c) { c.segmentation.stepRatio = nan; },
        [](Config& c) { c.vbx.convergenceTolerance = nan; },
        [](Config& c) { c.embedding.minSegmentDurationSeconds = nan; },
        [](Config& c) { c.postProcessing.minGapDurationSeconds = nan; },
        [](Config& c) { c.zeroVoteReembed.minDurationSeconds = nan; },
        [](Config& c) { c.segmentation.minDurationOn = nan; },
        [](Config& c) { c.segmentation.minDurationOff = nan; },
        [](Config& c) { c.segmentation.speechOnsetThreshold = std::nanf(""); },
        [](Config& c) { c.segmentation.speechOffsetThreshold = std::nanf(""); },
    };
    for (std::size_t i = 0; i < nanFields.size(); ++i) {
        // Starts fresh each time, so an exception can only come from the field that was just set.
        // Its index in the failure text leads back to the entry above.
        Config config;
        nanFields[i](config);
        EXPECT_THROW(config.validate(), OfflineDiarizationError) << "field " << i;
    }
}

TEST(OfflineDiarizerConfig, DefaultsAndBoundaryValuesPass) {
    const Config& config = Config::defaultConfig();
    EXPECT_NO_THROW(config.validate());
    // The defaults work out as 10 s * 16000 samples per second = 160000 per window, and a step
    // ratio of 0.2 gives 32000 per step.
    EXPECT_EQ(config.samplesPerWindow(), 160000);
    EXPECT_EQ(config.samplesPerStep(), 32000);
    EXPECT_FALSE(config.zeroVoteReembed.enabled);
    EXPECT_DOUBLE_EQ(config.zeroVoteReembed.minDurationSeconds, 0.4);
    EXPECT_FALSE(config.exportSettings.embeddingsPath);
    // The skip strategy is a variant, so the test asks which alternative it holds; by default that
    // is no skipping.
    EXPECT_TRUE(std::holds_alternative<Config::NoSkip>(config.embedding.skipStrategy));

    // Upper limits are inclusive: a threshold of 2, a step ratio of 1 and a batch of 32 pass
    // together, and so does an offset equal to the onset. The rules above show the values just
    // past these limits failing.
    Config edge;
    edge.clustering.threshold = 2.0;
    edge.segmentation.stepRatio = 1.0;
    edge.embedding.batchSize = 32;
    edge.segmentation.speechOnsetThreshold = 0.5f;
    edge.segmentation.speechOffsetThreshold = 0.5f;
    EXPECT_NO_THROW(edge.validate());
}

TEST(OfflineDiarizerConfig, ErrorDescriptions) {
    // what() is compared as a C string, so the prefix, the colon and the detail all have to match.
    EXPECT_STREQ(OfflineDiarizationError::invalidConfiguration("x").what(), "Invalid configuration: x");
    EXPECT_STREQ(OfflineDiarizationError::invalidBatchSize("y").what(), "Invalid batch size: y");
    EXPECT_STREQ(OfflineDiarizationError::modelNotLoaded("m").what(), "Model not loaded: m");
    EXPECT_STREQ(OfflineDiarizationError::processingFailed("p").what(), "Processing failed: p");
    EXPECT_STREQ(OfflineDiarizationError::exportFailed("e").what(), "Failed to export data: e");
    // This kind takes no detail, so its text stands alone without a colon.
    EXPECT_STREQ(OfflineDiarizationError::noSpeechDetected().what(), "No speech detected in audio");
}

TEST(OfflineDiarizerConfig, SamplesPerStepTruncatesWithAFloorOfOne) {
    Config config;
    // 0.5 s at 16000 samples per second is a window of 8000, and 8000 * 0.00001 = 0.08 truncates
    // to 0. The floor of 1 keeps a window that moves by this step from standing still.
    config.segmentation.windowDurationSeconds = 0.5;
    config.segmentation.stepRatio = 0.00001;  // 0.08 samples
    EXPECT_EQ(config.samplesPerWindow(), 8000);
    EXPECT_EQ(config.samplesPerStep(), 1);
    // The window is cut to 16001 samples before the ratio is applied, and 16001 * 0.5 = 8000.5 is
    // cut again to 8000. Neither result is rounded up.
    config.segmentation.windowDurationSeconds = 1.00009;  // 16001.44 samples, truncated first
    config.segmentation.stepRatio = 0.5;
    EXPECT_EQ(config.samplesPerWindow(), 16001);
    EXPECT_EQ(config.samplesPerStep(), 8000);
    // Converting NaN or infinity to an integer is undefined behaviour in C++, so both need
    // handling before the cast. NaN gives an empty window, still with a step of 1, and infinity
    // gives the largest 64-bit value. No validation runs here, so the sample counts have to be
    // defined for such values as well.
    config.segmentation.windowDurationSeconds = nan;
    EXPECT_EQ(config.samplesPerWindow(), 0);
    EXPECT_EQ(config.samplesPerStep(), 1);
    config.segmentation.windowDurationSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ(config.samplesPerWindow(), std::numeric_limits<std::int64_t>::max());
}

TEST(OfflineDiarizerConfig, FlatAccessorsTouchOneFieldEach) {
    // Pairs a setter call with a check that the value arrived in the nested field behind it.
    struct Accessor {
        const char* name;
        std::function<void(Config&)> write;
        std::function<bool(const Config&)> wrote;
    };
    // Each written value has to differ from the default, or the comparison below would find no
    // change and fail. That is why the boolean entries for overlap and exclusive segments write
    // false.
    const std::vector<Accessor> accessors{
        {"clusteringThreshold", [](Config& c) { c.setClusteringThreshold(1.1); },
         [](const Config& c) { return c.clustering.threshold == 1.1 && c.clusteringThreshold() == 1.1; }},
        {"Fa", [](Config& c) { c.setFa(0.3); }, [](const Config& c) { return c.clustering.warmStartFa == 0.3; }},
        {"Fb", [](Config& c) { c.setFb(0.4); }, [](const Config& c) { return c.clustering.warmStartFb == 0.4; }},
        {"windowDuration", [](Config& c) { c.setWindowDuration(5); },
         [](const Config& c) { return c.segmentation.windowDurationSeconds == 5; }},
        {"sampleRate", [](Config& c) { c.setSampleRate(8000); },
         [](const Config& c) { return c.segmentation.sampleRate == 8000; }},
        {"segmentationStepRatio", [](Config& c) { c.setSegmentationStepRatio(0.5); },
         [](const Config& c) { return c.segmentation.stepRatio == 0.5; }},
        {"speechOnsetThreshold", [](Config& c) { c.setSpeechOnsetThreshold(0.7f); },
         [](const Config& c) { return c.segmentation.speechOnsetThreshold == 0.7f; }},
        {"speechOffsetThreshold", [](Config& c) { c.setSpeechOffsetThreshold(0.2f); },
         [](const Config& c) { return c.segmentation.speechOffsetThreshold == 0.2f; }},
        {"segmentationMinDurationOn", [](Config& c) { c.setSegmentationMinDurationOn(0.3); },
         [](const Config& c) { return c.segmentation.minDurationOn == 0.3; }},
        {"segmentationMinDurationOff", [](Config& c) { c.setSegmentationMinDurationOff(0.2); },
         [](const Config& c) { return c.segmentation.minDurationOff == 0.2; }},
        {"embeddingBatchSize", [](Config& c) { c.setEmbeddingBatchSize(8); },
         [](const Config& c) { return c.embedding.batchSize == 8; }},
        {"embeddingExcludeOverlap", [](Config& c) { c.setEmbeddingExcludeOverlap(false); },
         [](const Config& c) { return !c.embedding.excludeOverlap; }},
        {"embeddingSkipStrategy", [](Config& c) { c.setEmbeddingSkipStrategy(Config::MaskSimilarity{0.9f}); },
         [](const Config& c) {
             // The expected value is wrapped in the variant type first, so the comparison covers
             // both the chosen alternative and the number inside it.
             return c.embedding.skipStrategy == Config::EmbeddingSkipStrategy{Config::MaskSimilarity{0.9f}};
         }},
        {"minSegmentDuration", [](Config& c) { c.setMinSegmentDuration(2); },
         [](const Config& c) { return c.embedding.minSegmentDurationSeconds == 2 && c.minSegmentDuration() == 2; }},
        {"maxVBxIterations", [](Config& c) { c.setMaxVBxIterations(5); },
         [](const Config& c) { return c.vbx.maxIterations == 5; }},
        {"convergenceTolerance", [](Config& c) { c.setConvergenceTolerance(0.5); },
         [](const Config& c) { return c.vbx.convergenceTolerance == 0.5; }},
        {"minGapDuration", [](Config& c) { c.setMinGapDuration(0.7); },
         [](const Config& c) { return c.postProcessing.minGapDurationSeconds == 0.7; }},
        {"exclusiveSegments", [](Config& c) { c.setExclusiveSegments(false); },
         [](const Config& c) { return !c.postProcessing.exclusiveSegments; }},
        {"embeddingExportPath", [](Config& c) { c.setEmbeddingExportPath("/x.json"); },
         [](const Config& c) { return c.exportSettings.embeddingsPath == "/x.json"; }},
    };
    for (const auto& accessor : accessors) {
        SCOPED_TRACE(accessor.name);
        // A new configuration for each setter, so the changes do not add up from one entry to the
        // next.
        Config config;
        accessor.write(config);
        EXPECT_TRUE(accessor.wrote(config));
        // Undo the one field through a copy of the default that takes only that field back.
        int differing = 0;
        const Config base;
        // Each comparison adds 0 or 1, so the sum is the number of settings groups that differ
        // from the default. A setter that also wrote into another group would bring it to 2, and
        // one that wrote nothing would leave it at 0.
        differing += config.segmentation != base.segmentation;
        differing += config.embedding != base.embedding;
        differing += config.clustering != base.clustering;
        differing += config.vbx != base.vbx;
        differing += config.postProcessing != base.postProcessing;
        differing += config.zeroVoteReembed != base.zeroVoteReembed;
        differing += config.exportSettings != base.exportSettings;
        differing += config.exposeChunkEmbeddings != base.exposeChunkEmbeddings;
        EXPECT_EQ(differing, 1);
    }
}

TEST(OfflineDiarizerConfig, FlattenedInitialiserSetsItsFieldsAndTheFixedRest) {
    // Many neighbouring parameters share a type, so a swapped pair would still compile. Distinct
    // values make such a swap visible: Fa is 0.1 and Fb 0.9, and the minimum durations on and off
    // are 0.05 and 0.15.
    const Config config(1.2, 0.1, 0.9, 8.0, 8000, 0.5, 16, false, Config::MaskSimilarity{0.8f}, 0.5, 0.25, false, 0.6f,
                        0.4f, 0.05, 0.15, 7, 0.01, std::string("/tmp/e.json"));
    EXPECT_EQ(config.clustering.threshold, 1.2);
    EXPECT_EQ(config.clustering.warmStartFa, 0.1);
    EXPECT_EQ(config.clustering.warmStartFb, 0.9);
    EXPECT_EQ(config.segmentation.windowDurationSeconds, 8.0);
    EXPECT_EQ(config.segmentation.sampleRate, 8000);
    EXPECT_EQ(config.segmentation.stepRatio, 0.5);
    EXPECT_EQ(config.embedding.batchSize, 16);
    EXPECT_FALSE(config.embedding.excludeOverlap);
    EXPECT_EQ(config.embedding.skipStrategy, Config::EmbeddingSkipStrategy{Config::MaskSimilarity{0.8f}});
    EXPECT_EQ(config.embedding.minSegmentDurationSeconds, 0.5);
    EXPECT_EQ(config.postProcessing.minGapDurationSeconds, 0.25);
    EXPECT_FALSE(config.postProcessing.exclusiveSegments);
    // Compared with float literals because the field is a float; 0.6f is not equal to the double
    // 0.6, and the check would fail against it.
    EXPECT_EQ(config.segmentation.speechOnsetThreshold, 0.6f);
    EXPECT_EQ(config.segmentation.speechOffsetThreshold, 0.4f);
    EXPECT_EQ(config.segmentation.minDurationOn, 0.05);
    EXPECT_EQ(config.segmentation.minDurationOff, 0.15);
    EXPECT_EQ(config.vbx.maxIterations, 7);
    // Exact comparison of doubles works in this test because the values are stored as given, with
    // no arithmetic in between.
    EXPECT_EQ(config.vbx.convergenceTolerance, 0.01);
    EXPECT_EQ(config.exportSettings.embeddingsPath, "/tmp/e.json");
    // Never from the arguments: counts unset, constrained assignment on, the two extras off.
    EXPECT_FALSE(config.clustering.minSpeakers || config.clustering.maxSpeakers || config.clustering.numSpeakers);
    EXPECT_TRUE(config.clustering.constrainedAssignment);
    // Compares the whole group, so the duration inside it has to match the disabled preset as well
    // as the switch.
    EXPECT_EQ(config.zeroVoteReembed, Config::ZeroVoteReembed::disabled());
    EXPECT_FALSE(config.exposeChunkEmbeddings);
}

TEST(OfflineDiarizerConfig, WithSpeakersReplacesTheCountsOnly) {
    // Starts with both bounds set so that the next call has something to clear.
    Config config = Config().withSpeakers(1, 4);
    // Changed from its default of true, so that the check below can tell a value carried over from
    // one that was reset.
    config.clustering.constrainedAssignment = false;
    // One argument means an exact count: numSpeakers becomes 2, and the bounds 1 and 4 are
    // dropped.
    const Config exact = config.withSpeakers(2);
    EXPECT_EQ(exact.clustering.numSpeakers, 2);
    EXPECT_FALSE(exact.clustering.minSpeakers);
    EXPECT_FALSE(exact.clustering.maxSpeakers);
    EXPECT_FALSE(exact.clustering.constrainedAssignment);
    // Passing an explicit nullopt selects the form with two bounds. It leaves the upper bound open
    // and clears the exact count of 2, so an exact count and bounds do not remain set together.
    const Config bounded = exact.withSpeakers(2, std::nullopt);
    EXPECT_EQ(bounded.clustering.minSpeakers, 2);
    EXPECT_FALSE(bounded.clustering.maxSpeakers);
    EXPECT_FALSE(bounded.clustering.numSpeakers);
    // Not validated: an inverted pair passes through.
    const Config inverted = Config().withSpeakers(5, 2);
    // The values stay in the order given, without being swapped or clamped.
    EXPECT_EQ(inverted.clustering.minSpeakers, 5);
    EXPECT_EQ(inverted.clustering.maxSpeakers, 2);
}

}  // namespace
