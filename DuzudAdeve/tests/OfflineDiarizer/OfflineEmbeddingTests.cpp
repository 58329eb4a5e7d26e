// The embedding stage on scripted models: which masks give embeddings, the weights the model sees, the
// mask-similarity skip, filterbank batches, shape rules and span embedding.
#include <gtest/gtest.h>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineEmbeddingExtractor.h"
#include "ScriptedOfflineModels.h"

namespace {

using namespace DuzudAdeve;
using namespace DuzudAdeve::testing;

// Builds the extractor under test from scripted parts, with defaults for whatever a test does not
// vary. The models are shared pointers, so a test that passes its own can read the recorded inputs
// and prediction counts from it afterwards.
OfflineEmbeddingExtractor extractor(OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig(),
                                    std::shared_ptr<platform::ScriptedModel> fbank = scriptedFbank(),
                                    std::shared_ptr<platform::ScriptedModel> embedding = scriptedEmbedding()) {
    return OfflineEmbeddingExtractor(fbank, embedding, PLDATransform(scriptedRho(), {}), config);
}

// `frames` rows of three speakers; speaker s is active (weight 1) over its [from, to).
std::vector<std::vector<float>> weights(std::size_t frames, const std::vector<std::pair<int, int>>& active) {
    // Speakers without a range stay at 0 throughout, and an empty range such as {400, 400} writes
    // nothing. There is no bounds check, so pass at most three ranges, none ending beyond
    // `frames`.
    std::vector<std::vector<float>> rows(frames, std::vector<float>(3, 0.0f));
    for (std::size_t s = 0; s < active.size(); ++s)
        for (int f = active[s].first; f < active[s].second; ++f) rows[f][s] = 1.0f;
    return rows;
}

// Repeats the same rows for `chunks` windows that start 2 s apart, at 0, 2, 4 s and so on.
// Identical masks let the tests below tell chunks apart by their audio alone.
SegmentationOutput oneChunk(std::vector<std::vector<float>> rows, std::size_t chunks = 1) {
    SegmentationOutput output;
    output.numChunks = static_cast<std::int64_t>(chunks);
    output.numFrames = static_cast<std::int64_t>(rows.size());
    output.numSpeakers = 3;
    // The rows always span one 10 s window, so 589 rows make frames of about 0.017 s.
    output.frameDuration = 10.0 / static_cast<double>(rows.size());
    for (std::size_t c = 0; c < chunks; ++c) {
        output.speakerWeights.push_back(rows);
        output.chunkOffsets.push_back(2.0 * static_cast<double>(c));
    }
    return output;
}

TEST(OfflineEmbedding, OverlapIsLeftOutUnlessTooLittleSpeechRemains) {
    struct Case {
        bool excludeOverlap;
        // Compared with the speech a speaker has alone: 150 frames × 10 / 589 ≈ 2.55 s. That
        // passes a minimum of 1 s, but not one of 5 s, where the mask with overlap is used
        // instead.
        double minSegmentSeconds;
        // The last active frame, counted inclusively: 149 without the overlap, 299 with it.
        std::int64_t endFrameOfSpeaker0;
    };
    // Speaker 0 talks over frames 0-299, speaker 1 over 150-449: 150 frames each are theirs alone.
    for (const Case& c : {Case{true, 1.0, 149}, Case{true, 5.0, 299}, Case{false, 1.0, 299}}) {
        SCOPED_TRACE(c.minSegmentSeconds);
        OfflineDiarizerConfig config;
        config.embedding.excludeOverlap = c.excludeOverlap;
        config.embedding.minSegmentDurationSeconds = c.minSegmentSeconds;
        const auto embeddings = extractor(config).extractEmbeddings(std::vector<float>(160000, 0.5f),
                                                                    oneChunk(weights(589, {{0, 300}, {150, 450}})));
        ASSERT_EQ(embeddings.size(), 2u);
        EXPECT_EQ(embeddings[0].speakerIndex, 0);
        EXPECT_EQ(embeddings[0].startFrame, 0);
        EXPECT_EQ(embeddings[0].endFrame, c.endFrameOfSpeaker0);
        // The end time is the end of the last frame, hence the + 1: frame 149 gives 150 × 10 / 589
        // ≈ 2.547 s.
        EXPECT_DOUBLE_EQ(embeddings[0].endTime, 10.0 / 589 * static_cast<double>(c.endFrameOfSpeaker0 + 1));
        // Element 1 of the scripted embedding reports how much weight the model was given, 150 or
        // 300 here, which proves that the chosen mask reached the model and not just the frame
        // numbers.
        EXPECT_EQ(embeddings[0].embedding256[1],
                  static_cast<float>(c.endFrameOfSpeaker0 + 1));  // weights the model saw
        // Speaker 1 loses frames 150-299 when the overlap is cut and so starts at 300; otherwise
        // it starts at 150.
        EXPECT_EQ(embeddings[1].startFrame, c.endFrameOfSpeaker0 == 149 ? 300 : 150);
        EXPECT_EQ(embeddings[0].rho128.size(), 128u);
    }
}

// Speaker 0 has 117 frames and just misses the limit, speaker 1 has 118 (200-317) and just reaches
// it, and speaker 2 has none.
TEST(OfflineEmbedding, ASpeakerNeedsAFifthOfTheChunk) {
    // 0.2 × 589 = 117.8 frames.
    const auto embeddings = extractor().extractEmbeddings(std::vector<float>(160000, 0.5f),
                                                          oneChunk(weights(589, {{0, 117}, {200, 318}, {400, 400}})));
    ASSERT_EQ(embeddings.size(), 1u);
    EXPECT_EQ(embeddings[0].speakerIndex, 1);
}

TEST(OfflineEmbedding, MasksOfTheModelsFrameCountGoAsTheyAreOthersAreResampled) {
    for (std::size_t frames : {589u, 100u}) {
        auto embedding = scriptedEmbedding();
        // Ends off the middle, at 297 of 589 or 53 of 100 frames, so a mask that was reversed
        // would not match.
        const auto rows = weights(frames, {{0, static_cast<int>(frames) / 2 + 3}});
        extractor(OfflineDiarizerConfig::defaultConfig(), scriptedFbank(), embedding)
            .extractEmbeddings(std::vector<float>(160000, 0.5f), oneChunk(rows));
        const auto inputs = embedding->recordedInputs();
        ASSERT_EQ(inputs.size(), 2u);  // warm-up, then the one speaker
        // Speaker 0's column, pulled out of the rows, is what the model should see directly or
        // after resampling.
        std::vector<float> mask(frames);
        for (std::size_t f = 0; f < frames; ++f) mask[f] = rows[f][0];
        // The expected values come from the same interpolation class with 100 inputs and 589
        // outputs, so the comparison below can be exact and needs no tolerance.
        const std::vector<float> expected =
            frames == 589 ? mask : WeightInterpolation::InterpolationCoefficients(100, 589).interpolate(mask);
        const MultiArray& seen = inputs[1].at("weights");
        // Asserted first, because the loop reads 589 values.
        ASSERT_EQ(seen.count(), 589);
        for (std::int64_t i = 0; i < 589; ++i) ASSERT_EQ(seen.value(i), expected[i]) << frames << " " << i;
    }
}

TEST(OfflineEmbedding, ASimilarMaskReusesAnEmbeddingOnlyWithinItsFilterbankBatch) {
    OfflineDiarizerConfig config;
    // Puts chunks 0 and 1 in one filterbank batch and chunk 2 in the next.
    config.embedding.batchSize = 2;
    // The three masks are identical, so their similarity is 1 and clears 0.9; the batch border
    // alone decides what is reused.
    config.embedding.skipStrategy = OfflineDiarizerConfig::MaskSimilarity{0.9f};
    auto embedding = scriptedEmbedding();
    std::vector<float> audio(16000 * 14);
    // Integer division makes the audio constant over each 2 s: 1 up to 2 s, 2 up to 4 s, 3 up to 6
    // s. A window's first sample therefore names its chunk, and 14 s just fill the last window,
    // from 4 to 14 s.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i / 32000 + 1);
    const auto embeddings =
        extractor(config, scriptedFbank(), embedding).extractEmbeddings(audio, oneChunk(weights(589, {{0, 300}}), 3));
    ASSERT_EQ(embeddings.size(), 3u);
    EXPECT_EQ(embedding->predictionCount(), 3u);  // warm-up, chunk 0, chunk 2 (a new batch)
    // Computed afresh, chunk 1 would carry 2 in element 0, as its audio starts at 2 s; equality
    // with chunk 0 shows the reuse.
    EXPECT_EQ(embeddings[1].embedding256, embeddings[0].embedding256);
    EXPECT_EQ(embeddings[0].embedding256[0], 1.0f);
    EXPECT_EQ(embeddings[2].embedding256[0], 3.0f);  // chunk 2 starts at 4 s

    config.embedding.skipStrategy = OfflineDiarizerConfig::NoSkip{};
    auto every = scriptedEmbedding();
    extractor(config, scriptedFbank(), every).extractEmbeddings(audio, oneChunk(weights(589, {{0, 300}}), 3));
    // The warm-up and one prediction for each of the three chunks, though the masks are still
    // identical.
    EXPECT_EQ(every->predictionCount(), 4u);
}

TEST(OfflineEmbedding, FilterbankWindowsAreStackedWhereTheModelLeavesTheBatchOpen) {
    // -1 in the first dimension leaves the batch open, while 1 fixes it to single windows.
    for (bool open : {true, false}) {
        auto fbank =
            scriptedFbank(open ? std::vector<std::int64_t>{-1, 1, 160000} : std::vector<std::int64_t>{1, 1, 160000});
        std::vector<float> audio(16000 * 14);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i / 32000 + 1);
        const auto embeddings = extractor(OfflineDiarizerConfig::defaultConfig(), fbank)
                                    .extractEmbeddings(audio, oneChunk(weights(589, {{0, 300}}), 3));
        std::vector<std::int64_t> batches;
        for (const auto& inputs : fbank->recordedInputs()) batches.push_back(inputs.at("audio").shape()[0]);
        // The first entry is the warm-up with one window. After it the three chunks go in one call
        // of 3, or in three calls of 1.
        EXPECT_EQ(batches, open ? (std::vector<std::int64_t>{1, 3}) : (std::vector<std::int64_t>{1, 1, 1, 1}));
        ASSERT_EQ(embeddings.size(), 3u);
        // Chunk c starts at 2c s, where the audio holds c + 1, so this catches stacked rows handed
        // back to the wrong chunk.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(embeddings[c].embedding256[0], static_cast<float>(c + 1)) << open;
    }
}

