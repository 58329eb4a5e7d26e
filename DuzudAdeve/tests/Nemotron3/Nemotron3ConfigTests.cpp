// The Nemotron 3 configuration: the preset table with its derived values, the "-int8" naming rule,
// the checks of validate() and the error texts.
#include <gtest/gtest.h>

#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Config.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Error.h"

using namespace DuzudAdeve;

namespace {

// Gives the message of the error validate() throws, or an empty string when the configuration
// passes. Only Nemotron3Error is caught; another exception type escapes and fails the test.
std::string thrownText(const Nemotron3Config& config) {
    try {
        config.validate();
    } catch (const Nemotron3Error& error) {
        return error.what();
    }
    return {};
}

TEST(Nemotron3Config, PresetTableAndDerivedValues) {
    // One expected preset. The left context has no column because it is 0 in every row and is
    // passed as a literal below.
    struct Row {
        const char* name;
        int chunkLen, right, fifo, cache, period;
        const char* file;
        bool split;
    };
    const Row rows[] = {
        {"offline", 340, 40, 40, 264, 300, "Nemotron3Diarizer_offline.mlmodelc", false},
        {"low", 9, 4, 264, 264, 222, "Nemotron3Diarizer_low.mlmodelc", false},
        {"verylow", 6, 2, 264, 264, 222, "Nemotron3Diarizer_verylow.mlmodelc", false},
        {"ultra", 3, 1, 264, 264, 222, "Nemotron3Diarizer_ultra.mlmodelc", false},
        {"fast", 9, 4, 40, 264, 40, "Nemotron3Diarizer_fast.mlmodelc", false},
        {"efficient", 48, 4, 264, 264, 222, "Nemotron3Diarizer_efficient.mlmodelc", false},
        {"fast24", 24, 4, 40, 264, 40, "Nemotron3Diarizer_fast24.mlmodelc", false},
        {"fast32", 32, 4, 40, 264, 40, "Nemotron3Diarizer_fast32.mlmodelc", false},
        {"fast128", 128, 4, 40, 264, 40, "Nemotron3Diarizer_fast128.mlmodelc", false},
        {"fast32-split", 32, 4, 40, 264, 40, "Nemotron3Diarizer_s32_split.mlmodelc", true},
        {"fast32-split-w8a8", 32, 4, 40, 264, 40, "Nemotron3Diarizer_s32_split_w8a8.mlmodelc", true},
        {"c128-split", 128, 4, 40, 264, 40, "Nemotron3Diarizer_c128_split.mlmodelc", true},
        {"c128-split-w8a8", 128, 4, 40, 264, 40, "Nemotron3Diarizer_c128_split_w8a8.mlmodelc", true},
        {"c192-split", 192, 4, 40, 264, 40, "Nemotron3Diarizer_c192_split.mlmodelc", true},
        {"c256-split", 256, 4, 40, 264, 40, "Nemotron3Diarizer_c256_split.mlmodelc", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto config = Nemotron3Config::preset(row.name);
        ASSERT_TRUE(config);
        // Compares whole configurations, so a preset that changes a field outside the table, such
        // as a threshold, fails here too.
        EXPECT_EQ(*config, Nemotron3Config(row.chunkLen, 0, row.right, row.fifo, row.cache, row.period, row.file,
                                           row.split));
        EXPECT_EQ(config->hubSubdirectory(), row.split ? "split" : "monolithic/v2");
        EXPECT_FLOAT_EQ(config->outputFrameSeconds(), 0.01f);
        EXPECT_NO_THROW(config->validate());
    }
    // Two preset names are spelled differently from their accessors: "ultra" is ultraLow() and
    // "verylow" is veryLow().
    EXPECT_EQ(*Nemotron3Config::preset("ultra"), Nemotron3Config::ultraLow());
    EXPECT_EQ(*Nemotron3Config::preset("verylow"), Nemotron3Config::veryLow());

    const auto& fast = Nemotron3Config::fast();
    // Encoder frames are chunk plus contexts: 9 + 0 + 4 = 13. Each spans 8 mel frames of 0.01 s,
    // so the window has 13 * 8 = 104 mel frames. The packed length adds the queue and the speaker
    // cache: 13 + 40 + 264 = 317.
    EXPECT_EQ(fast.chunkEncFrames(), 13);
    EXPECT_EQ(fast.chunkMelFrames(), 104);
    EXPECT_EQ(fast.packedFrames(), 317);
    // The chunk's seconds leave the context out, 9 * 0.08 = 0.72, while the latency includes the
    // right context, 13 * 0.08 = 1.04.
    EXPECT_NEAR(fast.chunkSeconds(), 0.72, 1e-12);
    EXPECT_NEAR(fast.latencySeconds(), 1.04, 1e-12);
    const auto& offline = Nemotron3Config::offline();
    // 340 + 40 = 380 encoder frames, 380 * 8 = 3040 mel frames, and 340 * 0.08 = 27.2 s.
    EXPECT_EQ(offline.chunkEncFrames(), 380);
    EXPECT_EQ(offline.chunkMelFrames(), 3040);
    EXPECT_NEAR(offline.chunkSeconds(), 27.2, 1e-12);
    EXPECT_EQ(fast.numSpeakers, 8);
    EXPECT_FLOAT_EQ(fast.predScoreThreshold, 0.25f);
    EXPECT_EQ(fast.spkcacheSilFramesPerSpk, 1);
}

TEST(Nemotron3Config, Int8NamesAndUnknownNames) {
    auto fastInt8 = *Nemotron3Config::preset("fast-int8");
    // The suffix of the preset name becomes "_int8" in front of the bundle's extension.
    EXPECT_EQ(fastInt8.modelFileName, "Nemotron3Diarizer_fast_int8.mlmodelc");
    fastInt8.modelFileName = Nemotron3Config::fast().modelFileName;
    EXPECT_EQ(fastInt8, Nemotron3Config::fast());  // only the file name differs

    const auto split = Nemotron3Config::preset("c256-split-int8");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->modelFileName, "Nemotron3Diarizer_c256_split_int8.mlmodelc");
    EXPECT_TRUE(split->splitGraph);
    EXPECT_EQ(split->chunkLen, 256);

    // Names match exactly: case and trailing spaces count, accessor names such as "ultraLow" are
    // not presets, and "-int8" is accepted once and only after a known name.
    for (const char* name : {"Fast", "ultraLow", "fast-int8-int8", "-int8", "", "fast ", "split"})
        EXPECT_FALSE(Nemotron3Config::preset(name)) << name;
}

TEST(Nemotron3Config, ValidateNamesTheBadField) {
    // One way to spoil a valid configuration, with the field name the error text has to mention.
    struct Case {
        const char* field;
        std::function<void(Nemotron3Config&)> spoil;
    };
    // The smallest rejected values: chunkLen must be at least 1, the other numbers must not be
    // negative. The file name has to be a plain name, so separators, ".." and an empty string are
    // refused.
    const Case cases[] = {
        {"chunkLen", [](auto& c) { c.chunkLen = 0; }},
        {"chunkLeftContext", [](auto& c) { c.chunkLeftContext = -1; }},
        {"chunkRightContext", [](auto& c) { c.chunkRightContext = -1; }},
        {"fifoLen", [](auto& c) { c.fifoLen = -1; }},
        {"spkcacheLen", [](auto& c) { c.spkcacheLen = -1; }},
        {"spkcacheUpdatePeriod", [](auto& c) { c.spkcacheUpdatePeriod = -1; }},
        {"modelFileName", [](auto& c) { c.modelFileName = "../evil.mlmodelc"; }},
        {"modelFileName", [](auto& c) { c.modelFileName = "a/b.mlmodelc"; }},
        {"modelFileName", [](auto& c) { c.modelFileName = ".."; }},
        {"modelFileName", [](auto& c) { c.modelFileName = ""; }},
    };
    for (const auto& test : cases) {
        // A fresh copy for each case keeps a single bad field in it, so the error can only come
        // from that field.
        auto config = Nemotron3Config::fast();
        test.spoil(config);
        const auto text = thrownText(config);
        EXPECT_NE(text.find(test.field), std::string::npos) << text;
        // rfind with position 0 can match only at the start, which makes this a prefix check.
        EXPECT_EQ(text.rfind("Invalid Nemotron 3 diarization state: ", 0), 0u) << text;
    }
    auto zeroContexts = Nemotron3Config::fast();
    // Zero is the allowed edge for these three fields, unlike chunkLen.
    zeroContexts.chunkRightContext = zeroContexts.fifoLen = zeroContexts.spkcacheUpdatePeriod = 0;
    EXPECT_EQ(thrownText(zeroContexts), "");
}

TEST(Nemotron3Error, Descriptions) {
    using K = Nemotron3Error::Kind;
    EXPECT_STREQ(Nemotron3Error(K::modelLoadFailed, "x").what(), "Failed to load Nemotron 3 diarization model: x");
    EXPECT_STREQ(Nemotron3Error(K::inferenceFailed, "y").what(), "Nemotron 3 diarization inference failed: y");
    EXPECT_STREQ(Nemotron3Error(K::invalidState, "z").what(), "Invalid Nemotron 3 diarization state: z");
}

}  // namespace
