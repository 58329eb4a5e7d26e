/*
 * Runs synthesised and stored signals through the log-mel front end and compares frame counts,
 * layouts and values with stored reference arrays or with a second run of the same code. Stored
 * arrays are raw float32, loaded by one helper and compared by another with a single worst-case
 * tolerance, while results that come from the same arithmetic are compared exactly. The frame
 * counts follow from the 160-sample hop: centred framing gives 1 + n/160, and the two uncentred
 * forms lose the transform length or the window length first. Later cases cover padding, forced
 * frame counts, chunk seams and degenerate inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;
using Mode = AudioMelSpectrogram::PaddingMode;

namespace {

// Reads raw float32 values in the machine's own byte order, with no header. The function returns a
// value, so it can't use ASSERT; a file that doesn't open is recorded as a failure and yields an
// empty vector, which the size check in expectClose then catches.
std::vector<float> fixture(const std::string& name) {
    std::ifstream in(std::string(MEL_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

// Log values of the independent double-precision reference; the float32 pipeline stays within a
// few thousandths (the floor keeps the logarithm away from its steep end).
void expectClose(const std::vector<float>& got, const std::vector<float>& want, std::size_t count) {
    // A failed ASSERT leaves this helper but not the calling test. It does keep the loop below
    // from reading past the end of either vector.
    ASSERT_GE(got.size(), count);
    ASSERT_EQ(want.size(), count);
    double worst = 0;
    for (std::size_t i = 0; i < count; ++i) worst = std::max(worst, std::fabs(double(got[i]) - double(want[i])));
    EXPECT_LT(worst, 2e-3);
}

// 128 bands, a 512-point transform, a hop of 160 and a window of 400 samples. padTo rounds the
// frame count up to a multiple of itself, and the default of 1 adds nothing.
AudioMelSpectrogram recogniserConfig(int padTo = 1) {
    return AudioMelSpectrogram(16000, 128, 512, 160, 400, 0.97f, padTo);
}

}  // namespace

TEST(AudioMelSpectrogram, MatchesTheNumpyReference) {
    const auto x = fixture("mel_input_16k.f32");
    auto mel = recogniserConfig();

    const auto centre = mel.computeFlatTransposed(x);
    EXPECT_EQ(centre.melLength, 51);
    EXPECT_EQ(centre.numFrames, 51);
    expectClose(centre.mel, fixture("mel_center_16k.f32"), 51 * 128);

    // Pre-padded framing takes the 512-sample transform off the length first: for 8000 samples,
    // (8000 - 512) / 160 is 46 whole hops, so 47 frames.
    const auto pre = mel.computeFlatTransposed(x, 0, Mode::prePadded);
    EXPECT_EQ(pre.melLength, 47);
    expectClose(pre.mel, fixture("mel_prepadded_16k.f32"), 47 * 128);

    // Here the 400-sample window is what comes off: (8000 - 400) / 160 is 47 whole hops, so 48
    // frames. The result is nested as batch, band, frame, with one batch.
    const auto plain = mel.compute(x);
    ASSERT_EQ(plain.melLength, 48);
    ASSERT_EQ(plain.mel.size(), 1u);
    ASSERT_EQ(plain.mel[0].size(), 128u);
    std::vector<float> bandMajor;
    // Joining the band rows end to end gives 48 values of band 0, then 48 of band 1 and so on, the
    // order in which this reference is compared. The other two references are frame-major.
    for (const auto& row : plain.mel[0]) bandMajor.insert(bandMajor.end(), row.begin(), row.end());
    expectClose(bandMajor, fixture("mel_compute_16k.f32"), 48 * 128);

    // The mel-major form holds the same values transposed.
    const auto flat = mel.computeFlat(x);
    ASSERT_EQ(flat.numFrames, 51);
    // Strides of 7 and 13 sample the grid without visiting every cell. Value (frame i, band m) is
    // at m * 51 + i in one layout and i * 128 + m in the other; equality is exact because only the
    // order may differ.
    for (int i = 0; i < 51; i += 7)
        for (int m = 0; m < 128; m += 13) EXPECT_EQ(flat.mel[m * 51 + i], centre.mel[i * 128 + m]);

    // Differs from the recogniser's settings in more than rate: no pre-emphasis, a clamped floor
    // of 1e-10 and a periodic window.
    AudioMelSpectrogram periodicClamped(8000, 40, 256, 80, 200, 0.0f, 1, 1e-10f,
                                        AudioMelSpectrogram::LogFloorMode::clamped, true);
    const auto small = periodicClamped.computeFlatTransposed(fixture("mel_input_8k.f32"));
    EXPECT_EQ(small.melLength, 51);
    expectClose(small.mel, fixture("mel_center_8k.f32"), 51 * 40);
}

TEST(AudioMelSpectrogram, FrameCountsAndPadding) {
    const std::vector<float> second(16000, 0.1f);
    auto mel = recogniserConfig();
    // One second makes the three framings easy to tell apart: 16000 / 160 + 1 = 101 centred, 15488
    // / 160 + 1 = 97 pre-padded and 15600 / 160 + 1 = 98 for compute, with whole-number division.
    EXPECT_EQ(mel.computeFlatTransposed(second).melLength, 101);
    EXPECT_EQ(mel.computeFlatTransposed(second, 0, Mode::prePadded).melLength, 97);
    EXPECT_EQ(mel.compute(second).melLength, 98);
    EXPECT_EQ(mel.computeFlat(second).melLength, 101);

    auto padded = recogniserConfig(16);
    for (const auto& r : {padded.computeFlat(second), padded.computeFlatTransposed(second)}) {
        // melLength stays at the real 101 frames while numFrames, the stride of the buffer, grows
        // to 112 = 7 * 16. A reader that strides by melLength would misread the band-major form.
        EXPECT_EQ(r.melLength, 101);
        EXPECT_EQ(r.numFrames, 112);
        ASSERT_EQ(r.mel.size(), 112u * 128);
    }
    const auto t = padded.computeFlatTransposed(second);
    // Padding frames hold plain 0, not the logarithm of the floor, so they can't be mistaken for
    // silence.
    EXPECT_TRUE(std::all_of(t.mel.begin() + 101 * 128, t.mel.end(), [](float v) { return v == 0.0f; }));
    const auto f = padded.computeFlat(second);
    EXPECT_EQ(f.mel[111], 0.0f);  // band 0, frame 111
    EXPECT_NE(f.mel[100], 0.0f);  // band 0, frame 100

    // Zero and negative multiples mean no padding, so they must not reach a division or a rounding
    // step.
    for (int padTo : {0, 1, -3})
        EXPECT_EQ(recogniserConfig(padTo).computeFlatTransposed(second).numFrames, 101) << padTo;

    // Empty input still gives one zero frame of 128 values in the flat forms, with melLength 0
    // marking it as not real. The nested form below returns no batch instead.
    for (const auto& empty : {mel.computeFlat({}), mel.computeFlatTransposed({})}) {
        EXPECT_EQ(empty.melLength, 0);
        EXPECT_EQ(empty.numFrames, 1);
        EXPECT_EQ(empty.mel, std::vector<float>(128, 0.0f));
    }
    EXPECT_EQ(mel.compute({}).melLength, 0);
    EXPECT_TRUE(mel.compute({}).mel.empty());

    // 400 samples are fewer than the 512-point transform but fill the window, and still count as
    // one frame; 100 samples give none.
    EXPECT_EQ(mel.computeFlatTransposed(std::vector<float>(400, 0.1f), 0, Mode::prePadded).melLength, 1);
    EXPECT_EQ(mel.computeFlatTransposed(std::vector<float>(100, 0.1f), 0, Mode::prePadded).melLength, 0);
}

TEST(AudioMelSpectrogram, ExpectedFrameCountAddsFloorFramesOrCutsShort) {
    const std::vector<float> x(1600, 0.2f);
    auto mel = recogniserConfig();
    const auto normal = mel.computeFlatTransposed(x);
    // 1600 samples give 11 frames, so this asks for 16. The check reads frame 15, the last one,
    // where the signal has run out and only the floor remains.
    const auto longer = mel.computeFlatTransposed(x, 0, Mode::center, normal.melLength + 5);
    ASSERT_EQ(longer.melLength, normal.melLength + 5);
    const float floorLog = std::log(5.960464477539063e-08f);
    for (int m = 0; m < 128; ++m) EXPECT_FLOAT_EQ(longer.mel[(normal.melLength + 4) * 128 + m], floorLog);
    const auto shorter = mel.computeFlatTransposed(x, 0, Mode::center, 3);
    ASSERT_EQ(shorter.mel.size(), 3u * 128);
    // Cutting short must only drop frames from the end: the three kept ones equal the first three
    // of the full run bit for bit.
    EXPECT_TRUE(std::equal(shorter.mel.begin(), shorter.mel.end(), normal.mel.begin()));
}

TEST(AudioMelSpectrogram, PreEmphasisCarriesAcrossChunkSeams) {
    const auto x = fixture("mel_input_16k.f32");
    // A window as long as the transform, so each frame starts exactly at its first sample.
    AudioMelSpectrogram mel(16000, 128, 512, 160, 512);
    const auto whole = mel.computeFlatTransposed(x, 0, Mode::prePadded);
    // 4000 is a whole number of hops: frame 25 of the whole starts at the second chunk's sample 0.
    const std::span<const float> second(x.data() + 4000, 4000);
    // Pre-emphasis subtracts a share of the previous sample, so the chunk's first sample needs
    // x[3999]. With it, the 22 frames of the tail, (4000 - 512) / 160 + 1, equal frames 25 to 46
    // of the whole exactly.
    const auto tail = mel.computeFlatTransposed(second, x[3999], Mode::prePadded);
    for (int i = 0; i < tail.melLength; ++i)
        for (int m = 0; m < 128; ++m) ASSERT_EQ(tail.mel[i * 128 + m], whole.mel[(25 + i) * 128 + m]) << i << "," << m;
    // A frame's first sample carries no window weight; centred, the seam sample sits mid-window, and
    // without the carried sample the first frame differs.
    const auto carried = mel.computeFlatTransposed(second, x[3999]);
    const auto cold = mel.computeFlatTransposed(second, 0);
    EXPECT_NE(cold.mel[0], carried.mel[0]);
}

TEST(AudioMelSpectrogram, WindowsFloorsAndRefusedTransformLengths) {
    const auto symmetric = AudioMelSpectrogram::createHannWindow(400, false);
    EXPECT_EQ(symmetric.front(), 0.0f);
    // The symmetric form divides by 399, so its last point returns to zero apart from rounding.
    // The periodic form divides by 400 and stops one step before zero.
    EXPECT_NEAR(symmetric.back(), 0.0f, 1e-6f);
    const auto periodic = AudioMelSpectrogram::createHannWindow(400, true);
    EXPECT_EQ(periodic.front(), 0.0f);
    EXPECT_GT(periodic.back(), 0.0f);
    EXPECT_TRUE(AudioMelSpectrogram::createHannWindow(0, true).empty());

    const auto bank = recogniserConfig().getFilterbank();
    ASSERT_EQ(bank.size(), 128u);
    // A real 512-point transform has 512 / 2 + 1 = 257 distinct bins, and each band's row carries
    // a weight for each of them.
    ASSERT_EQ(bank[0].size(), 257u);

    // Silence in clamped mode: every energy equals 0 ≤ floor, so every value is ln(floor).
    AudioMelSpectrogram clamped(16000, 8, 512, 160, 400, 0.0f, 1, 1e-10f, AudioMelSpectrogram::LogFloorMode::clamped);
    const auto silent = clamped.computeFlatTransposed(std::vector<float>(1600, 0.0f));
    for (float v : silent.mel) EXPECT_FLOAT_EQ(v, std::log(1e-10f));

    // An odd transform length has no FFT: all spectra are zero.
    AudioMelSpectrogram refused(16000, 8, 511, 160, 400);
    const auto r = refused.computeFlatTransposed(std::vector<float>(1600, 0.3f));
    // Without a frame the loop below would pass without checking anything.
    ASSERT_GT(r.melLength, 0);
    for (float v : r.mel) EXPECT_FLOAT_EQ(v, std::log(5.960464477539063e-08f));
}
