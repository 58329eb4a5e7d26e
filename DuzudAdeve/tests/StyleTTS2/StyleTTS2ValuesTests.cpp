// The engine's constants, errors, symbol table, tensor glue, noise, schedule and reference mel, against
// values computed independently by the fixture script (numpy and plain Python).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Constants.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2DiffusionSchedule.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2GlueOps.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2MultiArray.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2NoiseSource.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2MelExtractor.h"
#include "DuzudAdeve/src/TTS/StyleTTS2TextCleaner.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/StyleTTS2/StyleTTS2TestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::styletts2_testing::caught;
using platform::MultiArray;
namespace C = StyleTTS2Constants;
namespace Glue = StyleTTS2GlueOps;

namespace {

const std::filesystem::path goldens = std::filesystem::path(STYLETTS2_TEST_MODELS) / "goldens";

// Copies raw bytes into floats in the machine's own layout. Fewer than four trailing bytes are
// dropped by the integer division. A file that cannot be opened gives an empty vector, which the
// size check against the computed mel then catches.
std::vector<float> readFloats(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

nlohmann::json goldenValues() {
    std::ifstream in(goldens / "goldens.json");
    return nlohmann::json::parse(in);
}

// The arguments are positional and come from the engine's constants, so a changed constant shows
// up as a mismatch with the stored mel or with the literal sizes below.
StyleTTS2MelExtractor extractor() {
    return {C::melNFFT, C::melWinLength, C::melHopLength, C::melNMels, C::melFilterSampleRate,
            C::melLogMean, C::melLogStd, C::melLogEpsilon};
}

}  // namespace

TEST(StyleTTS2Constants, ChunkLimitFollowsTheLargestBucket) {
    // Encoding with padding puts one id in front, so 255 characters of one id each make 256 tokens
    // and just fill the largest bucket.
    EXPECT_EQ(C::maxPhonemeChunkChars, 255);
    EXPECT_EQ(C::bucketTokenSizes.back(), 256);
}

TEST(StyleTTS2Error, TextsNameTheirValues) {
    // The caller passes only the token count; the 256 in the text is not an argument, so a change
    // to the bucket sizes has to be checked against this message too. textTooLong takes both
    // numbers.
    EXPECT_STREQ(StyleTTS2Error::noBucketAvailable(300).what(),
                 "No StyleTTS2 token-axis bucket fits 300 tokens (max bucket = 256).");
    EXPECT_STREQ(StyleTTS2Error::textTooLong(70, 64).what(), "Text produced 70 tokens; StyleTTS2 max bucket holds 64.");
    EXPECT_STREQ(StyleTTS2Error::corruptedModel("bert_fp16.mlmodelc", "bad header").what(),
                 "StyleTTS2 model appears corrupted: bert_fp16.mlmodelc (bad header)");
    EXPECT_STREQ(StyleTTS2Error::invalidTensorShape("bert.d_en", "[1, C, 57]", "[1, 4, 64]").what(),
                 "StyleTTS2 bert.d_en tensor shape mismatch: expected [1, C, 57], got [1, 4, 64]");
    EXPECT_STREQ(StyleTTS2Error::notInitialized().what(),
                 "StyleTTS2 manager has not been initialized. Call initialize() first.");
}

TEST(StyleTTS2TextCleaner, EncodesCharactersByTheirTableIds) {
    namespace T = StyleTTS2TextCleaner;
    // Ids are counted from 0, so 177 symbols end at id 176, which one of the cases below reaches.
    EXPECT_EQ(T::vocabularySize(), 177u);
    EXPECT_EQ(T::dictionary().size(), 177u);
    const struct {
        // With pad set, a 0 goes in front, even of an empty text. "$" encodes to 0 as well, so a 0
        // among the ids is not proof of padding. A character without an id is dropped with no
        // placeholder: "a1b" gives the same ids as "ab". An apostrophe followed by the combining
        // mark is looked up as one unit, 174, not as 175 plus something else.
        std::string text;
        bool pad;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {"", true, {0}},
        {"", false, {}},
        {"ab", true, {0, 43, 44}},
        {"h\u0259\u02C8lo\u028A", true, {0, 50, 83, 156, 54, 57, 135}},
        {"a1b", true, {0, 43, 44}},
        {"'", false, {175}},
        {"'\u0329", false, {174}},
        {"\u1D7B", false, {176}},
        {"$ ", false, {0, 16}},
        {"g\u0261", false, {49, 92}},
        {"c\u0327\u00E7", false, {78, 78}},  // decomposed and precomposed alike
        {"n\u0329-\t()", false, {}},         // a letter with another mark is one unknown character
        {";\u201D\u0251\u2198", false, {1, 15, 69, 173}},
    };
    for (const auto& c : cases) EXPECT_EQ(T::encode(c.text, c.pad), c.ids) << c.text;
}

TEST(StyleTTS2GlueOps, DurationsRoundSigmoidSumsHalfAwayFromZero) {
    // Sigmoid sums 0.4, 1.5 and 2.5 (sigmoid(30) is 1 and sigmoid(-30) vanishes in single precision).
    const float p4 = static_cast<float>(std::log(0.4 / 0.6));
    // Three tokens of three bins, row by row. The first sums to 0.4, rounds to 0 and is raised to
    // the minimum of one frame. The second is 1 + 0.5 + 0 = 1.5 and gives 2. The third is 2.5 and
    // gives 3, where rounding halves to even would give 2.
    auto logits = StyleTTS2MultiArray::makeFloat32({p4, -30, -30, 30, 0, -30, 30, 30, 0}, {1, 3, 3});
    EXPECT_EQ(Glue::roundDurations(logits), (std::vector<int>{1, 2, 3}));

    // The values are fine but the rank is 2, so the call must refuse the shape before it indexes a
    // third axis.
    auto flat = StyleTTS2MultiArray::makeFloat32(std::vector<float>(57, 0.0f), {1, 57});
    const auto error = caught([&] { Glue::roundDurations(flat); });
    EXPECT_EQ(error.text(), "duration_logits");
    EXPECT_EQ(error.expected(), "[1, T, C]");
    EXPECT_EQ(error.got(), "[1, 57]");

    // A NaN has no integer duration, so it is reported through the same error type, with
    // "non-finite" in place of a shape.
    auto nonFinite = StyleTTS2MultiArray::makeFloat32({NAN, 0.0f}, {1, 2, 1});
    EXPECT_EQ(caught([&] { Glue::roundDurations(nonFinite); }).got(), "non-finite");
}

TEST(StyleTTS2GlueOps, DurationsReadAStridedViewThroughItsStrides) {
    // [1, 2, 2] logits stored transposed: element (0, i, j) at offset j * 2 + i.
    auto storage = std::make_shared<std::vector<float>>(std::vector<float>{20.0f, -20.0f, 20.0f, -20.0f});
    // The size is in bytes but the strides count elements. Token 0 reads offsets 0 and 2, token 1
    // reads offsets 1 and 3. A reader that ignored the strides would pair 20 with -20 for both
    // tokens and return {1, 1}.
    auto view = MultiArray::wrap(storage->data(), storage->size() * sizeof(float), {1, 2, 2},
                                 platform::ArrayDataType::float32, {4, 1, 2}, storage);
    // Token 0 reads (20, 20) → 2 frames; token 1 reads (-20, -20) → 0, raised to 1.
    EXPECT_EQ(Glue::roundDurations(view), (std::vector<int>{2, 1}));
}

TEST(StyleTTS2GlueOps, AlignmentExpandsTokensToTheirFrames) {
    // The matrix has one row per token and one column per frame, 3 by 6. Token 0 covers frames 0
    // and 1, token 1 frame 2, token 2 frames 3 to 5, so each column holds a single 1.
    const auto [matrix, total] = Glue::buildAlignmentMatrix({2, 1, 3});
    EXPECT_EQ(total, 6);
    EXPECT_EQ(matrix, (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1}));

