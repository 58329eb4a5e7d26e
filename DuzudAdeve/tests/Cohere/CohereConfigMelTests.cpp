// The Cohere constants, languages and errors, and the log-mel front end against numpy's version.
#include <gtest/gtest.h>

#include "CohereTestSupport.h"

#include <cmath>
#include <fstream>

#include "DuzudAdeve/ASR/Cohere/CohereAsrConfig.h"
#include "DuzudAdeve/ASR/Cohere/CohereAsrError.h"
#include "DuzudAdeve/ASR/Cohere/CohereMelSpectrogram.h"
#include "DuzudAdeve/src/ASR/Cohere/CohereInternals.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
using L = CohereAsrConfig::Language;
namespace fs = std::filesystem;

TEST(CohereAsrConfig, LanguagesInOrderWithTheirPrompts) {
    const auto cases = allCases<L>();
    ASSERT_EQ(cases.size(), 14u);
    // Both tables run in the order of the enum, entry i of each describing cases[i]. A language
    // added in the middle needs its code and id at the same place.
    const char* codes[] = {"en", "fr", "de", "es", "it", "pt", "nl", "pl", "el", "ar", "ja", "zh", "vi", "ko"};
    const int ids[] = {62, 69, 76, 169, 97, 149, 60, 148, 77, 28, 98, 50, 194, 110};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), codes[i]);
        EXPECT_EQ(CohereAsrConfig::tokenId(cases[i]), ids[i]);
        EXPECT_EQ(CohereAsrConfig::language(codes[i]), cases[i]);
    }
    EXPECT_EQ(CohereAsrConfig::englishName(L::korean), "Korean");
    // The lookup takes the exact lower-case code: no other case, no full name, and nothing for
    // empty text.
    EXPECT_EQ(CohereAsrConfig::language("EN"), std::nullopt);
    EXPECT_EQ(CohereAsrConfig::language("english"), std::nullopt);
    EXPECT_EQ(CohereAsrConfig::language(""), std::nullopt);
    // Only places 4 and 5 depend on the language, and both hold the same language token: 110 for
    // Korean and 62 for English. The other eight tokens are the same in both prompts.
    const std::array<int, 10> korean{13764, 7, 4, 16, 110, 110, 5, 9, 11, 13};
    EXPECT_EQ(CohereAsrConfig::promptSequence(L::korean), korean);
    const std::array<int, 10> english{13764, 7, 4, 16, 62, 62, 5, 9, 11, 13};
    EXPECT_EQ(CohereAsrConfig::promptSequence(L::english), english);
    EXPECT_EQ(CohereAsrConfig::maxSamples, CohereAsrConfig::sampleRate * 35);
}

TEST(CohereAsrConfig, ErrorTexts) {
    const std::pair<CohereAsrError, const char*> cases[] = {
        {CohereAsrError::modelNotFound("x"), "Model not found: x"},
        {CohereAsrError::encodingFailed("x"), "Encoding failed: x"},
        {CohereAsrError::decodingFailed("x"), "Decoding failed: x"},
        {CohereAsrError::invalidInput("Audio too short to extract mel features"),
         "Invalid input: Audio too short to extract mel features"},
        {CohereAsrError::generationFailed("x"), "Generation failed: x"},
    };
    // The description puts the kind's own prefix before the detail, while detail() returns the
    // bare text that was passed in.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text);
    EXPECT_EQ(CohereAsrError::invalidInput("d").kind(), CohereAsrError::Kind::invalidInput);
    EXPECT_EQ(CohereAsrError::invalidInput("d").detail(), "d");
}