TEST(OfflineEmbedding, DeclaredShapesGiveTheInputShapesAndTheirFallbacks) {
    // The first three fields are what the models declare and the config asks for; the others are
    // what the extractor should derive from them.
    struct Case {
        std::vector<std::int64_t> audio;
        std::vector<std::int64_t> weights;
        std::int64_t batchSize;
        std::int64_t samples;
        std::vector<std::int64_t> fbankShape;
        std::int64_t frames;
        std::vector<std::int64_t> weightShape;
        std::int64_t batchLimit;
    };
    // In turn: full shapes are taken as declared; a two-dimensional audio shape is kept while the
    // sample count falls back to 160000, absent weights give 589 frames and batch size 0 becomes
    // 1; open dimensions become 1 and 160000, the declared 300 frames are kept and batch size 100
    // is capped at 32.
    const std::vector<Case> cases{
        {{1, 1, 80000}, {1, 589}, 32, 80000, {1, 1, 80000}, 589, {1, 589}, 32},
        {{1, 480000}, {}, 0, 160000, {1, 480000}, 589, {1, 589}, 1},
        {{-1, 1, -1}, {-1, 300}, 100, 160000, {1, 1, 160000}, 300, {1, 300}, 32},
    };
    for (const Case& c : cases) {
        OfflineDiarizerConfig config;
        config.embedding.batchSize = c.batchSize;
        const auto e = extractor(config, scriptedFbank(c.audio), scriptedEmbedding(c.weights));
        EXPECT_EQ(e.audioSampleCount(), c.samples);
        EXPECT_EQ(e.fbankInputShape(), c.fbankShape);
        EXPECT_EQ(e.weightFrameCount(), c.frames);
        EXPECT_EQ(e.weightInputShape(), c.weightShape);
        EXPECT_EQ(e.modelBatchLimit(), c.batchLimit);
    }
    // Declares its features but no `weights` input, which the extractor cannot do without.
    auto noWeights = std::make_shared<platform::ScriptedModel>(
        "Embedding", platform::ModelDescription{{{"fbank_features", ArrayDataType::float32, {1}}},
                                                {{"embedding", ArrayDataType::float32, {1, 256}}}});
    try {
        // Construction alone must throw, before any audio is embedded.
        extractor(OfflineDiarizerConfig::defaultConfig(), scriptedFbank(), noWeights);
        FAIL() << "an embedding model without weights was taken";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_STREQ(error.what(), "Model not loaded: Embedding model missing `weights` multiarray input");
    }
}