    // Two channels of three tokens, against a naive loop.
    const std::vector<float> features{1, 2, 3, 10, 20, 30};
    // Channels by tokens times tokens by frames gives channels by frames: each token's value is
    // repeated for as many frames as it lasts.
    const auto expanded = Glue::matmulAligned(features, 2, 3, matrix, total);
    // The sums are of small whole numbers, exact in float, so the order of adding cannot matter
    // and exact equality is a fair test.
    std::vector<float> naive(12, 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 6; ++f)
            for (int t = 0; t < 3; ++t) naive[c * 6 + f] += features[c * 3 + t] * matrix[t * 6 + f];
    EXPECT_EQ(expanded, naive);
    EXPECT_EQ(expanded, (std::vector<float>{1, 1, 2, 3, 3, 3, 10, 10, 20, 30, 30, 30}));

    // Element (r, c) of the 2 by 3 input lands at c * 2 + r, so the 4 at (1, 0) moves to index 1.
    EXPECT_EQ(Glue::transposeLast2D({1, 2, 3, 4, 5, 6}, 2, 3), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    // Each row moves right by one frame on its own: its first value is repeated and its last one
    // falls off. The second row starts with its own 7, not with the 3 that ends the first.
    EXPECT_EQ(Glue::hifiganShift({1, 2, 3, 7, 8, 9}, 2, 3), (std::vector<float>{1, 1, 2, 7, 7, 8}));
}

TEST(StyleTTS2GlueOps, BlendWeighsEachHalfByItsOwnWeight) {
    // A style is 256 values, blended as two halves of 128. The weight is the share of the
    // prediction: alpha 0.3 gives 0.3 * 1 + 0.7 * 10 = 7.3 and beta 0.7 gives 0.7 * 1 + 0.3 * 10 =
    // 3.7. The case {1, 0} would fail if the two weights were swapped.
    std::vector<float> predicted(256, 1.0f);
    std::vector<float> reference(256, 0.0f);
    for (int i = 0; i < 256; ++i) reference[i] = 10.0f;
    const struct {
        float alpha, beta, ref, s;
    } cases[] = {{0.3f, 0.7f, 7.3f, 3.7f}, {0, 0, 10, 10}, {1, 1, 1, 1}, {1, 0, 1, 10}};
    for (const auto& c : cases) {
        const auto [ref128, s128] = Glue::blendStyle(predicted, reference, c.alpha, c.beta);
        ASSERT_EQ(ref128.size(), 128u);
        ASSERT_EQ(s128.size(), 128u);
        EXPECT_NEAR(ref128[5], c.ref, 1e-5) << c.alpha;
        EXPECT_NEAR(s128[127], c.s, 1e-5) << c.beta;
    }
}

TEST(StyleTTS2MultiArray, ExtractsEveryElementTypeAsFloats) {
    const std::vector<float> values{1.5f, -2.0f, 0.25f};
    // Half floats travel as 16-bit unsigned elements. The three values are exact in half
    // precision, so they must come back unchanged.
    std::vector<std::uint16_t> halves(3);
    platform::floatToHalf(values.data(), halves.data(), 3);
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(MultiArray::of<std::uint16_t>({1, 3}, halves)), values);
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(MultiArray::of<double>({3}, {1.5, -2.0, 0.25})), values);
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(MultiArray::of<std::int32_t>({3}, {7, -1, 0})),
              (std::vector<float>{7, -1, 0}));
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(MultiArray::of<std::int64_t>({2}, {5, 6})),
              (std::vector<float>{5, 6}));

    // An empty shape means a scalar, which still holds one element.
    const auto scalar = StyleTTS2MultiArray::makeFloat32({4.0f}, {});
    EXPECT_EQ(scalar.rank(), 0u);
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(scalar), (std::vector<float>{4.0f}));
    const auto ids = StyleTTS2MultiArray::makeInt32({1, 2, 3, 4, 5, 6}, {1, 2, 3});
    EXPECT_EQ(ids.dataType(), platform::ArrayDataType::int32);
    EXPECT_EQ(StyleTTS2MultiArray::shape(ids), (std::vector<int>{1, 2, 3}));
}

