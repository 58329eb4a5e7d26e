// The Nemotron 3 speaker cache and FIFO: the fast preset's fill sequence, pops bounded by what there
// is, an empty chunk flushing the FIFO, the scores a compression reads, its tie rules and silence
// rows, and the selection against a brute-force sort of every entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Internals.h"

using namespace DuzudAdeve;

namespace {

constexpr int D = Nemotron3Config::preEncoderDims;
constexpr int N = Nemotron3Config::numSpeakers;
constexpr float inf = std::numeric_limits<float>::infinity();

std::vector<float> silence() {
    return std::vector<float>(D, -7.0f);
}

// Embedding rows whose values all name their global frame.
std::vector<float> embeddings(int firstFrame, int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * D);
    for (int f = 0; f < frames; ++f)
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(f) * D, D, static_cast<float>(firstFrame + f));
    return out;
}

// Model outputs for one step: every packed row's probabilities `rowProbability(row)`, hi-res rows
// carrying the row number in speaker 0 so the result's slice can be read back.
struct Outputs {
    std::vector<float> preds, hires;
};
Outputs outputs(const Nemotron3Config& config, const std::function<std::vector<float>(int row)>& rowProbability) {
    Outputs out;
    for (int row = 0; row < config.packedFrames(); ++row) {
        auto p = rowProbability(row);
        out.preds.insert(out.preds.end(), p.begin(), p.end());
        for (int k = 0; k < Nemotron3Config::upsampleFactor; ++k) {
            std::vector<float> hi(N, 0.0f);
            hi[0] = static_cast<float>(row * 10 + k);
            out.hires.insert(out.hires.end(), hi.begin(), hi.end());
        }
    }
    return out;
}

std::vector<float> speakerActive(int speaker, float level = 0.9f) {
    std::vector<float> row(N, 0.05f);
    row[static_cast<std::size_t>(speaker)] = level;
    return row;
}

float rowValue(const std::vector<float>& rows, int row) {
    return rows[static_cast<std::size_t>(row) * D];
}

TEST(Nemotron3StateUpdater, FastPresetFillsTheFifoThenPopsIntoTheCache) {
    const auto& config = Nemotron3Config::fast();
    const Nemotron3StateUpdater updater(config, silence());
    Nemotron3StreamingState state(config);
    const auto out = outputs(config, [](int) { return speakerActive(0); });
    int frame = 0;
    for (int chunk = 0; chunk < 5; ++chunk) {
        const int cacheRows = state.spkcacheLength, fifoRows = state.fifoLength;
        // Rows 9 .. 12 of the chunk are right context and never join the FIFO.
        auto chunkEmbeddings = embeddings(frame, 13);
        const auto result = updater.update(state, chunkEmbeddings, 13, out.preds, out.hires, 0, 4);
        ASSERT_EQ(result.frameCount, 72);
        EXPECT_EQ(result.numSpeakers, 8);
        EXPECT_EQ(result.probabilities[0], static_cast<float>((cacheRows + fifoRows) * 10));  // the chunk's first row
        frame += 9;
        if (chunk < 4) {
            EXPECT_EQ(state.fifoLength, 9 * (chunk + 1));
            EXPECT_EQ(state.spkcacheLength, 0);
        }
    }
    EXPECT_EQ(state.fifoLength, 5);  // 45 rows, 40 popped
    EXPECT_EQ(state.spkcacheLength, 40);
    EXPECT_FALSE(state.spkcacheCompressed);
    for (int row = 0; row < 40; ++row) EXPECT_EQ(rowValue(state.spkcache, row), static_cast<float>(row));
    for (int row = 0; row < 5; ++row) EXPECT_EQ(rowValue(state.fifo, row), static_cast<float>(40 + row));
    EXPECT_EQ(rowValue(state.fifo, 5), 0.0f);  // zeros after the valid rows
    EXPECT_EQ(state.spkcachePreds[0], 0.9f);
}

