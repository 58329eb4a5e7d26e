// The whole-recording feature loader in the streaming model's geometry: chunk spans, contexts and the
// audio too short for one chunk with its right context.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerInternals.h"

using namespace DuzudAdeve;

namespace {

std::vector<float> chirp(std::size_t samples) {
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        audio[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (200 + 300 * t) * t));
    }
    return audio;
}

}  // namespace

// fastV2_1 (core 48, left 8, right 56 mel frames) on 10 s: 1001 frames, 19 chunks, then none. Every chunk
// holds exactly the frames of one feature pass over the whole recording.
TEST(SortformerFeatureLoader, TenSecondsInTheFastGeometry) {
    const auto audio = chirp(160000);
    SortformerFeatureLoader loader(SortformerConfig::fastV2_1(), audio);
    EXPECT_EQ(loader.featLength(), 1001);
    EXPECT_EQ(loader.numChunks(), 19);
    AudioMelSpectrogram mel;
    const auto whole = mel.computeFlatTransposed(audio);
    std::vector<std::pair<int, int>> spans;
    for (int i = 0; i < 19; ++i) {
        const auto chunk = loader.next();
        ASSERT_TRUE(chunk) << i;
        const int first = i * 48 - chunk->leftOffset;
        spans.emplace_back(first, first + chunk->chunkLength - 1);
        EXPECT_EQ(chunk->leftOffset, i == 0 ? 0 : 8);
        EXPECT_EQ(chunk->rightOffset, 56);
        ASSERT_EQ(chunk->chunkFeatures.size(), static_cast<std::size_t>(chunk->chunkLength) * 128);
        EXPECT_TRUE(std::equal(chunk->chunkFeatures.begin(), chunk->chunkFeatures.end(),
                               whole.mel.begin() + static_cast<std::ptrdiff_t>(first) * 128))
            << i;
    }
    EXPECT_EQ(spans[0], (std::pair{0, 103}));
    EXPECT_EQ(spans[1], (std::pair{40, 151}));
    EXPECT_EQ(spans[18], (std::pair{856, 967}));
    EXPECT_FALSE(loader.next());
    EXPECT_FALSE(loader.next());
}

// One chunk needs its core and its whole right context: 104 frames with fastV2_1, which centre padding
// ((samples + 512 - 400) / 160 + 1) gives from 16,368 samples on.
TEST(SortformerFeatureLoader, TooShortForAChunk) {
    struct Case {
        std::size_t samples;
        int chunks;
    };
    for (const Case c : {Case{0, 0}, Case{16000, 0}, Case{16367, 0}, Case{16368, 1}}) {
        SCOPED_TRACE(c.samples);
        SortformerFeatureLoader loader(SortformerConfig::fastV2_1(), chirp(c.samples));
        EXPECT_EQ(loader.numChunks(), c.chunks);
        for (int i = 0; i < c.chunks; ++i) EXPECT_TRUE(loader.next());
        EXPECT_FALSE(loader.next());
    }
}