TEST(StyleTTS2NoiseSource, DrawsTheScriptsSplitMixGaussians) {
    const auto json = goldenValues();
    for (std::uint64_t seed : {0ULL, 1ULL, 0xDEADBEEFCAFEBABEULL}) {
        // The keys are the seeds in decimal. The json is const, so looking up an absent key does
        // not create it: the fixture script must have written each of these seeds.
        const auto& golden = json["noise"][std::to_string(seed)];
        StyleTTS2NoiseSource source(seed);
        const auto values = source.nextGaussianArray(1280);
        const auto expected = golden["values"].get<std::vector<float>>();
        ASSERT_EQ(values.size(), expected.size());
        // Values must match exactly, not nearly. The assertion stops at the first difference,
        // since a drifting stream would otherwise report hundreds.
        for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], expected[i]) << seed << " at " << i;
        // The state is compared as decimal text, which keeps all 64 bits.
        EXPECT_EQ(std::to_string(source.state()), golden["state"].get<std::string>());
    }
    // Seed 0 stands for 0xDEADBEEFCAFEBABE; the state moves two steps a value.
    StyleTTS2NoiseSource zero(0);
    StyleTTS2NoiseSource replacement(0xDEADBEEFCAFEBABEULL);
    EXPECT_EQ(zero.nextGaussianArray(5), replacement.nextGaussianArray(5));
    StyleTTS2NoiseSource counted(42);
    StyleTTS2NoiseSource single(42);
    const auto array = counted.nextGaussianArray(7);
    // Drawing one at a time gives the same stream as drawing an array, so callers may mix the two.
    for (float value : array) EXPECT_EQ(single.nextGaussian(), value);
    // Seven values at two steps each make 14 increments. The unsigned product and sum wrap modulo
    // 2^64, as the state does.
    EXPECT_EQ(counted.state(), 42ULL + 14ULL * 0x9E3779B97F4A7C15ULL);
    EXPECT_TRUE(StyleTTS2NoiseSource(3).nextGaussianArray(0).empty());
}