TEST(OfflineEmbedding, ASpanIsReadUpToOneWindowWithItsShareOfFramesActive) {
    auto embedding = scriptedEmbedding();
    const ArrayAudioSampleSource source(std::vector<float>(16000 * 30, 0.25f));
    const auto e = extractor(OfflineDiarizerConfig::defaultConfig(), scriptedFbank(), embedding);
    EXPECT_EQ(e.embedSpan(source, 2.0, 2.5)[1], 29.0f);  // round(8000 / 160000 × 589)
    // The 20 s span is cut to one 10 s window, so all 589 frames are active.
    EXPECT_EQ(e.embedSpan(source, 1.0, 21.0)[1], 589.0f);
    try {
        // The source ends at 30 s, so nothing of this span is left to read, although its end lies
        // after its start.
        e.embedSpan(source, 50, 60.5);
        FAIL() << "an empty span was embedded";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_STREQ(error.what(), "Processing failed: embedSpan: empty span [50.0s, 60.5s)");
    }
    EXPECT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({1, 0}, {1, 0}), 1.0f);
    EXPECT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({1, 0}, {0, 1}), 0.0f);
    // Two silent masks have zero length, where a plain cosine would be 0 / 0; the result is 0, so
    // they do not count as similar.
    EXPECT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({0, 0}, {0, 0}), 0.0f);
    // Masks of different lengths give 0 too, and are not compared over their common part.
    EXPECT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({1, 0}, {1}), 0.0f);
}

}  // namespace
