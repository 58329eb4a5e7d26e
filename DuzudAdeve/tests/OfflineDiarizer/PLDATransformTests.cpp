// The PLDA transform's batches and texts, weight interpolation, and the PLDA parameter file.
#include <gtest/gtest.h>

#include <cstring>
#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerModels.h"
#include "DuzudAdeve/Diarizer/Offline/PLDATransform.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "ScriptedOfflineModels.h"

namespace {

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
namespace fs = std::filesystem;

using DuzudAdeve::testing::scriptedRho;

// Turns a thrown exception into its text so that a test can compare the whole message at once. If
// nothing is thrown the result is "no error", so a missing refusal shows up as a text mismatch.
// Exceptions that do not derive from std::exception pass straight through.
std::string errorText(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(PLDATransform, SeventyEmbeddingsRunAsBatchesOf32And32And6InOrder) {
    auto model = scriptedRho();
    const PLDATransform plda(model, {1.0, 2.0});
    std::vector<std::vector<float>> embeddings;
    // Embedding i is filled with the value i. The scripted model answers rho[i][d] = i + d, so a
    // row that was lost, repeated or swapped between batches would show a wrong number in the
    // checks below.
    for (int i = 0; i < 70; ++i) embeddings.push_back(std::vector<float>(256, static_cast<float>(i)));
    const auto rho = plda.transform(embeddings);
    ASSERT_EQ(rho.size(), 70u);
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(rho[i].size(), 128u);
        EXPECT_EQ(rho[i][0], i);
        // Reading the last column as well shows that whole rows are copied: row 69 ends in 69 +
        // 127 = 196.
        EXPECT_EQ(rho[i][127], i + 127);
    }
    std::vector<std::int64_t> batches;
    // The first dimension of a recorded input is the batch size that the transform chose, so this
    // list tells how the 70 rows were split.
    for (const auto& inputs : model->recordedInputs()) batches.push_back(inputs.at("embeddings").shape()[0]);
    EXPECT_EQ(batches, (std::vector<std::int64_t>{1, 32, 32, 6}));  // the warm-up first
    EXPECT_EQ(plda.phiParameters(), (std::vector<double>{1.0, 2.0}));

    EXPECT_TRUE(plda.transform(std::vector<std::vector<float>>{}).empty());
    // The count is still one warm-up plus three batches, so an empty list returns without calling
    // the model.
    EXPECT_EQ(model->predictionCount(), 4u);
}

TEST(PLDATransform, RefusalsCarryTheirTexts) {
    auto model = scriptedRho();
    const PLDATransform plda(model, {});
    std::vector<std::vector<float>> embeddings(3, std::vector<float>(256, 0.0f));
    // The bad length sits in the middle of the list, so checking just the first embedding would
    // miss it.
    embeddings[1].resize(255);
    EXPECT_EQ(errorText([&] { plda.transform(embeddings); }),
              "Invalid configuration: Expected 256-dim embeddings, got 255");
    // The overload for a single embedding has its own wording, "embedding" in place of
    // "embeddings".
    EXPECT_EQ(errorText([&] { plda.transform(std::vector<float>(192, 0.0f)); }),
              "Invalid configuration: Expected 256-dim embedding, got 192");
    // Neither building the transform nor the two refusals ran the model, so lengths are checked
    // before even the warm-up.
    EXPECT_EQ(model->predictionCount(), 0u);

    auto silent = std::make_shared<platform::ScriptedModel>("PldaRho");
    // The answer is an empty map, so the prediction itself succeeds and it is the lookup of "rho"
    // that has to fail with a readable text.
    silent->setResponder([](const FeatureMap&) { return FeatureMap{}; });
    EXPECT_EQ(errorText([&] { PLDATransform(silent, {}).transform(std::vector<float>(256, 0.0f)); }),
              "Processing failed: PldaRho model did not produce rho output");

    std::stop_source stop;
    stop.request_stop();
    // Both embeddings have the right length, so the token, already stopped before the call, is the
    // one reason left to throw.
    EXPECT_THROW(plda.transform(std::vector<std::vector<float>>(2, std::vector<float>(256)), stop.get_token()),
                 platform::CancellationError);

    // The plain dot product would be 128 × 0.5 × 0.5 = 32, so a result of 1 shows that the score
    // is normalised by the lengths of the vectors.
    EXPECT_NEAR(plda.score(std::vector<double>(128, 0.5), std::vector<double>(128, 0.5)), 1.0, 1e-12);
    // Vectors that are not 128 long score 0 instead of throwing, even when both have the same
    // length.
    EXPECT_EQ(plda.score(std::vector<double>(127, 0.5), std::vector<double>(127, 0.5)), 0.0);
}

TEST(WeightInterpolation, CoefficientsResampleWithHalfFrameCentresAndHeldEnds) {
    const std::vector<float> four{1, 2, 3, 4};
    // Output j reads the input at (j + 0.5) × 4 / 8 − 0.5. For j = 1 that is 0.25, giving 1.25.
    // For j = 0 it is −0.25 and for j = 7 it is 3.25, both outside the input, so the end values 1
    // and 4 are held.
    EXPECT_EQ(WeightInterpolation::InterpolationCoefficients(4, 8).interpolate(four),
              (std::vector<float>{1, 1.25f, 1.75f, 2.25f, 2.75f, 3.25f, 3.75f, 4}));
    // Going down, the same rule gives positions 0.5, 2.5, 4.5 and 6.5, so each output is the mean
    // of two neighbours: (0 + 2) / 2 = 1.
    EXPECT_EQ(WeightInterpolation::InterpolationCoefficients(8, 4).interpolate({0, 2, 4, 6, 8, 10, 12, 14}),
              (std::vector<float>{1, 5, 9, 13}));
    // A single input has no neighbour to blend with, so it is repeated.
    EXPECT_EQ(WeightInterpolation::InterpolationCoefficients(1, 3).interpolate({7}), (std::vector<float>{7, 7, 7}));
    EXPECT_EQ(WeightInterpolation::InterpolationCoefficients(4, 4).interpolate(four), four);
    EXPECT_TRUE(WeightInterpolation::InterpolationCoefficients(4, 8).interpolate({}).empty());
    // An input length of zero is refused when the coefficients are built, while an empty vector
    // given to valid coefficients just yields an empty result.
    EXPECT_THROW(WeightInterpolation::InterpolationCoefficients(0, 4), std::invalid_argument);
}

// Encodes the test's own data three bytes at a time, with optional line breaks so that the reader
// can also be tried on wrapped text.
std::string base64(const std::string& bytes, bool lineBreaks) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would
        // otherwise be sign-extended and set the bits of its neighbours.
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
        // A full line is 76 characters plus its newline, 77 in all, so the remainder is 76 exactly
        // when the current line is full: at sizes 76, 153 and so on.
        if (lineBreaks && out.size() % 77 == 76) out += '\n';
    }
    // One or two bytes may be left over. One byte gives two characters and "==", two bytes give
    // three characters and a single "=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string floats(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());  // little-endian host
    return bytes;
}