TEST(Nemotron3StateUpdater, PopNeverExceedsWhatThereIsAndAnEmptyChunkFlushesTheFifo) {
    // FIFO of 4 holding 2 rows, 3 new rows, an update period of 10: everything (5 rows) goes.
    Nemotron3Config config(3, 0, 0, 4, 16, 10, "tiny.mlmodelc", false);
    const Nemotron3StateUpdater updater(config, silence());
    Nemotron3StreamingState state(config);
    const auto out = outputs(config, [](int) { return speakerActive(1); });
    updater.update(state, embeddings(0, 2), 2, out.preds, out.hires, 0, 0);
    ASSERT_EQ(state.fifoLength, 2);
    updater.update(state, embeddings(2, 3), 3, out.preds, out.hires, 0, 0);
    EXPECT_EQ(state.fifoLength, 0);
    EXPECT_EQ(state.spkcacheLength, 5);

    // No valid frame past the left context: the whole FIFO moves, nothing is returned.
    updater.update(state, embeddings(5, 2), 2, out.preds, out.hires, 0, 0);
    ASSERT_EQ(state.fifoLength, 2);
    const auto result = updater.update(state, embeddings(7, 3), 1, out.preds, out.hires, 1, 0);
    EXPECT_EQ(result.frameCount, 0);
    EXPECT_TRUE(result.probabilities.empty());
    EXPECT_EQ(state.fifoLength, 0);
    EXPECT_EQ(state.spkcacheLength, 7);
    EXPECT_EQ(rowValue(state.spkcache, 6), 6.0f);
}

TEST(Nemotron3StateUpdater, FirstCompressionReadsThisStepsPredictionsLaterOnesTheStoredOnes) {
    const auto& config = Nemotron3Config::fast();
    const Nemotron3StateUpdater updater(config, silence());
    Nemotron3StreamingState state(config);
    // A full, never compressed cache whose stored probabilities say nothing; this step's predictions
    // of the cache rows say speaker 2.
    state.spkcache = embeddings(1000, 264);
    state.spkcacheLength = 264;
    state.fifo = embeddings(2000, 40);
    state.fifoLength = 40;
    const auto out = outputs(config, [](int row) { return row < 264 ? speakerActive(2) : speakerActive(3); });
    updater.update(state, embeddings(3000, 13), 13, out.preds, out.hires, 0, 4);
    ASSERT_TRUE(state.spkcacheCompressed);
    ASSERT_EQ(state.spkcacheLength, 264);
    const auto countFrom = [&](float low, float high) {
        int count = 0;
        for (int row = 0; row < 264; ++row) count += rowValue(state.spkcache, row) >= low && rowValue(state.spkcache, row) < high;
        return count;
    };
    EXPECT_GT(countFrom(1000, 1264), 0);  // old cache rows kept for speaker 2
    EXPECT_GT(countFrom(2000, 2040), 0);  // popped rows for speaker 3

    // Now the stored probabilities are silent for the cache: fresh predictions of speaker 2 no longer count.
    std::fill(state.spkcachePreds.begin(), state.spkcachePreds.end(), 0.0f);
    state.fifo = embeddings(5000, 40);
    state.fifoLength = 40;
    updater.update(state, embeddings(6000, 13), 13, out.preds, out.hires, 0, 4);
    EXPECT_EQ(countFrom(1000, 1264), 0);
    EXPECT_EQ(countFrom(2000, 2040), 0);
    EXPECT_GT(countFrom(5000, 5040), 0);
}

TEST(Nemotron3StateUpdater, CompressionKeepsSilenceRowsAndLendsASilentSpeakersBudget) {
    const auto& config = Nemotron3Config::fast();
    const Nemotron3StateUpdater updater(config, silence());
    const int frames = 304;
    const auto embs = embeddings(0, frames);

    // All eight speakers active in turn: each block ends with one silence row of zero probabilities.
    std::vector<float> preds;
    for (int t = 0; t < frames; ++t) {
        const auto row = speakerActive(t % N);
        preds.insert(preds.end(), row.begin(), row.end());
    }
    std::vector<float> cache, cachePreds;
    updater.compressSpkcache(embs, preds, frames, cache, cachePreds);
    int silenceRows = 0;
    for (int row = 0; row < 264; ++row) {
        if (rowValue(cache, row) != -7.0f) continue;
        ++silenceRows;
        for (int s = 0; s < N; ++s) EXPECT_EQ(cachePreds[static_cast<std::size_t>(row) * N + s], 0.0f);
    }
    EXPECT_EQ(silenceRows, 8);
    EXPECT_EQ(rowValue(cache, 263), -7.0f);  // the last speaker's block ends with its silence row

    // Only speakers 0 and 1 ever speak: the other six give only their silence rows, and their
    // budget goes to the two voices.
    preds.clear();
    for (int t = 0; t < frames; ++t) {
        const auto row = speakerActive(t % 2);
        preds.insert(preds.end(), row.begin(), row.end());
    }
    updater.compressSpkcache(embs, preds, frames, cache, cachePreds);
    int voiced = 0;
    for (int row = 0; row < 264; ++row) voiced += rowValue(cache, row) != -7.0f;
    EXPECT_EQ(voiced, 256);
}

