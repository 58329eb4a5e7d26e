// The streaming Sortformer's memories: the FIFO and speaker-cache sequence of a preset, the silence
// profile, the refused short inputs, and the speaker-cache compression's scores and selection, the
// latter against a brute-force selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerInternals.h"
#include "DuzudAdeve/tests/Sortformer/SortformerTestSupport.h"

using namespace DuzudAdeve;

namespace {

constexpr int D = SortformerConfig::preEncoderDims;
constexpr int N = SortformerConfig::numSpeakers;
constexpr float inf = std::numeric_limits<float>::infinity();

// Embedding frames whose values all name their global frame.
std::vector<float> embeddings(int firstFrame, int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * D);
    for (int f = 0; f < frames; ++f)
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(f) * D, D, static_cast<float>(firstFrame + f));
    return out;
}

// The voices of global frame g: speaker (g / 20) % 2 at `level`, every tenth frame silent.
std::vector<float> voiceRow(int g, float level) {
    std::vector<float> row(N, 0.02f);
    if (g % 10 == 9) return std::vector<float>(N, 0.0f);
    row[static_cast<std::size_t>((g / 20) % 2)] = level;
    return row;
}

SortformerConfig smallConfig() {
    SortformerConfig::Arguments arguments;
    arguments.chunkLen = 2;
    arguments.chunkLeftContext = 0;
    arguments.chunkRightContext = 0;
    arguments.fifoLen = 2;
    arguments.spkcacheLen = 16;
    arguments.spkcacheUpdatePeriod = 2;
    return SortformerConfig(arguments);
}

}  // namespace

// fastV2_1: the FIFO grows 6 a chunk and pops 31 at 42; the cache grows 31 a pop and is compressed at 217
// to 188, after which every pop compresses. The cache's predictions start as the model's opinion of
// the cache frames at the first overflow.
TEST(SortformerStateUpdater, FastPresetSequence) {
    const auto& config = SortformerConfig::fastV2_1();
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    std::vector<int> fifoLengths, cacheLengthsAtPops;
    int nextFrame = 0;
    for (int call = 0; call < 60; ++call) {
        const int L = call == 0 ? 0 : 1, C = 6, R = 7;
        const int S = state.spkcacheLength, F = state.fifoLength;
        // The model's opinion of cache and FIFO frames (0.8) differs from that of new chunk frames (0.9).
        std::vector<float> preds;
        std::vector<int> cacheFrames;
        for (int f = 0; f < S; ++f)
            cacheFrames.push_back(static_cast<int>(state.spkcache[static_cast<std::size_t>(f) * D]));
        for (int g : cacheFrames)
            for (float v : voiceRow(g, 0.8f)) preds.push_back(v);
        for (int f = 0; f < F; ++f)
            for (float v : voiceRow(static_cast<int>(state.fifo[static_cast<std::size_t>(f) * D]), 0.8f))
                preds.push_back(v);
        for (int f = -L; f < C + R; ++f)
            for (float v : voiceRow(nextFrame + f, 0.9f)) preds.push_back(v);
        const bool cacheWasUnscored = !state.spkcachePreds.has_value();
        const int before = state.spkcacheLength;
        const auto result = updater.streamingUpdate(state, embeddings(nextFrame - L, L + C + R), preds, L, R);
        EXPECT_EQ(result.confirmedFrameCount(), 6);
        EXPECT_EQ(result.tentativeFrameCount(), 7);
        EXPECT_EQ(result.confirmed, std::vector<float>(preds.end() - (C + R) * N, preds.end() - R * N));
        nextFrame += C;
        fifoLengths.push_back(state.fifoLength);
        if (state.spkcacheLength != before || (before == config.spkcacheLen && state.fifoLength < F + C))
            cacheLengthsAtPops.push_back(state.spkcacheLength);
        if (cacheWasUnscored && state.spkcachePreds) {
            // The first overflow: every kept frame carries the model's opinion of the cache (0.8).
            for (int j = 0; j < state.spkcacheLength; ++j) {
                const int g = static_cast<int>(state.spkcache[static_cast<std::size_t>(j) * D]);
                const std::vector<float> row(state.spkcachePreds->begin() + j * N,
                                             state.spkcachePreds->begin() + (j + 1) * N);
                if (std::any_of(row.begin(), row.end(), [](float v) { return v != 0; })) {
                    EXPECT_EQ(row, voiceRow(g, 0.8f)) << "slot " << j;
                }
            }
        }
        EXPECT_EQ(state.fifo.size(), static_cast<std::size_t>(state.fifoLength) * D);
        EXPECT_EQ(state.fifoPreds->size(), static_cast<std::size_t>(state.fifoLength) * N);
        EXPECT_EQ(state.spkcache.size(), static_cast<std::size_t>(state.spkcacheLength) * D);
    }
    EXPECT_EQ(std::vector<int>(fifoLengths.begin(), fifoLengths.begin() + 8),
              (std::vector<int>{6, 12, 18, 24, 30, 36, 11, 17}));
    EXPECT_EQ(std::vector<int>(cacheLengthsAtPops.begin(), cacheLengthsAtPops.begin() + 8),
              (std::vector<int>{31, 62, 93, 124, 155, 186, 188, 188}));
    EXPECT_EQ(state.spkcachePreds->size(), static_cast<std::size_t>(188) * N);
    // The FIFO keeps the newest frames in order, right behind what went to the cache.
    EXPECT_EQ(state.fifo.back(), static_cast<float>(nextFrame - 1));
    EXPECT_EQ(state.fifo.front(), static_cast<float>(nextFrame - state.fifoLength));
}