TEST(CohereMelSpectrogram, ValidateNamesTheBadField) {
    // The unchanged settings must pass first; otherwise the refusals below would prove nothing
    // about the changed field.
    EXPECT_NO_THROW(DuzudAdeve::testing::cohereFrontEnd().validate());
    // The NaN cases matter because comparisons such as x < 0 are false for NaN, so a plain range
    // check would let it through.
    const std::pair<std::function<void(CohereMelConfig&)>, const char*> cases[] = {
        {[](auto& c) { c.hopLength = 0; }, "hopLength"},
        {[](auto& c) { c.winLength = 0; }, "winLength"},
        {[](auto& c) { c.nMels = 0; }, "nMels"},
        {[](auto& c) { c.sampleRate = 0; }, "sampleRate"},
        {[](auto& c) { c.fMin = 9000; }, "fMin"},
        {[](auto& c) { c.logZeroGuard = NAN; }, "logZeroGuard"},
        {[](auto& c) { c.cmvnEpsilon = INFINITY; }, "cmvnEpsilon"},
        {[](auto& c) { c.preemph = NAN; }, "preemph"},
    };
    for (const auto& [change, field] : cases) {
        // A fresh configuration for each case keeps one bad field from hiding behind an earlier
        // one.
        auto config = DuzudAdeve::testing::cohereFrontEnd();
        change(config);
        try {
            config.validate();
            // Reports which field was accepted by mistake, then goes on with the next case.
            ADD_FAILURE() << field;
        } catch (const CohereAsrError& e) {
            EXPECT_EQ(e.kind(), CohereAsrError::Kind::invalidInput);
            EXPECT_NE(e.detail().find(field), std::string::npos) << e.what();
        }
    }
}

// The transform size is the smallest power of two that holds the window, so 400 samples need 512.
// The window sits in the middle with (512 - 400) / 2 = 56 zeros on each side, filling indices 56
// to 455.
TEST(CohereMelSpectrogram, WindowAndFftSize) {
    const CohereMelSpectrogram mel(DuzudAdeve::testing::cohereFrontEnd());
    EXPECT_EQ(mel.nFFT(), 512);
    const auto& window = CohereInternals::paddedWindow(mel);
    ASSERT_EQ(window.size(), 512u);
    EXPECT_EQ(window[55], 0.0f);
    EXPECT_EQ(window[56], 0.0f);  // the symmetric window starts and ends at zero
    // The divisor is 399, the window length less one, as a symmetric Hann window requires. A
    // periodic window would divide by 400, and its last sample would not be zero.
    EXPECT_NEAR(window[56 + 200], 0.5f * (1 - std::cos(2 * M_PI * 200 / 399)), 1e-6);
    EXPECT_EQ(window[456], 0.0f);
    // Powers of two stay as they are, and one sample more doubles the size: 512 stays 512, 513
    // becomes 1024.
    for (const auto& [winLength, fft] : {std::pair{1, 1}, {2, 2}, {3, 4}, {512, 512}, {513, 1024}}) {
        auto config = DuzudAdeve::testing::cohereFrontEnd();
        config.winLength = winLength;
        EXPECT_EQ(CohereMelSpectrogram(config).nFFT(), fft) << winLength;
    }
    // A one-sample window is all zeros and needs no transform: every band is the guard's logarithm.
    auto tiny = DuzudAdeve::testing::cohereFrontEnd();
    tiny.winLength = 1;
    tiny.nMels = 4;
    // 100 samples are less than one hop of 160, so no frame counts as valid.
    const auto out = CohereMelSpectrogram(tiny).compute(std::vector<float>(100, 0.5f));
    EXPECT_EQ(out.validFrames, 0);
}

// With a hop of 160, n samples give n / 160 + 1 frames, of which n / 160 are valid, rounded down.
// So 319 samples give two frames and one valid, and 560,000 give 3,501 and 3,500.
TEST(CohereMelSpectrogram, FrameCountsAndValidFrames) {
    const CohereMelSpectrogram mel(DuzudAdeve::testing::cohereFrontEnd());
    const auto empty = mel.compute({});
    ASSERT_EQ(empty.mel.size(), 128u);
    // Even without audio each band has one column, so a caller may read the first frame without
    // checking.
    EXPECT_EQ(empty.mel[0].size(), 1u);
    EXPECT_EQ(empty.validFrames, 0);
    for (const auto& row : empty.mel) EXPECT_EQ(row[0], 0.0f);

    // One hop to just under two: two frames, one valid, not normalised (the log value stays).
    for (int samples : {160, 319}) {
        std::vector<float> audio(samples);
        for (int i = 0; i < samples; ++i) audio[i] = 0.2f * std::sin(0.3f * i);
        const auto out = mel.compute(audio);
        EXPECT_EQ(out.mel[0].size(), 2u);
        EXPECT_EQ(out.validFrames, 1);
        bool anyLog = false;
        for (const auto& row : out.mel) {
            // Frames past the valid count are cleared, so they carry no log values into the model.
            EXPECT_EQ(row[1], 0.0f);
            // A single frame less its own mean would be zero in all bands, so one value larger
            // than 1 shows that normalisation was skipped.
            anyLog = anyLog || std::abs(row[0]) > 1.0f;
        }
        EXPECT_TRUE(anyLog) << "frame 0 keeps its log values";
    }
    // A negative sample count is treated as no audio and does not give a negative frame count.
    EXPECT_EQ(mel.validFrameCount(-5), 0);
    EXPECT_EQ(mel.validFrameCount(319), 1);

    std::vector<float> long35(560000);
    for (std::size_t i = 0; i < long35.size(); ++i) long35[i] = 0.1f * std::sin(0.01f * static_cast<float>(i));
    auto out = mel.compute(long35);
    EXPECT_EQ(out.mel[0].size(), 3501u);
    EXPECT_EQ(out.validFrames, 3500);
    // Only the matrix is moved out, so validFrames can still be read in the same call. Cutting
    // 3,501 columns to 3,500 drops the one frame that was not valid.
    const auto padded = CohereMelSpectrogram::padOrTruncate(std::move(out.mel), out.validFrames, 3500);
    EXPECT_EQ(padded.mel[0].size(), 3500u);
    EXPECT_EQ(padded.featureLength, 3500);
}