TEST(Nemotron3StateUpdater, EqualScoresKeepTheEarlierFrame) {
    std::vector<float> scores(6 * 2, 1.0f);  // 6 frames, 2 speakers, all equal
    Nemotron3StateUpdater::boostTopKScores(scores, 6, 2, 2, 1.0f);
    for (int t = 0; t < 6; ++t) EXPECT_EQ(scores[static_cast<std::size_t>(t) * 2] > 1.0f, t < 2) << t;

    Nemotron3Config config(3, 0, 0, 4, 4, 1, "tiny.mlmodelc", false);
    config.spkcacheSilFramesPerSpk = 0;
    const Nemotron3StateUpdater updater(config, silence());
    std::vector<float> flat(5 * N, -inf);
    for (int t = 0; t < 5; ++t) flat[static_cast<std::size_t>(t) * N + 1] = 2.0f;  // speaker 1, frames 0 .. 4
    const auto selection = updater.topKIndices(flat, 5, 4);
    EXPECT_EQ(selection.indices, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(selection.disabled, (std::vector<bool>{false, false, false, false}));
}

TEST(Nemotron3StateUpdater, SelectionMatchesABruteForceSortOfEveryEntry) {
    const auto& config = Nemotron3Config::fast();
    const Nemotron3StateUpdater updater(config, silence());
    std::mt19937 random(42);
    std::uniform_real_distribution<float> probability(0.0f, 1.0f);
    for (int trial = 0; trial < 6; ++trial) {
        const int frames = 150 + 60 * trial;  // some below the cache's 264 rows, some above
        std::vector<float> preds(static_cast<std::size_t>(frames) * N);
        // Coarse values so that ties happen.
        for (auto& p : preds) p = std::round(probability(random) * 8.0f) / 8.0f;
        const auto scores = updater.compressionScores(preds, frames);
        const int withSilence = frames + config.spkcacheSilFramesPerSpk;
        const auto selection = updater.topKIndices(scores, withSilence, config.spkcacheLen);

        std::vector<int> all(static_cast<std::size_t>(withSilence) * N);
        std::iota(all.begin(), all.end(), 0);
        const auto score = [&](int d) { return scores[static_cast<std::size_t>(d % withSilence) * N + d / withSilence]; };
        std::stable_sort(all.begin(), all.end(), [&](int a, int b) { return score(a) > score(b); });
        std::vector<int> expected(static_cast<std::size_t>(config.spkcacheLen), Nemotron3Config::maxIndex);
        for (std::size_t i = 0; i < expected.size() && i < all.size(); ++i)
            if (score(all[i]) != -inf) expected[i] = all[i];
        std::sort(expected.begin(), expected.end());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const bool disabled = expected[i] == Nemotron3Config::maxIndex ||
                                  expected[i] % withSilence >= frames;
            ASSERT_EQ(selection.disabled[i], disabled) << trial << " slot " << i;
            ASSERT_EQ(selection.indices[i], disabled ? 0 : expected[i] % withSilence) << trial << " slot " << i;
        }
    }
}

TEST(Nemotron3StateUpdater, ScoresFollowTheFormula) {
    const auto& config = Nemotron3Config::fast();
    const Nemotron3StateUpdater updater(config, silence());
    // One frame: speaker 0 at 0.9, the rest at 0.1; below the cache's rows, so no recency bonus. The
    // frame is every boost's top pick (3 × ln 2 in all).
    std::vector<float> preds(N, 0.1f);
    preds[0] = 0.9f;
    const auto scores = updater.compressionScores(preds, 1);
    const float absent = std::log(0.25f) + 7 * std::log(0.9f);  // 1 - 0.9 clamped to 0.25
    EXPECT_NEAR(scores[0], std::log(0.9f) - std::log(0.25f) + absent + std::log(2.0f) * 4, 1e-5);
    for (int s = 1; s < N; ++s) EXPECT_EQ(scores[static_cast<std::size_t>(s)], -inf);  // at or below 0.5
    for (int s = 0; s < N; ++s) EXPECT_EQ(scores[static_cast<std::size_t>(N + s)], inf);  // the silence row
}

}  // namespace