// Builds the nesting that the loader reads, tensors, then psi, then data_base64. The text goes in
// unchecked, so tests can also pass damaged base64.
std::string psiFile(const std::string& base64Text) {
    return nlohmann::json{{"tensors", {{"psi", {{"data_base64", base64Text}}}}}}.dump();
}

TEST(PLDAParameters, PsiIsReadFromTheFirstFileFoundAndDecodedWholeValuesOnly) {
    DuzudAdeve::testing::ScratchFolder scratch;
    const fs::path root = scratch.path();
    // This runs while the folder is still empty, since the files written below would be found.
    EXPECT_EQ(errorText([&] { OfflineDiarizerModels::loadPLDAPsi(root); }),
              "Processing failed: PLDA parameters file not found in " + root.string());

    std::vector<float> many(100);
    for (int i = 0; i < 100; ++i) many[i] = 0.25f * i;
    // The two subfolders hold different data, one value here and 100 in the next, so the size of
    // the result tells which file was read: "speaker-diarization" comes first.
    DuzudAdeve::testing::writeFile(root / "speaker-diarization-offline" / "plda-parameters.json",
                                   psiFile(base64(floats({9}), false)));
    // The 400 bytes encode to 536 characters, so this text does contain line breaks and the
    // decoder has to skip them.
    DuzudAdeve::testing::writeFile(root / "speaker-diarization" / "plda-parameters.json",
                                   psiFile(base64(floats(many), true)));
    const auto fromRepository = OfflineDiarizerModels::loadPLDAPsi(root);
    ASSERT_EQ(fromRepository.size(), 100u);
    EXPECT_EQ(fromRepository[99], 24.75);

    // A file directly in the root comes before both subfolders, which stay in place for the rest
    // of the test.
    const fs::path top = root / "plda-parameters.json";
    for (std::size_t extra : {1u, 2u, 3u}) {
        // Two floats take 8 bytes, so 9 to 11 bytes still decode to two values and the incomplete
        // last one is dropped.
        DuzudAdeve::testing::writeFile(top, psiFile(base64(floats({1.5f, -2}) + std::string(extra, 'x'), false)));
        EXPECT_EQ(OfflineDiarizerModels::loadPLDAPsi(root), (std::vector<double>{1.5, -2})) << extra;
        // With fewer than four bytes there is no whole value at all, which counts as an empty
        // tensor and not as a decoding failure.
        DuzudAdeve::testing::writeFile(top, psiFile(base64(std::string(extra, 'x'), false)));
        EXPECT_EQ(errorText([&] { OfflineDiarizerModels::loadPLDAPsi(root); }),
                  "Processing failed: PLDA psi tensor is empty");
    }
    DuzudAdeve::testing::writeFile(top, psiFile(""));
    EXPECT_EQ(errorText([&] { OfflineDiarizerModels::loadPLDAPsi(root); }),
              "Processing failed: PLDA psi tensor is empty");

    // The cases are a number where text is expected, a missing psi entry, no tensors at all, and
    // padding in the middle of the base64. They share one message.
    for (const std::string& bad :
         {std::string(R"({"tensors": {"psi": {"data_base64": 12}}})"), std::string(R"({"tensors": {"phi": {}}})"),
          std::string("{}"), psiFile("QUJD=QUJD")}) {
        DuzudAdeve::testing::writeFile(top, bad);
        EXPECT_EQ(errorText([&] { OfflineDiarizerModels::loadPLDAPsi(root); }),
                  "Processing failed: Failed to decode PLDA psi parameters")
            << bad;
    }
    DuzudAdeve::testing::writeFile(top, "not json");
    // A file that is no JSON is reported by the parser's own exception, without the "Processing
    // failed" wrapping.
    EXPECT_THROW(OfflineDiarizerModels::loadPLDAPsi(root), nlohmann::json::parse_error);
}

}  // namespace