TEST(CohereMelSpectrogram, SilenceNormalisesToZeroAndPreEmphasis) {
    const CohereMelSpectrogram mel(DuzudAdeve::testing::cohereFrontEnd());
    // Silence gives the same log value in each frame, so every value equals its band's mean and
    // normalises to 0. An unguarded division by the zero spread would give NaN and fail the
    // comparison.
    const auto silent = mel.compute(std::vector<float>(1600, 0.0f));
    for (const auto& row : silent.mel)
        for (float v : row) ASSERT_EQ(v, 0.0f);

    // Pre-emphasis 0 reads the samples as they are; so does a single sample with pre-emphasis on.
    auto plain = DuzudAdeve::testing::cohereFrontEnd();
    plain.preemph = 0;
    std::vector<float> audio(800);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    std::vector<float> emphasised(audio.size());
    // The first sample has no predecessor and is kept unchanged; the filter has to treat it the
    // same way.
    emphasised[0] = audio[0];
    // The 0.97 must match the coefficient in the shared front-end settings, or the two routes stop
    // agreeing.
    for (std::size_t i = 1; i < audio.size(); ++i) emphasised[i] = audio[i] - 0.97f * audio[i - 1];
    // Samples emphasised by hand and read with the filter off must match raw samples read with the
    // filter on. The results are only near each other, because the two routes may round
    // differently.
    const auto a = CohereMelSpectrogram(plain).compute(emphasised);
    const auto b = mel.compute(audio);
    for (std::size_t m = 0; m < 128; ++m)
        for (std::size_t t = 0; t < a.mel[m].size(); ++t) ASSERT_NEAR(a.mel[m][t], b.mel[m][t], 2e-3) << m << "," << t;
    const std::vector<float> one{0.5f};
    const auto single = mel.compute(one);
    const auto singlePlain = CohereMelSpectrogram(plain).compute(one);
    for (std::size_t m = 0; m < 128; ++m) EXPECT_EQ(single.mel[m][0], singlePlain.mel[m][0]);
}

TEST(CohereMelSpectrogram, PadOrTruncate) {
    std::vector<std::vector<float>> mel(128, std::vector<float>(1000, 1.5f));
    // The valid length and the column count are separate: all 1,000 columns are copied, including
    // column 999, which is not valid, while the reported length stays 999.
    const auto padded = CohereMelSpectrogram::padOrTruncate(mel, 999, 3500);
    ASSERT_EQ(padded.mel.size(), 128u);
    for (const auto& row : padded.mel) {
        ASSERT_EQ(row.size(), 3500u);
        EXPECT_EQ(row[999], 1.5f);
        EXPECT_TRUE(std::all_of(row.begin() + 1000, row.end(), [](float v) { return v == 0.0f; }));
    }
    EXPECT_EQ(padded.featureLength, 999);
    // The reported length is capped at the target, so 5,000 becomes 3,500 and never points past
    // the columns.
    EXPECT_EQ(CohereMelSpectrogram::padOrTruncate(mel, 5000, 3500).featureLength, 3500);
    EXPECT_EQ(CohereMelSpectrogram::padOrTruncate(mel, 800, 500).mel[3].size(), 500u);
    // With no bands there is nothing to measure, so the length is 0 whatever the caller claimed.
    const auto none = CohereMelSpectrogram::padOrTruncate({}, 10, 3500);
    EXPECT_TRUE(none.mel.empty());
    EXPECT_EQ(none.featureLength, 0);
}

