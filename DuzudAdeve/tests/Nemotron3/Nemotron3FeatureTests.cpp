// The Nemotron 3 feature windows: when the streaming front end hands out its first window, the
// frames before and after the end of a stream, the same windows whatever the blocks, frames equal to
// one centred computation over the whole audio, and the whole-recording loader's cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Internals.h"

using namespace DuzudAdeve;

namespace {

constexpr int bands = Nemotron3Config::melFeatures;

// A slowly modulated sine with noise, so that neighbouring frames differ. The generator is seeded
// anew in each call, so the same length gives the same samples again.
std::vector<float> audio(int samples) {
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> out(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.07f * static_cast<float>(i)) *
                                               std::sin(0.0009f * static_cast<float>(i)) + noise(random);
    return out;
}

// Feeds the samples in blocks and takes out every ready window after each block, then flushes what
// is left at the end of the stream. The block must be positive, or the loop would not advance; the
// last block may be shorter.
std::vector<Nemotron3Window> stream(const Nemotron3Config& config, const std::vector<float>& samples, int block) {
    Nemotron3StreamingFrontend frontend(config);
    std::vector<Nemotron3Window> windows;
    for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(block)) {
        const auto end = std::min(samples.size(), at + static_cast<std::size_t>(block));
        frontend.append(std::span(samples).subspan(at, end - at));
        while (auto window = frontend.nextChunk(false)) windows.push_back(std::move(*window));
    }
    while (auto window = frontend.nextChunk(true)) windows.push_back(std::move(*window));
    return windows;
}

TEST(Nemotron3StreamingFrontend, FirstWindowWaitsForItsRightContext) {
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast());
    // The first window needs 104 mel frames, 72 of core and 32 of right context. The last of them,
    // frame 103, is centred at sample 103 * 160 = 16480 and reaches 256 samples further, to 16736.
    // One sample less must therefore give no window.
    const auto samples = audio(16736);
    frontend.append(std::span(samples).first(16735));
    EXPECT_FALSE(frontend.nextChunk(false));
    EXPECT_EQ(frontend.melFramesComputed(), 0);  // computed when a window can be cut
    frontend.append(std::span(samples).last(1));
    const auto first = frontend.nextChunk(false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->length, 104);
    EXPECT_EQ(first->leftOffset, 0);
    EXPECT_EQ(first->rightOffset, 32);
    EXPECT_EQ(first->features.size(), 104u * bands);
    // The core is 9 encoder frames of 8 mel frames each; the next window starts where it ends, not
    // after the right context.
    EXPECT_EQ(frontend.nextCoreMel(), 72);
    EXPECT_FALSE(frontend.nextChunk(false));
    // What later frames no longer need is dropped: one span of audio, the context of mel frames.
    EXPECT_LE(frontend.bufferedSamples(), 513u);
    // The 32 frames of right context stay cached because they are the first core frames of the
    // next window.
    EXPECT_EQ(frontend.cachedMelFrames(), 104u - 72u);
}

TEST(Nemotron3StreamingFrontend, ShortStreamsAndTheFinalFlush) {
    // 255 is the last length below the half span of 256 samples, where no frame can be computed
    // before the end of the stream is known.
    for (const int samples : {1, 100, 255, 5000}) {
        Nemotron3StreamingFrontend frontend(Nemotron3Config::fast());
        const auto some = audio(samples);
        frontend.append(some);
        const auto early = frontend.nextChunk(false);
        EXPECT_FALSE(early);
        if (samples < 256) {
            EXPECT_EQ(frontend.melFramesComputed(), 0) << samples;
        }
        const auto last = frontend.nextChunk(true);
        ASSERT_TRUE(last) << samples;
        // The frame count at the end of a stream: 1 sample gives 113 / 160 + 1 = 1 frame, 255 give
        // 367 / 160 + 1 = 3, and 5000 give 5112 / 160 + 1 = 32.
        const int frames = (samples + 112) / 160 + 1;
        EXPECT_EQ(frontend.melFramesComputed(), frames);
        EXPECT_EQ(last->length, frames);  // shorter than the core, no right context
        EXPECT_EQ(last->rightOffset, 0);
        // The buffer keeps its full 104 rows however short the stream is; rows past length are
        // zero, so readers have to go by length.
        ASSERT_EQ(last->features.size(), 104u * bands);
        for (std::size_t i = static_cast<std::size_t>(frames) * bands; i < last->features.size(); ++i)
            ASSERT_EQ(last->features[i], 0.0f);
        EXPECT_FALSE(frontend.nextChunk(true));
    }
}