TEST(StyleTTS2DiffusionSchedule, KarrasLevelsFallToZero) {
    const auto json = goldenValues();
    // Five steps need six levels, because a final zero is appended.
    const auto five = StyleTTS2DiffusionSchedule::karrasSigmas(C::diffusionSteps, C::sigmaMin, C::sigmaMax, C::rhoSchedule);
    const auto expected = json["karras5"].get<std::vector<double>>();
    ASSERT_EQ(five.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(five[i], expected[i], 1e-12) << i;
    // The levels are evenly spaced in the 1/rho power. With 3.0, 0.0001 and 9, as in the call
    // below, the ends are about 1.1298 and 0.3594; a quarter of the way down is 0.9372, whose
    // ninth power is 0.558.
    EXPECT_NEAR(five[1], 0.558, 5e-4);
    EXPECT_NEAR(five[3], 0.00476, 5e-6);
    EXPECT_EQ(five.back(), 0.0);
    // Two steps leave no level in between, just the two ends and the zero.
    const auto two = StyleTTS2DiffusionSchedule::karrasSigmas(2, 0.0001, 3.0, 9.0);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_NEAR(two[0], 3.0, 1e-12);
    EXPECT_NEAR(two[1], 0.0001, 1e-15);
    EXPECT_EQ(two[2], 0.0);
}

TEST(StyleTTS2MelExtractor, EqualsTheNumpyReferenceOnSpeech) {
    const auto speech = readFloats(goldens / "speech.f32");
    const auto expected = readFloats(goldens / "speech_mel.f32");
    const auto mel = extractor();
    const auto [values, frames] = mel.compute(speech);
    // One frame starts at each hop of 300 samples, plus one: 24000 samples give 80 + 1 = 81.
    EXPECT_EQ(frames, static_cast<int>(speech.size()) / 300 + 1);
    ASSERT_EQ(values.size(), expected.size());
    double worst = 0;
    for (std::size_t i = 0; i < values.size(); ++i) worst = std::max(worst, std::abs(double(values[i]) - expected[i]));
    EXPECT_LT(worst, 1e-4);
}

TEST(StyleTTS2MelExtractor, FramesPaddingWindowAndBank) {
    const auto mel = extractor();
    // No samples still make one frame. Each band then sits at the normalized log floor, the lowest
    // value silence can give.
    const auto [empty, oneFrame] = mel.compute({});
    ASSERT_EQ(oneFrame, 1);
    ASSERT_EQ(empty.size(), 80u);
    for (float v : empty) EXPECT_NEAR(v, -1.8782, 1e-4);

    // These sit around the hop: 299 samples stay at one frame and 300 open a second. 100 is
    // shorter than the padding on either side.
    const struct {
        std::size_t samples;
        int frames;
    } counts[] = {{24000, 81}, {299, 1}, {300, 2}, {100, 1}};
    for (const auto& c : counts) {
        std::vector<float> audio(c.samples);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = std::sin(0.05f * static_cast<float>(i));
        const auto [values, frames] = mel.compute(audio);
        EXPECT_EQ(frames, c.frames) << c.samples;
        EXPECT_EQ(values.size(), static_cast<std::size_t>(c.frames) * 80) << c.samples;
    }

    // A single sample has no neighbour to mirror, so it fills the whole 1024 + 1 + 1024.
    EXPECT_EQ(StyleTTS2MelExtractor::reflectPad({0.5f}, 1024), std::vector<float>(2049, 0.5f));
    // Shorter than the padding: the mirror clamps at both ends instead of reading outside.
    std::vector<float> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[i] = static_cast<float>(i);
    const auto padded = StyleTTS2MelExtractor::reflectPad(ramp, 1024);
    ASSERT_EQ(padded.size(), 2148u);
    // Index 0 lies 1024 before the first sample; its mirror, 1024, is clamped to 99. Index 1023
    // reads sample 1, since the edge sample is not repeated. Index 1124 is the first past the end
    // and reads 98. Index 2147 mirrors to 198 - 1123 = -925, clamped to 0.
    EXPECT_EQ(padded[0], 99.0f);
    EXPECT_EQ(padded[1023], 1.0f);
    EXPECT_EQ(padded[1024], 0.0f);
    EXPECT_EQ(padded[1124], 98.0f);
    EXPECT_EQ(padded[2147], 0.0f);

    const auto& window = mel.window();
    // A shorter window is centred in the 2048 points. It runs from 424 to 1623, 1200 values with
    // 424 zeros on either side; its own first value is zero too, and its peak is at 424 + 600 =
    // 1024.
    ASSERT_EQ(window.size(), 2048u);
    EXPECT_EQ(window[424], 0.0f);
    EXPECT_NEAR(window[1024], 1.0f, 1e-6);
    for (int i : {0, 423, 1624, 2047}) EXPECT_EQ(window[i], 0.0f) << i;

    const auto& bank = mel.filterbank();
    // 80 bands by 1025 bins, the 2048 / 2 + 1 bins of a real transform. Weights never pass 1.
    ASSERT_EQ(bank.size(), 80u * 1025u);
    EXPECT_EQ(bank[0], 0.0f);
    for (float w : bank) ASSERT_LE(w, 1.0f);

    // Band-major: a signal whose energy is all in the top band's frequencies leaves band 0 at the floor.
    std::vector<float> tone(600);
    // The sine falls on bin 1000 of the 2048-point transform, close to the last bin, 1024.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::sin(2.0f * 3.14159265f * 1000.0f / 2048.0f * static_cast<float>(i));
    const auto [values, frames] = mel.compute(tone);
    ASSERT_EQ(frames, 3);
    // Band b at frame t is values[b * frames + t], so the top band starts at 79 * 3 = 237. With a
    // frame-major layout these indexes would mix bands and frames.
    for (int t = 0; t < frames; ++t) EXPECT_LT(values[t], values[79 * frames + t]) << t;
}
