// The LuxTTS numbers: the solver's formulas, the seeded noise and the prompt's log-mel frames, against
// values computed in Python (fixtures/make_luxtts_models.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsConstants.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsSolver.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsMelExtractor.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsNoise.h"
#include "DuzudAdeve/tests/LuxTTS/LuxTtsTestSupport.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;
using DuzudAdeve::luxtts_testing::caught;
namespace fs = std::filesystem;

namespace {

// Checks the arithmetic around the models without running one: the solver against hand-worked
// values, the noise and the mel frames against reference files under the folder that
// LUXTTS_TEST_MODELS names at build time. The solver test also feeds its own schedule through four
// chained updates, so a wrong time or a wrong weight shows in the end point. The reference files
// must be generated before the tests run. The last test makes its own signals and needs none of
// them.
const fs::path generated = LUXTTS_TEST_MODELS;

// Reads raw 32-bit floats in the host's byte order. Trailing bytes short of a whole float are
// dropped, and a file that cannot be opened gives an empty vector, so callers check the size
// before they index.
std::vector<float> floats(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

}  // namespace

TEST(LuxTtsSolver, ComputesTheScheduleDurationAlignmentAndUpdate) {
    const auto times = LuxTtsSolver::timeSteps(LuxTtsConstants::numSteps, LuxTtsConstants::tShift);
    ASSERT_EQ(times.size(), 5u);
    // These equal 0.5u / (1 - 0.5u) at u = k/4: for u = 1/4 that is 0.125 / 0.875 = 1/7. Five
    // times bound four steps.
    const double expected[] = {0, 1.0 / 7, 1.0 / 3, 0.6, 1};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(times[i], expected[i], 1e-15) << i;

    // The worked example: a 3 s prompt of 281 frames, 40 prompt and 30 text tokens.
    EXPECT_EQ(LuxTtsSolver::featuresLength(281, 40, 30, 1.0), 492);
    // The generated part is prompt frames times text tokens over prompt tokens, over speed: 281 *
    // 30 / 40 = 210.75, then / 2 = 105.375. Rounding up before the division would give 211 / 2 =
    // 105.5 instead.
    EXPECT_EQ(LuxTtsSolver::featuresLength(281, 40, 30, 2.0), 281 + 106);  // ceil(105.375), after the division
    const auto index = LuxTtsSolver::tokensIndex(70, 492);
    ASSERT_EQ(index.size(), 492u);
    // 492 / 70 gives 7 whole frames a token, so frames 0 to 6 belong to token 0 and frame 489 is
    // the last of token 69.
    EXPECT_EQ(index[0], 0);
    EXPECT_EQ(index[6], 0);
    EXPECT_EQ(index[7], 1);
    EXPECT_EQ(index[489], 69);
    EXPECT_EQ(index[490], 70);  // the remainder goes to the pad slot
    EXPECT_EQ(index[491], 70);
    const auto exact = LuxTtsSolver::tokensIndex(5, 5);
    EXPECT_EQ(exact, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    const auto error = caught([] { LuxTtsSolver::tokensIndex(10, 9); });
    // 9 frames for 10 tokens is less than one whole frame each, which is refused rather than sent
    // to the pad slot.
    EXPECT_EQ(error.kind(), LuxTtsError::Kind::degenerateDuration);

    // The update extrapolates to both ends of the path, x - t v and x + (1 - t) v, and mixes them
    // with weights 1 - tNext and tNext. The last step returns the far end alone: 1 + 0.4 * 2 =
    // 1.8.
    const auto step = LuxTtsSolver::anchorEulerUpdate({1.0, -2.0}, {2.0, 4.0}, 0.25, 0.5, false);
    EXPECT_DOUBLE_EQ(step[0], 0.5 * (1 - 0.25 * 2) + 0.5 * (1 + 0.75 * 2));
    EXPECT_DOUBLE_EQ(step[1], 0.5 * (-2 - 0.25 * 4) + 0.5 * (-2 + 0.75 * 4));
    const auto last = LuxTtsSolver::anchorEulerUpdate({1.0}, {2.0}, 0.6, 1.0, true);
    EXPECT_DOUBLE_EQ(last[0], 1 + 0.4 * 2);
    // Four steps with the velocity pointing at a fixed target leave 3366/11025 of the start's distance.
    std::vector<double> x{3.0, -1.0};
    const std::vector<double> target{0.5, 0.25};
    // With v = target - x a step scales the distance by 1 - (tNext - t), and the last one by t.
    // That gives 6/7 * 17/21 * 11/15 * 3/5 = 3366/11025.
    for (int k = 0; k < 4; ++k) {
        const std::vector<double> v{target[0] - x[0], target[1] - x[1]};
        x = LuxTtsSolver::anchorEulerUpdate(x, v, times[k], times[k + 1], k == 3);
    }
    EXPECT_NEAR(x[0], 0.5 + 2.5 * 3366.0 / 11025, 1e-12);
    EXPECT_NEAR(x[1], 0.25 - 1.25 * 3366.0 / 11025, 1e-12);
}

TEST(LuxTtsSolver, SeededNoiseMatchesPythonAndSeedZeroStandsForTheDefaultWord) {
    std::ifstream in(generated / "reference" / "noise.json");
    const auto reference = nlohmann::json::parse(in);
    const std::pair<const char*, std::uint64_t> seeds[] = {
        {"0", 0}, {"1", 1}, {"0xDEADBEEFCAFEBABE", 0xDEADBEEFCAFEBABEULL}};
    for (const auto& [name, seed] : seeds) {
        std::vector<float> noise(6);
        fillLuxTtsNoise(seed, noise);
        const auto expected = reference.at(name).get<std::vector<float>>();
        // Exact equality of the floats, with no tolerance: the same seed must give the same values
        // as the Python side.
        EXPECT_EQ(noise, expected) << name;
    }
}

TEST(LuxTtsMelExtractor, MatchesTheNumpyReference) {
    const auto signal = floats(generated / "reference" / "mel_signal.f32");
    const auto expected = floats(generated / "reference" / "mel.f32");
    ASSERT_EQ(signal.size(), 5000u);
    LuxTtsMelExtractor extractor;
    const auto frames = extractor.extract(signal);
    // One frame per 256 samples, rounded at the half: (5000 + 128) / 256 = 20.
    ASSERT_EQ(frames.size(), (5000u + 128) / 256);
    ASSERT_EQ(expected.size(), frames.size() * 100);
    double worst = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (std::size_t c = 0; c < 100; ++c) {
            // The reference is stored frame after frame, 100 bands each. Keeping the largest error
            // gives one figure to report instead of up to 2000 failures.
            worst = std::max(worst, std::abs(static_cast<double>(frames[f][c]) - expected[f * 100 + c]));
        }
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(LuxTtsMelExtractor, CountsFramesReadsShortPromptsAndFloorsSilence) {
    LuxTtsMelExtractor extractor;
    // The rounding at its edges: 127 samples stay below half a hop and give no frame, 128 give
    // one, and 384 are the first to give two. One extractor serves the differing lengths in turn,
    // so nothing may carry over from a call.
    const std::pair<std::size_t, std::size_t> counts[] = {{0, 0}, {127, 0}, {128, 1}, {256, 1}, {384, 2}, {24000, 94}};
    for (const auto& [samples, frames] : counts) {
        std::vector<float> audio(samples);
        for (std::size_t i = 0; i < samples; ++i) audio[i] = std::sin(0.05f * static_cast<float>(i));
        const auto mel = extractor.extract(audio);
        EXPECT_EQ(mel.size(), frames) << samples;
        EXPECT_EQ(LuxTtsMelExtractor::frameCount(samples), frames);
        for (const auto& frame : mel) {
            for (float value : frame) ASSERT_TRUE(std::isfinite(value)) << samples;
        }
    }
    const auto silence = extractor.extract(std::vector<float>(1000, 0.0f));
    for (const auto& frame : silence) {
        // The floor is ln(1e-7) = -16.118095, which keeps the logarithm of zero energy finite.
        for (float value : frame) EXPECT_NEAR(value, -16.118095f, 1e-5f);
    }
    // Band 0 rises from 0 Hz and band 99 falls to 12 kHz; no triangle is taller than 1.
    const auto& bank = LuxTtsMelExtractor::melFilterbank();
    // One row of 513 frequency bins per band, so band m starts at m * 513. Bin 512 is the top
    // frequency.
    ASSERT_EQ(bank.size(), 100u * 513);
    EXPECT_EQ(bank[0], 0.0f);
    EXPECT_GT(bank[1], 0.0f);
    EXPECT_GT(bank[99 * 513 + 511], 0.0f);
    // The falling edge ends on the last bin, where rounding may leave a trace instead of an exact
    // zero.
    EXPECT_LT(bank[99 * 513 + 512], 1e-6f);
    for (std::size_t m = 0; m < 100; ++m) {
        const auto row = bank.begin() + static_cast<std::ptrdiff_t>(m * 513);
        const float peak = *std::max_element(row, row + 513);
        // A peak above zero means that even the narrowest band covers at least one bin. An empty
        // band would sit at the floor whatever the prompt holds.
        EXPECT_GT(peak, 0.0f) << m;
        EXPECT_LE(peak, 1.0f) << m;
    }
}