TEST(Nemotron3StreamingFrontend, WindowsEqualOneCentredComputationWhateverTheBlocks) {
    const auto& config = Nemotron3Config::fast();
    // The 77 extra samples end the audio between two steps of 160 samples.
    const auto samples = audio(16000 * 3 + 77);
    const auto whole = stream(config, samples, static_cast<int>(samples.size()));
    auto mel = nemotron3MelSpectrogram(0.97f);
    const auto reference = mel.computeFlatTransposed(samples, 0);
    Nemotron3FeatureLoader loader(config, reference.mel, reference.melLength, reference.numFrames);
    std::vector<Nemotron3Window> loaded;
    while (auto window = loader.next()) loaded.push_back(std::move(*window));
    ASSERT_EQ(whole.size(), loaded.size());
    for (std::size_t w = 0; w < whole.size(); ++w) {
        EXPECT_EQ(whole[w].length, loaded[w].length);
        EXPECT_EQ(whole[w].leftOffset, loaded[w].leftOffset);
        EXPECT_EQ(whole[w].rightOffset, loaded[w].rightOffset);
        // The streamed and the one-pass features come from separate computations, so they are
        // compared with a tolerance. Different block sizes below must agree bit for bit.
        for (std::size_t i = 0; i < whole[w].features.size(); ++i)
            ASSERT_NEAR(whole[w].features[i], loaded[w].features[i], 1e-4) << "window " << w << " value " << i;
    }
    // Two steps at a time, single samples, and a size that is no multiple of the step.
    for (const int block : {320, 1, 4099}) {
        const auto pieces = stream(config, samples, block);
        ASSERT_EQ(pieces.size(), whole.size()) << block;
        for (std::size_t w = 0; w < whole.size(); ++w) {
            EXPECT_EQ(pieces[w].length, whole[w].length);
            EXPECT_EQ(pieces[w].features, whole[w].features) << "block " << block << " window " << w;
        }
    }
}

TEST(Nemotron3FeatureLoader, CutsCoreAndRightContext) {
    const auto& config = Nemotron3Config::fast();
    std::vector<float> frames(250 * bands);
    // Integer division gives every band of a row its frame number, so the first feature of a
    // window tells where it was cut.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i / bands);  // the frame number
    Nemotron3FeatureLoader loader(config, frames, 250, 250);
    // Cores advance by 72. The third window ends at 144 + 104 = 248, still inside the 250 frames.
    // The fourth has 250 - 216 = 34 frames left, less than a core, and so no right context.
    const int starts[] = {0, 72, 144, 216}, lengths[] = {104, 104, 104, 34}, rights[] = {32, 32, 32, 0};
    for (int w = 0; w < 4; ++w) {
        const auto window = loader.next();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->features[0], static_cast<float>(starts[w]));
        EXPECT_EQ(window->length, lengths[w]);
        EXPECT_EQ(window->leftOffset, 0);
        EXPECT_EQ(window->rightOffset, rights[w]);
    }
    EXPECT_FALSE(loader.next());

    // With left context (veryLow has none, so one made here): offsets never reach before frame 0.
    Nemotron3Config left(9, 2, 4, 40, 264, 40, "left.mlmodelc", false);
    Nemotron3FeatureLoader withLeft(left, frames, 250, 250);
    EXPECT_EQ(withLeft.next()->leftOffset, 0);
    const auto second = withLeft.next();
    // Two encoder frames of left context are 16 mel frames: the second core starts at 72 and its
    // window at 56.
    EXPECT_EQ(second->leftOffset, 16);
    EXPECT_EQ(second->features[0], 72.0f - 16.0f);
}

}  // namespace
