/*
 * Checks the two speech front ends, the 80-band log filterbank and the 13-value cepstra, along
 * with the voice vectors and pitch estimates built on audio at 16 kHz. Accuracy is judged against
 * numbers computed elsewhere: referenceSignal rebuilds the input sample by sample and
 * referenceBlock reads the expected frames from a text file, so the signal formula and that file
 * must change together. The other tests use noise, tones and silence whose right answer follows
 * from arithmetic, mainly the framing of 400 samples per frame with a step of 160.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <string>

#include "audio/Voice/KaldiFbank.h"
#include "audio/Voice/VoiceFeatures.h"
#include "audio/tests/TestSignals.h"
#include "platform/foundation/testing/TestPaths.h"

namespace LorvanAudio {
namespace {

using testing::sine;
using testing::whiteNoise;

// The test signal of fixtures/make_feature_references.py.
std::vector<float> referenceSignal(std::size_t count) {
    std::vector<float> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double n = double(i);
        const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 3 * n / 16000);
        // The product is taken in 64 bits because it passes the 32-bit range from i = 2 on. The
        // remainder lies in 0 to 2^31 - 1, so hashed lies in -0.5 to just under 0.5, the same on
        // every platform.
        const double hashed = double((int64_t(i) * 1103515245 + 12345) % 2147483648) / 2147483648.0 - 0.5;
        x[i] = float(envelope *
                     (0.3 * std::sin(2 * M_PI * 440 * n / 16000) + 0.2 * std::sin(2 * M_PI * 1733 * n / 16000 + 0.5) +
                      0.1 * std::sin(2 * M_PI * 5100 * n / 16000) + 0.05 * hashed));
    }
    return x;
}

// Reads the block "<name> rows columns" of the numpy reference file.
std::vector<std::vector<double>> referenceBlock(const std::string& name) {
    std::ifstream in(AUDIO_TEST_REFERENCES + std::string("/feature_references.txt"));
    std::string word;
    while (in >> word) {
        std::size_t rows = 0, columns = 0;
        in >> rows >> columns;
        // Each block is read in full even when its name does not match, since that is what moves
        // the stream on to the next name.
        std::vector<std::vector<double>> block(rows, std::vector<double>(columns));
        for (auto& row : block)
            for (double& v : row) in >> v;
        if (word == name) return block;
    }
    // This failure does not stop the caller. The empty result does, through the frame count
    // assertion that precedes any indexing.
    ADD_FAILURE() << "no block " << name;
    return {};
}

TEST(KaldiFbank, FrameCounts) {
    // From 400 samples on, the count is 1 + (samples - 400) / 160 rounded down: 559 gives 1, 560
    // gives 2, and 16000 gives 1 + 97 = 98. A trailing part of a frame is dropped, not padded.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {399, 0}, {400, 1}, {559, 1}, {560, 2}, {16000, 98}};
    for (const auto& [samples, frames] : cases) {
        const auto x = whiteNoise(samples, 1, 0.1f);
        EXPECT_EQ(KaldiFbank::rawFrames(x).size(), frames) << samples;
        EXPECT_EQ(KaldiFbank::features(x).size(), frames) << samples;
        EXPECT_EQ(VoiceFeatures::mfccFrames(x).size(), frames) << samples;  // noise: every frame voiced
    }
}

TEST(KaldiFbank, MatchesAnIndependentComputation) {
    const auto expected = referenceBlock("fbank");
    // 2000 samples make 1 + 1600 / 160 = 11 frames.
    const auto frames = KaldiFbank::rawFrames(referenceSignal(2000));
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t t = 0; t < frames.size(); ++t) {
        ASSERT_EQ(frames[t].size(), 80u);
        for (int m = 0; m < 80; ++m) ASSERT_NEAR(frames[t][m], expected[t][m], 1e-3) << t << " band " << m;
    }
    // Mean normalisation subtracts each band's mean over the frames.
    const auto features = KaldiFbank::features(referenceSignal(2000));
    for (int m = 0; m < 80; ++m) {
        float mean = 0;
        for (const auto& f : frames) mean += f[m];
        mean /= float(frames.size());
        for (std::size_t t = 0; t < frames.size(); ++t) ASSERT_FLOAT_EQ(features[t][m], frames[t][m] - mean);
    }
}

TEST(KaldiFbank, ProbeValues) {
    EXPECT_NEAR(KaldiFbank::mel(20), 31.748642f, 1e-4f);
    EXPECT_NEAR(KaldiFbank::mel(8000), 2840.0378f, 1e-3f);
    const auto window = KaldiFbank::poveyWindow();
    ASSERT_EQ(window.size(), 400u);
    EXPECT_EQ(window[0], 0.0f);
    for (int i = 0; i < 400; ++i) ASSERT_NEAR(window[i], window[399 - i], 1e-6f);

    // Digital silence must give one finite value in every band, not minus infinity or NaN.
    const auto silent = KaldiFbank::rawFrames(std::vector<float>(400, 0.0f));
    for (float v : silent.at(0)) EXPECT_EQ(v, -87.33655f);
    // With a single frame the mean is the frame itself, so normalisation leaves exact zeros.
    const auto single = KaldiFbank::features(whiteNoise(400, 2, 0.3f));
    for (float v : single.at(0)) EXPECT_EQ(v, 0.0f);

    // One second of a 1 kHz tone puts the first frame's peak in band 27 (centre mel 1002.5).
    const auto first = KaldiFbankProbe::raw(sine(16000, 1000, 0.5))[0];
    // The index counts from 0. The 80 centres split the mel range 31.75 to 2840.04 into 81 steps
    // of 34.67, so band 27 sits at 31.75 + 28 * 34.67 = 1002.5, while band 26 is at 967.8 and the
    // tone is at about 1000.
    EXPECT_EQ(std::max_element(first.begin(), first.end()) - first.begin(), 27);

    const auto bank = KaldiFbank::melFilterBank();
    ASSERT_EQ(bank.size(), 80u);
    for (const auto& row : bank) {
        ASSERT_EQ(row.size(), 256u);
        EXPECT_LE(*std::max_element(row.begin(), row.end()), 1.0f);
        // A narrow low filter could fall between two bins and stay all zero, which would make its
        // band deaf. The peak may be below 1, as a centre need not lie on a bin.
        EXPECT_GT(*std::max_element(row.begin(), row.end()), 0.0f);
    }
}

TEST(VoiceFeatures, FilterBankEdges) {
    // 32 triangles need 34 edges: filter j rises from edges[j], peaks at edges[j + 1] and is back
    // to 0 at edges[j + 2]. Filter 0 thus spans bins 2 to 6 with its peak at 4, and neighbours
    // overlap by half.
    const int edges[] = {2,  4,  6,  8,  11, 13,  16,  19,  22,  25,  29,  33,  37,  42,  47,  52,  57,
                         64, 70, 77, 85, 93, 102, 111, 121, 132, 144, 157, 170, 185, 201, 218, 236, 256};
    const auto bank = VoiceFeatures::melFilterBank();
    ASSERT_EQ(bank.size(), 32u);
    for (int j = 0; j < 32; ++j) {
        EXPECT_EQ(bank[j][edges[j]], 0.0f) << j;
        EXPECT_EQ(bank[j][edges[j + 1]], 1.0f) << j;
        for (int l = 0; l < edges[j]; ++l) ASSERT_EQ(bank[j][l], 0.0f) << j;
        for (int l = edges[j + 2]; l < 256; ++l) ASSERT_EQ(bank[j][l], 0.0f) << j;
    }
    // The last filter falls toward bin 256, beyond the computed bins, without reaching 0.
    EXPECT_FLOAT_EQ(bank[31][255], 1.0f / 20);
}

TEST(VoiceFeatures, CepstraMatchAnIndependentComputation) {
    const auto expected = referenceBlock("mfcc");
    const auto frames = VoiceFeatures::mfccFrames(referenceSignal(2000));
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t t = 0; t < frames.size(); ++t) {
        ASSERT_EQ(frames[t].size(), 13u);
        for (int k = 0; k < 13; ++k) ASSERT_NEAR(frames[t][k], expected[t][k], 2e-3) << t << " c" << k + 1;
    }
}

// Noise whose every frame is voiced, giving exactly `frames` frames.
std::vector<float> voicedFrames(int frames, uint32_t seed) {
    // Three frames take 400 + 320 = 720 samples, the last frame starting at 320 and ending with
    // the signal.
    return whiteNoise(400 + 160 * (frames - 1), seed, 0.2f);
}

TEST(VoiceFeatures, QuietFramesAreSkippedAndShortSlicesGetNoVector) {
    EXPECT_TRUE(VoiceFeatures::mfccFrames(std::vector<float>(399, 0.5f)).empty());
    EXPECT_TRUE(VoiceFeatures::mfccFrames(std::vector<float>(4000, 0.0f)).empty());
    // Sound only in samples 160 ..< 320: the first two frames hear it, the other four are silent.
    std::vector<float> slice(1200, 0.0f);
    const auto burst = whiteNoise(160, 3, 0.3f);
    std::copy(burst.begin(), burst.end(), slice.begin() + 160);
    EXPECT_EQ(VoiceFeatures::mfccFrames(slice).size(), 2u);
    // Two voiced frames are too few for a vector, and the three below are enough.
    EXPECT_FALSE(VoiceFeatures::embedding(slice));

    const auto one = VoiceFeatures::embedding(voicedFrames(3, 4));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->values.size(), 26u);
    EXPECT_NEAR(one->similarity(*one), 1.0f, 1e-5f);
    EXPECT_NEAR(one->distance(*one), 0.0f, 1e-5f);
    // 256 values of 1/16 have length 1, so the results below come from the differing vector sizes,
    // 26 against 256, and not from scale.
    const VoiceFeatures::Embedding neural{std::vector<float>(256, 1.0f / 16)};
    EXPECT_EQ(one->distance(neural), 1.0f);
    EXPECT_EQ(one->similarity(neural), 0.0f);
    EXPECT_EQ(VoiceFeatures::Embedding{}.distance(VoiceFeatures::Embedding{}), 1.0f);
    const VoiceFeatures::Embedding withNaN{{NAN}};
    // Equality follows floating-point rules, so a vector holding NaN differs even from itself.
    EXPECT_FALSE(withNaN == withNaN);
}

TEST(VoiceFeatures, PooledNormalisationNeedsSixFrames) {
    struct Case {
        std::vector<int> frames;
        std::vector<bool> described;
    };
    // Two limits act together: a slice needs three voiced frames of its own and the pool needs
    // six. {5} passes the first and fails the second, while in {4, 2} the pool of 6 lets the slice
    // of 4 through and the slice of 2 still gets nothing.
    const Case cases[] = {
        {{3, 3, 3}, {true, true, true}}, {{2, 2}, {false, false}}, {{5}, {false}}, {{6}, {true}},
        {{4, 2}, {true, false}},  // the short slice still counts toward the pool
        {{0, 6}, {false, true}},  // an empty slice gets none, the others are described
    };
    for (const auto& c : cases) {
        std::vector<std::vector<float>> slices;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            slices.push_back(c.frames[i] ? voicedFrames(c.frames[i], uint32_t(10 + i)) : std::vector<float>{});
        const auto result = VoiceFeatures::embeddings({slices.begin(), slices.end()});
        ASSERT_EQ(result.size(), c.frames.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_EQ(result[i].has_value(), c.described[i]) << "case " << c.frames.size() << " slice " << i;
            if (!result[i]) continue;
            float norm = 0;
            for (float v : result[i]->values) norm += v * v;
            EXPECT_NEAR(norm, 1.0f, 1e-5f);
        }
    }
    // Identical frames everywhere: every deviation takes the floor, the division stays finite and the
    // all-zero summary gives no vector rather than NaN.
    const auto tone = sine(400 + 160 * 5, 1000, 0.5);
    const auto same = VoiceFeatures::embeddings({tone, tone});
    EXPECT_FALSE(same[0]);
    EXPECT_FALSE(same[1]);
}

// The pitch read from 40 ms: a voiced sound's period (harmonics falling off as a voice's do, with and
// without the fundamental, which a telephone line takes away) within 3 %, over the range of voices; none
// for noise, silence or a window that does not fit.
TEST(VoiceFeatures, PitchIsThePeriodOfAVoicedSoundAndNoneForNoise) {
    auto voiced = [](double f0, int firstHarmonic) {
        std::vector<float> x(16000 / 2);
        for (std::size_t i = 0; i < x.size(); ++i)
            for (int h = firstHarmonic; h * f0 < 3800; ++h)
                x[i] += float(0.3 / h * std::sin(2 * M_PI * h * f0 * double(i) / 16000 + 0.7 * h));
        return x;
    };
    // Starting from harmonic 2 at 131 Hz, the lowest partial is 262 Hz, yet 262, 393 and the rest
    // still repeat 131 times a second, and that is the pitch expected.
    for (double f0 : {65.0, 98.0, 131.0, 196.0, 262.0, 370.0})
        for (int first : {1, 2}) {
            const auto x = voiced(f0, first);
            const auto pitch = VoiceFeatures::pitchAt(x, x.size() / 2);
            ASSERT_TRUE(pitch.has_value()) << f0 << " Hz, from harmonic " << first;
            // The pitch is returned as the natural logarithm of the frequency in Hz. At 65 Hz the
            // tolerance is 1.95 Hz, so an octave error fails.
            EXPECT_NEAR(std::exp(*pitch), f0, 0.03 * f0) << "from harmonic " << first;
        }
    const auto noise = whiteNoise(8000, 7, 0.3f);
    EXPECT_FALSE(VoiceFeatures::pitchAt(noise, 4000).has_value());
    const std::vector<float> silence(8000, 0.0f);
    EXPECT_FALSE(VoiceFeatures::pitchAt(silence, 4000).has_value());
    const auto x = voiced(131, 1);
    // The 40 ms window is 640 samples long and does not fit 100 samples from either end, though
    // the same kind of sound gives a pitch at its middle.
    EXPECT_FALSE(VoiceFeatures::pitchAt(x, 100).has_value());
    EXPECT_FALSE(VoiceFeatures::pitchAt(x, x.size() - 100).has_value());
}

}  // namespace
}  // namespace LorvanAudio
