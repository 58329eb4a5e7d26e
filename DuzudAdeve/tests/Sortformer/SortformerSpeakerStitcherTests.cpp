/*
 * Checks how the speaker slots of a window are matched to global slots, and the settings of the
 * offline configuration. Both activity arrays are flat, one row of slots per frame. The alignment
 * scores each ordering of the slots by the summed products of global and window activity and keeps
 * the best; the result is indexed by window slot and holds the global slot. The orderings come
 * from permute, whose visiting order settles ties, so it is pinned as well.
 */
#include <gtest/gtest.h>

#include <random>

#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerInternals.h"

using namespace DuzudAdeve;

TEST(SortformerSpeakerStitcher, SwappedSlotsAndTheIdentityCases) {
    // Global slot 0 speaks in frames 0-1, slot 1 in frames 2-3; the window has them the other way round.
    const std::vector<float> global{0.9f, 0, 0, 0, 0.8f, 0, 0, 0, 0, 0.9f, 0, 0, 0, 0.7f, 0, 0};
    const std::vector<float> window{0, 0.9f, 0, 0, 0, 0.8f, 0, 0, 0.9f, 0, 0, 0, 0.7f, 0, 0, 0};
    // Global slot 0 with window slot 1 scores 0.9 * 0.9 + 0.8 * 0.8 = 1.45, global slot 1 with
    // window slot 0 scores 0.81 + 0.49 = 1.30, and the identity scores 0. Slots 2 and 3 are silent
    // and keep their places because that ordering is visited first.
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, window, 4, 4), (std::vector<int>{1, 0, 2, 3}));

    const std::vector<int> identity{0, 1, 2, 3};
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(std::vector<float>(16, 0.0f), window, 4, 4), identity);
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, window, 0, 4), identity);
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, window, -3, 4), identity);
    // 15 values cannot hold 4 frames of 4 slots. A short array on either side gives the identity.
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(std::vector<float>(global.begin(), global.end() - 1), window, 4, 4),
              identity);
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, std::vector<float>(window.begin(), window.end() - 4), 4, 4),
              identity);
    EXPECT_TRUE(SortformerSpeakerStitcher::alignment(global, window, 4, 0).empty());
}

TEST(SortformerSpeakerStitcher, VisitingOrderAndTies) {
    std::vector<int> order{0, 1, 2};
    std::vector<std::vector<int>> visited;
    SortformerSpeakerStitcher::permute(order, 0, [&](const std::vector<int>& o) { visited.push_back(o); });
    // The order comes from swapping in place, not from sorting: exchanging the ends of {0, 1, 2}
    // gives {2, 1, 0} before {2, 0, 1}. Another order would change which ordering wins a tie.
    EXPECT_EQ(visited,
              (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {2, 0, 1}}));
    order = {0, 1, 2, 3};
    int count = 0;
    SortformerSpeakerStitcher::permute(order, 0, [&](const std::vector<int>&) { ++count; });
    EXPECT_EQ(count, 24);

    // Global slot 0 alone speaks, equally like window slots 1 and 2: orderings [1,0,2] (visited third)
    // and [2,1,0] (fifth) tie on 1.0; the first visited wins, so window slot 1 continues global slot 0.
    const std::vector<float> global{1, 0, 0};
    const std::vector<float> window{0, 1, 1};
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, window, 1, 3), (std::vector<int>{1, 0, 2}));
    // A global value of exactly zero adds nothing, a tiny positive one does.
    EXPECT_EQ(SortformerSpeakerStitcher::alignment({0, 0, 0}, {0, 9, 0}, 1, 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(SortformerSpeakerStitcher::alignment({1e-30f, 0, 0}, {0, 9, 0}, 1, 3), (std::vector<int>{1, 0, 2}));
}

TEST(SortformerSpeakerStitcher, SimilarityRoundsEachProductToSinglePrecision) {
    // Against a double-precision reference that rounds each product to float before adding, on seeded
    // random windows: the chosen alignment is the one that reference picks.
    std::mt19937 random(30123);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int trial = 0; trial < 200; ++trial) {
        const int frames = 1 + static_cast<int>(random() % 100);
        std::vector<float> global(static_cast<std::size_t>(frames) * 4), window(global.size());
        for (auto& v : global) v = random() % 3 == 0 ? 0.0f : unit(random);
        for (auto& v : window) v = unit(random);
        float sim[4][4] = {};
        for (int f = 0; f < frames; ++f)
            for (int g = 0; g < 4; ++g) {
                const volatile float a = global[static_cast<std::size_t>(f * 4 + g)];
                if (a == 0.0f) continue;
                for (int w = 0; w < 4; ++w) {
                    // Storing through a volatile float forces the product to be rounded before it
                    // is added; a fused multiply-add would round only once and could tip a close
                    // score.
                    const volatile float product = a * window[static_cast<std::size_t>(f * 4 + w)];
                    sim[g][w] = sim[g][w] + product;
                }
            }
        std::vector<int> order{0, 1, 2, 3}, best = order;
        float bestScore = -3.4028235e38f;
        SortformerSpeakerStitcher::permute(order, 0, [&](const std::vector<int>& o) {
            const volatile float score = ((sim[0][o[0]] + sim[1][o[1]]) + sim[2][o[2]]) + sim[3][o[3]];
            // The strict comparison keeps the first of equal scores, as the alignment does. The
            // ordering is copied because permute goes on rearranging its vector.
            if (score > bestScore) bestScore = score, best = o;
        });
        std::vector<int> expected(4);
        // The best ordering maps global to window slots and the alignment maps the other way, so
        // it is inverted: {1, 2, 0, 3} becomes {2, 0, 1, 3}.
        for (int g = 0; g < 4; ++g) expected[static_cast<std::size_t>(best[static_cast<std::size_t>(g)])] = g;
        EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, window, frames, 4), expected) << "trial " << trial;
    }
}

#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerConfig.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"

TEST(OfflineSortformerConfig, PresetGeometryBundlesAndValidation) {
    const auto& preset = OfflineSortformerConfig::offlineV2_1();
    EXPECT_EQ(preset.precision, OfflineSortformerConfig::ModelPrecision::fp16);
    EXPECT_EQ(preset.overlapOutputFrames, 100);
    EXPECT_FLOAT_EQ(preset.frameDurationSeconds(), 0.08f);
    EXPECT_EQ(OfflineSortformerConfig::windowMelFrames(), 3072);
    EXPECT_EQ(preset.bundle(), "v3/fp16/SortformerOffline_v2.1.mlmodelc");
    const OfflineSortformerConfig palettized(OfflineSortformerConfig::ModelPrecision::palettized, 0);
    EXPECT_EQ(palettized.bundle(), "v3/palettized/SortformerOffline_v2.1.mlmodelc");
    EXPECT_NO_THROW(palettized.validate());
    EXPECT_NO_THROW(OfflineSortformerConfig(OfflineSortformerConfig::ModelPrecision::fp16, -5).validate());
    // The overlap is the preset's, which leaves the precision, a value outside the enumeration, as
    // the only thing to refuse. Construction stands outside the try block: validate has to throw,
    // not the constructor.
    const OfflineSortformerConfig bad(static_cast<OfflineSortformerConfig::ModelPrecision>(7), 100);
    try {
        bad.validate();
        ADD_FAILURE();
    } catch (const SortformerError& error) {
        EXPECT_EQ(error.kind(), SortformerError::Kind::configurationError);
        EXPECT_NE(std::string(error.what()).find("precision"), std::string::npos);
    }
}
