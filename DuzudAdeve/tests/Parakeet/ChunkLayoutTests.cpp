/*
 * Checks how a long recording is cut into overlapping chunks, in sample counts where one frame is
 * 1280 samples. Chunk and stride sizes come first, then the start positions built from them, on a
 * plain grid or shifted into quiet spots, and last the energy, warm-up and speech-end
 * measurements. Each test builds its own processor over synthetic samples, so no model runs and no
 * state passes between tests.
 */
#include <gtest/gtest.h>

#include "ChunkTestSupport.h"

using DuzudAdeve::AsrModelVersion;
using DuzudAdeve::ChunkProcessor;
using Decision = ChunkProcessor::ChunkStartDecision;

TEST(ChunkLayout, SizesFollowContextAndVersion) {
    ChunkProcessor processor = makeChunkProcessor({});
    processor.noMelWarmupPrefixFrames = 3;
    struct Case {
        bool melContext;
        std::optional<AsrModelVersion> version;
        ChunkProcessor::ChunkLayout expected;
    };
    // The first two numbers of a row are chunk and stride: 239360 is 187 frames and 207360 is 162,
    // leaving 25 shared. With mel context one frame of the chunk goes to context, so both shrink
    // by 1280 and the warm-up drops to 0. Otherwise v3 and ultra get 3 × 1280 = 3840.
    const std::vector<Case> cases = {
        {false, AsrModelVersion::v3, {239360, 207360, 0, 3840}},
        {false, AsrModelVersion::ultra, {239360, 207360, 0, 3840}},
        {false, AsrModelVersion::v2, {239360, 207360, 0, 0}},
        {false, std::nullopt, {239360, 207360, 0, 0}},
        {true, AsrModelVersion::v3, {238080, 206080, 1280, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(processor.chunkLayout(c.melContext, c.version), c.expected);
}

TEST(ChunkLayout, OverlapNeverExceedsHalfAChunk) {
    const ChunkProcessor processor = makeChunkProcessor({});
    EXPECT_EQ(processor.strideSamples(239360), 207360);
    EXPECT_EQ(processor.strideSamples(12800), 6400);  // overlap capped at half of 10 frames
    // Half of a single frame is no whole frame, so the chunks do not overlap and the stride stays
    // above zero.
    EXPECT_EQ(processor.strideSamples(1280), 1280);
}

TEST(ChunkLayout, RegularStartsStopBeforeTheEnd) {
    // A second start would fall exactly on the end, 207360, and have nothing to read, so it is
    // left out.
    EXPECT_EQ(makeChunkProcessor(std::vector<float>(207360)).regularChunkStarts(207360),
              (std::vector<Decision>{{0, false}}));
    EXPECT_EQ(makeChunkProcessor(std::vector<float>(500000)).regularChunkStarts(207360),
              (std::vector<Decision>{{0, false}, {207360, false}, {414720, false}}));
}

TEST(ChunkLayout, ShortRecordingHasOneSilenceAlignedStart) {
    EXPECT_EQ(makeChunkProcessor(loud(200000)).silenceAlignedChunkStarts(239360, 207360, true),
              (std::vector<Decision>{{0, false}}));
}

TEST(ChunkLayout, DigitalSilenceTakesTheEarliestAllowedFrame) {
    const auto starts =
        makeChunkProcessor(std::vector<float>(1000000)).silenceAlignedChunkStarts(239360, 207360, false);
    // Each start sits 64000 samples (50 frames) before its multiple of 207360, e.g. 414720 − 64000
    // = 350720. The shifts do not add up from chunk to chunk.
    EXPECT_EQ(starts,
              (std::vector<Decision>{{0, false}, {143360, false}, {350720, false}, {558080, false}, {765440, false}}));
}

TEST(ChunkLayout, ConstantEnergyKeepsTheGrid) {
    for (bool warmup : {false, true}) {
        const auto starts = makeChunkProcessor(loud(1000000)).silenceAlignedChunkStarts(239360, 207360, warmup);
        EXPECT_EQ(starts, (std::vector<Decision>{
                              {0, false}, {207360, false}, {414720, false}, {622080, false}, {829440, false}}));
    }
}

TEST(ChunkLayout, StartsMoveIntoPauses) {
    std::vector<float> samples = loud(700000);
    silence(samples, 190000, 200000);  // quiet frame boundaries 192000 … 198400
    silence(samples, 400000, 410000);  // quiet frame boundaries 401920 … 408320
    const auto starts = makeChunkProcessor(samples).silenceAlignedChunkStarts(239360, 207360, true);
    // Among equally quiet boundaries the earliest wins. The last start has no pause near it and
    // stays at 3 × 207360, unaffected by the earlier moves.
    EXPECT_EQ(starts, (std::vector<Decision>{{0, false}, {192000, false}, {401920, false}, {622080, false}}));
}

TEST(ChunkLayout, WarmupWantedWhenSpeechFollowsTheStartClosely) {
    // The pause ends 2000 samples after the only quiet boundary, so the chunk asks for a warm-up,
    // unless the grid position and the chunk's tail are both loud: then it keeps the grid.
    struct Case {
        bool quietTail;
        Decision expected;
    };
    for (const Case& c : {Case{false, {207360, false}}, Case{true, {192000, true}}}) {
        std::vector<float> samples = loud(500000);
        silence(samples, 190000, 194000);
        if (c.quietTail) silence(samples, 420000, 427000);  // around 192000 + 239360 − 7680
        const auto starts = makeChunkProcessor(samples).silenceAlignedChunkStarts(239360, 207360, true);
        // Stops here if there is no second start, since the next line indexes it.
        ASSERT_GE(starts.size(), 2u);
        EXPECT_EQ(starts[1], c.expected) << c.quietTail;
    }
}

TEST(ChunkLayout, WarmupTestLooksTwoTenthsOfASecondAhead) {
    std::vector<float> samples(100000);
    const ChunkProcessor silent = makeChunkProcessor(samples);
    EXPECT_FALSE(silent.shouldUseWarmupPrefix(100000 - 3200));
    EXPECT_TRUE(silent.shouldUseWarmupPrefix(100000 - 3199));  // the recording ends first
    // This is the last sample of the 3200 read from 50000; a look-ahead from 53200 begins just
    // after it.
    samples[53199] = 0.5f;
    const ChunkProcessor sound = makeChunkProcessor(samples);
    EXPECT_TRUE(sound.shouldUseWarmupPrefix(50000));
    EXPECT_FALSE(sound.shouldUseWarmupPrefix(53200));
}

TEST(ChunkLayout, SpeechEndIsTheEndOfTheLastWindowWithSound) {
    std::vector<float> samples = loud(100000);
    silence(samples, 60000, 100000);
    // The result is rounded outwards to a window's end, 320 samples into the silence, so no sound
    // is cut off.
    EXPECT_EQ(makeChunkProcessor(samples).speechEndSamples(), 60320);
    // With no sound at all the full length comes back, not 0.
    EXPECT_EQ(makeChunkProcessor(std::vector<float>(100000)).speechEndSamples(), 100000);
    EXPECT_EQ(makeChunkProcessor({}).speechEndSamples(), 0);
}

TEST(ChunkLayout, EnergyScoreIsTheMeanSquareOverTheClampedWindow) {
    const ChunkProcessor processor = makeChunkProcessor(loud(10000, 0.5f));
    EXPECT_FLOAT_EQ(processor.boundaryEnergyScore(5000, 1280), 0.25f);
    // The sum is divided by the samples actually inside the recording, so a window at the edge
    // still scores 0.5² = 0.25.
    EXPECT_FLOAT_EQ(processor.boundaryEnergyScore(0, 1280), 0.25f);
    // Past the 10000 samples the window is empty and scores 0.
    EXPECT_EQ(processor.boundaryEnergyScore(20000, 1280), 0.0f);
}
