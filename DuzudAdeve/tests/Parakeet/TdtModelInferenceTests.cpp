/*
 * Checks the steps around the TDT decoder that handle raw model output: reading encoder frames in
 * either axis order, bringing the decoder projection to one layout, unpacking typed outputs, and
 * swapping a chosen token for another candidate by script or by blocklist. The tests call these
 * functions directly on small arrays and vocabularies, so no model is loaded. Malformed input is
 * compared by its full message through processingFailure, so the wording of those messages is
 * fixed here too. The two filters change label and score in place, which is why the tests hand
 * them local variables and look at those afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"
#include "DuzudAdeve/testing/ProcessingFailure.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::processingFailure;
using platform::ArrayDataType;
using platform::MultiArray;

// Element (0, i, j) = 1000 i + j.
MultiArray numbered(std::int64_t d1, std::int64_t d2, ArrayDataType type = ArrayDataType::float32) {
    // Values stay distinct while d2 is at most 1000, so a read from a wrong row or column shows up
    // as a wrong number.
    MultiArray array({1, d1, d2}, type);
    for (std::int64_t i = 0; i < d1; ++i)
        for (std::int64_t j = 0; j < d2; ++j) array.setValue(std::vector<std::int64_t>{0, i, j}, 1000.0 * i + j);
    return array;
}

TEST(EncoderFrameView, FindsTheHiddenAxisAndCopiesFrames) {
    struct Row {
        std::int64_t d1, d2;
        int validLength;
        int hiddenAxis;
        int count;
    };
    // A valid length past the array is cut to the time axis, so 99 gives 5 frames, while 3 keeps
    // only the first 3. In the 8 by 8 row both axes match the hidden size, and axis 1 is taken.
    const Row rows[] = {{8, 5, 99, 1, 5}, {8, 5, 3, 1, 3}, {5, 8, 99, 2, 5}, {8, 8, 99, 1, 8}};
    for (const Row& row : rows) {
        const EncoderFrameView view(numbered(row.d1, row.d2), row.validLength, 8);
        EXPECT_EQ(view.hiddenAxis, row.hiddenAxis);
        EXPECT_EQ(view.timeAxis, 3 - row.hiddenAxis);
        EXPECT_EQ(view.count, row.count);

        // Room for 8 values at stride 2. No element of the source is negative, so a slot still at
        // -1 was not written.
        std::vector<float> frame(16, -1);
        view.copyFrame(2, frame.data(), 2);  // every other destination element
        for (int k = 0; k < 8; ++k) {
            const float expected = row.hiddenAxis == 1 ? 1000.0f * k + 2 : 2000.0f + k;
            EXPECT_EQ(frame[static_cast<std::size_t>(2 * k)], expected);
            EXPECT_EQ(frame[static_cast<std::size_t>(2 * k + 1)], -1);
        }
        // The first index past the end must fail by the clamped count, not by the array's size:
        // with a valid length of 3, index 3 is refused although the array holds 5 frames.
        EXPECT_EQ(processingFailure([&] { view.copyFrame(row.count, frame.data(), 1); }),
                  "Encoder frame index out of range: " + std::to_string(row.count));
    }
}

TEST(EncoderFrameView, RejectsMalformedOutputs) {
    EXPECT_EQ(processingFailure([] {
                  EncoderFrameView(MultiArray({1, 188}, ArrayDataType::float32), 10, 8);
              }),
              "Invalid encoder output shape: [1, 188]");
    EXPECT_EQ(processingFailure([] {
                  EncoderFrameView(MultiArray({2, 8, 4}, ArrayDataType::float32), 10, 8);
              }),
              "Unsupported batch dimension: 2");
    EXPECT_EQ(processingFailure([] {
                  EncoderFrameView(MultiArray({1, 6, 4}, ArrayDataType::float32), 10, 8);
              }),
              "Encoder hidden size mismatch: [1, 6, 4], expected 8");
    // The array has 4 frames, but a valid length of 0 leaves none, and that is an error rather
    // than an empty view.
    EXPECT_EQ(processingFailure([] { EncoderFrameView(numbered(8, 4), 0, 8); }), "Encoder output has no frames");
    EXPECT_EQ(processingFailure([] { EncoderFrameView(numbered(8, 4, ArrayDataType::float16), 4, 8); }),
              "Unsupported encoder output type: float16");
}

TEST(TdtModelInference, NormalisesBothProjectionLayouts) {
    MultiArray flat({1, 1, 640}, ArrayDataType::float32);
    MultiArray column({1, 640, 1}, ArrayDataType::float32);
    for (int i = 0; i < 640; ++i) {
        flat.setValue(i, i * 0.5);
        column.setValue(i, i * 0.5);
    }
    // Being const fixes only the handle: the values are written to the buffer behind it, and the
    // returned array must share that buffer rather than be a copy.
    const MultiArray destination({1, 640, 1}, ArrayDataType::float32);
    const MultiArray fromFlat = TdtModelInference::normalizeDecoderProjection(flat, destination);
    EXPECT_TRUE(fromFlat.sharesBufferWith(destination));
    const MultiArray fromColumn = TdtModelInference::normalizeDecoderProjection(column, std::nullopt);
    for (int i = 0; i < 640; ++i) {
        ASSERT_EQ(fromFlat.value(i), i * 0.5);
        ASSERT_EQ(fromColumn.value(i), i * 0.5);
    }

    auto fails = [&](const MultiArray& projection, const std::optional<MultiArray>& target = std::nullopt) {
        return processingFailure([&] { TdtModelInference::normalizeDecoderProjection(projection, target); });
    };
    EXPECT_EQ(fails(MultiArray({1, 640}, ArrayDataType::float32)), "Invalid decoder projection rank: [1, 640]");
    EXPECT_EQ(fails(MultiArray({2, 640, 1}, ArrayDataType::float32)), "Unsupported decoder batch dimension: 2");
    EXPECT_EQ(fails(MultiArray({1, 640, 1}, ArrayDataType::float16)), "Unsupported decoder projection type: float16");
    // This shape has 640 elements in all but no axis of 640, so the right element count does not
    // make up for a wrong shape.
    EXPECT_EQ(fails(MultiArray({1, 320, 2}, ArrayDataType::float32)),
              "Decoder projection hidden size mismatch: [1, 320, 2]");
    EXPECT_EQ(fails(MultiArray({1, 640, 2}, ArrayDataType::float32)),
              "Decoder projection time axis must be 1: [1, 640, 2]");
    EXPECT_EQ(fails(column, MultiArray({1, 640, 2}, ArrayDataType::float32)),
              "Prepared decoder step shape mismatch: 1x640x2");
}

TEST(TdtModelInference, ExtractsTypedOutputs) {
    const platform::DictionaryFeatureProvider outputs(
        {{"ids", MultiArray::of<std::int32_t>({1, 3}, {4, 5, 6})}, {"logits", MultiArray::of<float>({3}, {1, 2, 3})}});
    EXPECT_EQ(TdtModelInference::extractInt32Array(outputs, "ids"), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(TdtModelInference::extractFloat32Array(outputs, "logits"), (std::vector<float>{1, 2, 3}));
    // An absent name gives an empty optional, whereas a present one of the wrong type is an error,
    // so a caller can tell the two apart.
    EXPECT_FALSE(TdtModelInference::extractInt32Array(outputs, "missing"));
    EXPECT_EQ(processingFailure([&] { TdtModelInference::extractInt32Array(outputs, "logits"); }),
              "Expected Int32 for logits, got float32");
    EXPECT_EQ(processingFailure([&] { TdtModelInference::extractFloat32Array(outputs, "ids"); }),
              "Expected Float32 for ids, got int32");
}

TEST(TdtCandidateFilters, ScriptFilter) {
    const std::string mark = "\xE2\x96\x81";
    // Piece 6 is split into two literals because a hex escape takes in every hex digit that
    // follows it, so the final e would become part of the escape.
    const TokenVocabulary vocabulary{{1, mark + "the"},
                                     {2, "\xD0\xBF\xD1\x80\xD0\xB8"},
                                     {3, mark},
                                     {4, "42!"},
                                     {5, "caf\xC3\xA9"},
                                     {6,
                                      "stra\xC3\x9F"
                                      "e"},
                                     {7, "\xCE\xB1"}};
    // Ids and logits pair up by position. For token 1 and Russian, candidate 1 is Latin and 7 is
    // Greek, so 2 is the one left to take, although 1 has the higher logit.
    const std::vector<int> ids{1, 2, 7};
    const std::vector<float> logits{3, 2, 1};
    struct Row {
        int token;
        Language language;
        int expected;
    };
    const Row rows[] = {
        {1, Language::russian, 2},  // Latin piece -> best Cyrillic candidate
        {1, Language::english, 1},   {1, Language::greek, 7},
        {3, Language::russian, 3},                               // only the mark: empty after cleaning, never replaced
        {4, Language::greek, 4},                                 // digits and punctuation match every script
        {5, Language::english, 5},   {5, Language::russian, 2},  // é is Latin only
        {6, Language::serbian, 2},                               // so is ß
        {2, Language::english, 1},   {8192, Language::russian, 8192},  // blank
        {99, Language::russian, 99},                                   // no vocabulary entry
    };
    for (const Row& row : rows) {
        int label = row.token;
        float score = 0.5f;
        TdtDecoderV3::tokenLanguageFilter(label, score, ids, logits, row.language, &vocabulary, 8192);
        EXPECT_EQ(label, row.expected) << row.token;
        if (label == row.token) {
            EXPECT_EQ(score, 0.5f);
        }
    }

    // No candidate in the script: token and confidence stay as the joint gave them.
    int label = 1;
    float score = 0.7f;
    TdtDecoderV3::tokenLanguageFilter(label, score, std::vector<int>{1, 5}, std::vector<float>{2, 1}, Language::greek,
                                      &vocabulary, 8192);
    EXPECT_EQ(label, 1);
    EXPECT_EQ(score, 0.7f);
    // Absent pieces of the call change nothing.
    TdtDecoderV3::tokenLanguageFilter(label, score, std::nullopt, logits, Language::russian, &vocabulary, 8192);
    TdtDecoderV3::tokenLanguageFilter(label, score, ids, logits, Language::russian, nullptr, 8192);
    TdtDecoderV3::tokenLanguageFilter(label, score, std::vector<int>{}, logits, Language::russian, &vocabulary, 8192);
    EXPECT_EQ(label, 1);
}

TEST(TdtCandidateFilters, EnglishBlocklist) {
    EXPECT_EQ(TdtDecoderV3::englishBlocklistIds().size(), 44u);
    const std::string mark = "\xE2\x96\x81";
    const TokenVocabulary vocabulary{
        {506, mark + "the"}, {1502, mark + "and"}, {10, mark + "le"}, {11, "\xD0\xB8"}, {12, "x"}};
    // Starts from a score of 0.9, so a pair that comes back with its label and 0.9 was left alone.
    auto apply = [&](int token, const std::vector<int>& ids, const std::vector<float>& logits) {
        int label = token;
        float score = 0.9f;
        TdtDecoderV3::applyEnglishBlocklist(label, score, ids, logits, vocabulary, 8192);
        return std::pair{label, score};
    };

    auto [label, score] = apply(506, {506, 10, 11}, {3, 2, 1});
    EXPECT_EQ(label, 10);
    // Softmax over the candidate logits 3, 2, 1, taken relative to the largest. The blocked token
    // stays in the denominator, so the replacement is not scored as if 506 had been absent.
    EXPECT_NEAR(score, std::exp(-1.0) / (1 + std::exp(-1.0) + std::exp(-2.0)), 1e-6);  // about 0.245

    EXPECT_EQ(apply(506, {506, 8192, 1502}, {3, 2, 1}), std::pair(506, 0.9f));  // nothing allowed remains
    EXPECT_EQ(apply(506, {506, 11, 99}, {3, 2, 1}), std::pair(506, 0.9f));      // Cyrillic or unknown only
    // The blocklist acts on the chosen label: 506 has the higher logit among the candidates, but
    // that does not matter when the label is 10.
    EXPECT_EQ(apply(10, {506, 12}, {3, 2}), std::pair(10, 0.9f));               // not blocklisted
    EXPECT_EQ(apply(8192, {506, 12}, {3, 2}), std::pair(8192, 0.9f));
    EXPECT_EQ(apply(506, {}, {}), std::pair(506, 0.9f));
    EXPECT_EQ(apply(506, {12, 10}, {1, 1}).first, 12);  // equal logits: the earlier one
}

}  // namespace