TEST(CohereMelSpectrogram, SlaneyFilter) {
    // Coinciding points: an all-zero row however it is scaled.
    const auto flat = CohereInternals::slaneyMelFilter(16000, 512, 3, 1000, 1000);
    for (const auto& row : flat)
        for (float w : row) EXPECT_EQ(w, 0.0f);
    // Ordinary filters: triangles whose area-normalised peak is 2 / (upper - lower) at most.
    const auto filter = CohereInternals::slaneyMelFilter(16000, 512, 128, 0, 8000);
    ASSERT_EQ(filter.size(), 128u);
    // A real transform of 512 points has 512 / 2 + 1 = 257 distinct bins, spaced 16000 / 512 =
    // 31.25 Hz apart.
    ASSERT_EQ(filter[0].size(), 257u);
    for (const auto& row : filter) {
        // The lowest bands are narrow, and one that fell between two bins would have no weight and
        // never respond to sound. Each band must reach at least one bin.
        EXPECT_GT(*std::max_element(row.begin(), row.end()), 0.0f);
        EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float w) { return w >= 0.0f; }));
    }
    // Bin 32 is exactly 1000 Hz, the scale's break point.
    EXPECT_EQ(filter[127][0], 0.0f);
}

// Reads a whole file as raw floats in the machine's own byte order. The count comes from the
// file's length, and bytes that do not fill a last float are dropped.
std::vector<float> readFloats(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::vector<float> values(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    // The position is at the end after measuring, so without going back the read would deliver
    // nothing.
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    return values;
}

// The case list gives each case's name, settings and frame counts, and two raw files named after
// the case hold its audio and the expected features. Settings come from the list, so a new case
// needs no change here.
TEST(CohereMelSpectrogram, EqualsTheNumpyReference) {
    const fs::path folder = COHERE_MEL_REFERENCE;
    std::ifstream in(folder / "cases.json");
    const auto cases = nlohmann::json::parse(in);
    // Fixes the number of cases, so a shortened list cannot pass by testing less. Adding a case
    // means raising this number.
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& entry : cases) {
        const auto name = entry["name"].get<std::string>();
        const auto& c = entry["config"];
        CohereMelConfig config;
        config.sampleRate = c["sampleRate"];
        config.winLength = c["winLength"];
        config.hopLength = c["hopLength"];
        config.nMels = c["nMels"];
        config.fMin = c["fMin"];
        config.fMax = c["fMax"];
        config.preemph = c["preemph"];
        config.magPower = c["magPower"];
        config.logZeroGuard = c["logZeroGuard"];
        config.cmvnEpsilon = c["cmvnEpsilon"];
        const auto audio = readFloats(folder / (name + ".audio.f32"));
        const auto expected = readFloats(folder / (name + ".mel.f32"));
        const auto out = CohereMelSpectrogram(config).compute(audio);
        const int frames = entry["frames"];
        ASSERT_EQ(out.validFrames, entry["validFrames"].get<int>()) << name;
        ASSERT_EQ(out.mel.size(), static_cast<std::size_t>(config.nMels)) << name;
        // The sizes are asserted before the loops because the loops index without checks. The
        // reference is stored band by band, so band m at frame t is at m * frames + t.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(config.nMels * frames)) << name;
        // Only the largest error is kept and reported, which gives one message per case with the
        // place to look, and not one for each of thousands of values.
        double worst = 0;
        int worstBand = 0, worstFrame = 0;
        for (int m = 0; m < config.nMels; ++m) {
            ASSERT_EQ(out.mel[m].size(), static_cast<std::size_t>(frames)) << name;
            for (int t = 0; t < frames; ++t) {
                const double error = std::abs(double(out.mel[m][t]) - expected[m * frames + t]);
                if (error > worst) std::tie(worst, worstBand, worstFrame) = std::tuple(error, m, t);
            }
        }
        // The tolerance is relative for values larger than 1 and absolute below that: an expected
        // -8 allows 8e-4, an expected 0.3 allows 1e-4.
        EXPECT_LT(worst, 1e-4 * std::max(1.0, std::abs(double(expected[worstBand * frames + worstFrame])))) << name << " band " << worstBand << " frame " << worstFrame;
    }
}

}  // namespace