// Popped frames whose probabilities sum below 0.2 enter the silence mean; 0.2 itself does not. The
// FIFO's probabilities are the model's latest opinion of its frames.
TEST(SortformerStateUpdater, SilenceProfileAndTheFirstChunk) {
    const auto config = smallConfig();
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    // First chunk (no cache, no FIFO): its confirmed predictions become the FIFO's.
    const std::vector<float> first{0.9f, 0, 0, 0, 0, 0.9f, 0, 0};
    updater.streamingUpdate(state, embeddings(0, 2), first, 0, 0);
    EXPECT_EQ(state.fifoPreds, first);
    EXPECT_EQ(state.fifoLength, 2);  // exactly fifoLen: nothing popped
    EXPECT_EQ(state.spkcacheLength, 0);
    // Second chunk: the model now calls frame 0 silent (0.19) and frame 1 not quite (0.2): frame 0 alone
    // enters the mean.
    std::vector<float> preds{0.1f, 0.09f, 0, 0, 0.1f, 0.1f, 0, 0};
    preds.insert(preds.end(), {0.05f, 0.05f, 0, 0, 0.9f, 0, 0, 0});
    updater.streamingUpdate(state, embeddings(2, 2), preds, 0, 0);
    EXPECT_EQ(state.silenceFrameCount, 1);
    EXPECT_EQ(state.meanSilenceEmbedding, std::vector<float>(D, 0.0f));
    EXPECT_EQ(state.spkcacheLength, 2);
    EXPECT_FALSE(state.spkcachePreds);
    // Third chunk pops frames 2 (silent) and 3: the mean of frames 0 and 2.
    std::vector<float> third(static_cast<std::size_t>(2 + 2 + 2) * N, 0.3f);
    std::fill_n(third.begin() + 2 * N, N, 0.01f);
    updater.streamingUpdate(state, embeddings(4, 2), third, 0, 0);
    EXPECT_EQ(state.silenceFrameCount, 2);
    EXPECT_EQ(state.meanSilenceEmbedding, std::vector<float>(D, 1.0f));
    EXPECT_EQ(std::vector<float>(state.fifoPreds->begin(), state.fifoPreds->end()),
              std::vector<float>(third.end() - 2 * N, third.end()));

    state.cleanup();
    EXPECT_EQ(state.fifoLength + state.spkcacheLength + state.silenceFrameCount, 0);
    EXPECT_TRUE(state.fifo.empty() && state.spkcache.empty() && state.meanSilenceEmbedding.empty());
    EXPECT_FALSE(state.fifoPreds || state.spkcachePreds);
}

// Too little model output or too short a chunk: the Part's texts, and only the FIFO's predictions
// changed.
TEST(SortformerStateUpdater, ShortInputsAreRefused) {
    const auto config = smallConfig();
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    updater.streamingUpdate(state, embeddings(0, 2), std::vector<float>(2 * N, 0.5f), 0, 0);
    struct Case {
        int chunkFrames, left, right;
        std::size_t preds;
        std::string message;
    };
    const Case cases[] = {
        {2, 0, 0, 4, "Insufficient preds length: Not enough predictions for FIFO in streaming update: 8 > 4"},
        {3, 1, 0, 12, "Insufficient preds length: Not enough predictions for chunk in streaming update: 20 > 12"},
        {3, 1, 1, 16,
         "Insufficient preds length: Not enough predictions for tentative predictions in streaming update: 20 > 16"},
        {1, 1, 1, 40, "Insufficient chunk length: Not enough chunk embeddings for streaming update: 1024 > 512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto copy = state;
        std::vector<float> preds(c.preds, 0.25f);
        EXPECT_EQ(sortformer_testing::thrownText(
                      [&] { updater.streamingUpdate(copy, embeddings(10, c.chunkFrames), preds, c.left, c.right); }),
                  c.message);
        EXPECT_EQ(copy.fifo, state.fifo);
        EXPECT_EQ(copy.fifoLength, state.fifoLength);
        EXPECT_EQ(copy.spkcacheLength, state.spkcacheLength);
        EXPECT_EQ(copy.silenceFrameCount, state.silenceFrameCount);
    }
}

// With fastV2_1's budget (44 frames a speaker: boosts of 33 and 66, minPos 22): identical frames of one
// speaker are told apart by recency and then by time.
TEST(SortformerStateUpdater, RecencyBonusAndBoosts) {
    const auto& config = SortformerConfig::fastV2_1();
    const SortformerStateUpdater updater(config);
    const int T = 219, K = 188;
    std::vector<float> preds(static_cast<std::size_t>(T) * N, 0.0f);
    for (int t = 0; t < T; ++t) preds[static_cast<std::size_t>(t) * N] = 0.9f;
    const auto scores = updater.compressionScores(preds, T);
    ASSERT_EQ(scores.size(), static_cast<std::size_t>(T + 3) * N);
    const float base = std::log(0.9f) - std::log(1 - 0.75f) + std::log(2.0f) + std::log(1 - 0.75f);
    const auto score = [&](int t, int s) {
        return scores[static_cast<std::size_t>(t) * N + static_cast<std::size_t>(s)];
    };
    for (int t = 0; t < T; ++t) {
        float expected = base;
        if (t >= K) expected += 0.05f;
        // Strong (33): the 31 recent frames and then the two earliest; weak (66): those and 33 more.
        if (t >= K || t < 2) expected += 2 * std::log(2.0f) + std::log(2.0f);
        else if (t < 35) expected += std::log(2.0f);
        EXPECT_NEAR(score(t, 0), expected, 1e-4) << "frame " << t;
        for (int s = 1; s < N; ++s) EXPECT_EQ(score(t, s), -inf);
    }
    for (int t = T; t < T + 3; ++t)
        for (int s = 0; s < N; ++s) EXPECT_EQ(score(t, s), inf);
}

// minPos: a speaker with 22 or more positive frames loses its non-positive ones, one with fewer keeps
// them; a speaker never above 0.5 keeps only its silence slots; too few candidates leave maxIndex slots
// at the end, holding the silence embedding and no probabilities.
TEST(SortformerStateUpdater, CompressionKeepsEachSpeakersBestFrames) {
    const auto& config = SortformerConfig::fastV2_1();
    const SortformerStateUpdater updater(config);
    const int T = 217;
    std::vector<float> preds(static_cast<std::size_t>(T) * N, 0.0f);
    const auto set = [&](int t, int s, float p) {
        preds[static_cast<std::size_t>(t) * N + static_cast<std::size_t>(s)] = p;
    };
    for (int t = 0; t < 30; ++t) set(t, 0, 0.9f);                    // speaker 0: 30 positive frames
    for (int t = 30; t < 40; ++t) set(t, 0, 0.6f), set(t, 1, 0.9f);  // overlapped: not positive
    for (int t = 40; t < 45; ++t) set(t, 2, 0.9f);                   // speaker 2: only 5 positive frames
    for (int t = 45; t < 50; ++t) set(t, 2, 0.6f), set(t, 1, 0.9f);
    // Speaker 3 never above 0.5.
    for (int t = 50; t < 60; ++t) set(t, 3, 0.5f);
    const auto scores = updater.compressionScores(preds, T);
    const auto score = [&](int t, int s) {
        return scores[static_cast<std::size_t>(t) * N + static_cast<std::size_t>(s)];
    };
    for (int t = 30; t < 40; ++t) EXPECT_EQ(score(t, 0), -inf);
    for (int t = 45; t < 50; ++t) {
        EXPECT_LT(score(t, 2), 2.0f);
        EXPECT_GT(score(t, 2), -inf);
    }
    for (int t = 0; t < T; ++t) EXPECT_EQ(score(t, 3), -inf);

    SortformerStreamingState state(config);
    state.spkcache = embeddings(0, T);
    state.spkcacheLength = T;
    state.spkcachePreds = preds;
    state.meanSilenceEmbedding.assign(D, -1.0f);
    updater.compressSpkcache(state);
    ASSERT_EQ(state.spkcacheLength, 188);
    ASSERT_EQ(state.spkcache.size(), static_cast<std::size_t>(188) * D);
    ASSERT_EQ(state.spkcachePreds->size(), static_cast<std::size_t>(188) * N);
    // Slots, speaker by speaker: 0's 30 frames and 3 silence slots, 1's 15 (none positive, so all kept
    // as candidates) and 3, 2's 10 and 3, 3's 3 silence slots; the other 121 are maxIndex slots.
    std::vector<float> kept;
    for (int j = 0; j < 188; ++j) kept.push_back(state.spkcache[static_cast<std::size_t>(j) * D]);
    std::vector<float> expected;
    for (int t = 0; t < 30; ++t) expected.push_back(static_cast<float>(t));
    expected.insert(expected.end(), 3, -1.0f);
    for (int t = 30; t < 40; ++t) expected.push_back(static_cast<float>(t));
    for (int t = 45; t < 50; ++t) expected.push_back(static_cast<float>(t));
    expected.insert(expected.end(), 3, -1.0f);
    for (int t = 40; t < 50; ++t) expected.push_back(static_cast<float>(t));
    expected.insert(expected.end(), 3 + 3 + 121, -1.0f);
    // Speaker 1's frames come out in time order: 30-39 then 45-49.
    EXPECT_EQ(kept, expected);
    for (int j = 0; j < 188; ++j)
        if (kept[static_cast<std::size_t>(j)] < 0) {
            EXPECT_EQ(
                std::vector<float>(state.spkcachePreds->begin() + j * N, state.spkcachePreds->begin() + (j + 1) * N),
                std::vector<float>(N, 0.0f));
        }
    EXPECT_EQ(std::vector<float>(state.spkcachePreds->begin(), state.spkcachePreds->begin() + N),
              (std::vector<float>{0.9f, 0, 0, 0}));
}

// The partial selections against sorting everything: random score tables drawn from a few values
// (many ties) with infinities, each speaker's boosted frames and the kept entries must be the same.
TEST(SortformerStateUpdater, SelectionsEqualABruteForceSort) {
    std::mt19937 random(41);
    const float palette[] = {-inf, -1.5f, 0.0f, 0.25f, 0.25f, 1.0f, 2.0f, inf};
    for (int round = 0; round < 200; ++round) {
        const int frames = std::uniform_int_distribution<int>(1, 60)(random);
        const int k = std::uniform_int_distribution<int>(0, frames * N + 5)(random);
        const int count = std::uniform_int_distribution<int>(0, frames + 2)(random);
        std::vector<float> scores(static_cast<std::size_t>(frames) * N);
        for (auto& s : scores) s = palette[std::uniform_int_distribution<int>(0, 7)(random)];
        const auto at = [&](const std::vector<float>& table, int t, int s) {
            return table[static_cast<std::size_t>(t) * N + static_cast<std::size_t>(s)];
        };

        std::vector<float> boosted = scores;
        SortformerStateUpdater::boostTopKScores(boosted, frames, N, count, 0.5f);
        std::vector<float> reference = scores;
        for (int s = 0; s < N; ++s) {
            std::vector<int> finite;
            for (int t = 0; t < frames; ++t)
                if (at(scores, t, s) != -inf) finite.push_back(t);
            std::stable_sort(finite.begin(), finite.end(),
                             [&](int a, int b) { return at(scores, a, s) > at(scores, b, s); });
            for (int i = 0; i < std::min<int>(count, static_cast<int>(finite.size())); ++i)
                reference[static_cast<std::size_t>(finite[static_cast<std::size_t>(i)]) * N +
                          static_cast<std::size_t>(s)] += 0.5f;
        }
        ASSERT_EQ(boosted, reference) << "round " << round;

        std::vector<int> entries(static_cast<std::size_t>(frames) * N);
        std::iota(entries.begin(), entries.end(), 0);
        const auto scoreOf = [&](int q) { return at(scores, q % frames, q / frames); };
        std::stable_sort(entries.begin(), entries.end(), [&](int a, int b) { return scoreOf(a) > scoreOf(b); });
        std::vector<int> best(static_cast<std::size_t>(k), SortformerConfig::maxIndex);
        for (int i = 0; i < std::min<int>(k, frames * N); ++i) {
            const int q = entries[static_cast<std::size_t>(i)];
            best[static_cast<std::size_t>(i)] = scoreOf(q) == -inf ? SortformerConfig::maxIndex : q;
        }
        std::sort(best.begin(), best.end());
        ASSERT_EQ(SortformerStateUpdater::topKIndices(scores, frames, N, k), best) << "round " << round;
    }
}

TEST(SortformerStateUpdater, Sigmoid) {
    const std::vector<float> logits{0.0f, 2.0f, -2.0f};
    const auto p = SortformerStateUpdater::applySigmoid(logits);
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_NEAR(p[1], 0.880797f, 1e-6);
    EXPECT_NEAR(p[1] + p[2], 1.0f, 1e-6);
}
