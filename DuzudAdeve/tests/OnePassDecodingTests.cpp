// The pieces the one-pass recognisers share: the best id per position and the vocabulary reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/src/ASR/LogitsArgmax.h"
#include "DuzudAdeve/src/ASR/PieceVocabulary.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using platform::ArrayDataType;
using platform::MultiArray;

TEST(LogitsArgmax, PicksTheBestIdPerPositionWithTheLowestIndexOnTies) {
    // The shape is [1, positions, ids], so each line of values below is one position with three
    // scores.
    const auto logits = MultiArray::of<float>({1, 4, 3}, {0.1f, 0.9f, 0.2f,    //
                                                          5.0f, 5.0f, -1.0f,   // tie: lowest index
                                                          -3.0f, -2.0f, -1.0f,  //
                                                          7.0f, 0.0f, 0.0f});
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(logits, 4), (std::vector<int>{1, 0, 2, 0}));
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(logits, 2), (std::vector<int>{1, 0}));  // only the first positions
    // Zero positions is a valid request and gives an empty list, not an error.
    EXPECT_TRUE(LogitsArgmax::argmaxPerFrame(logits, 0).empty());
}

TEST(LogitsArgmax, ReadsHalfFloatsAndStridedLayouts) {
    std::vector<std::uint16_t> half;
    // The first position holds 0, 0.5 and 2, so id 2 wins. The second holds −4, 1 and −8, so id 1
    // wins. Compared as plain 16-bit integers, the negative values would look largest because of
    // their sign bit.
    for (const float v : {0.0f, 0.5f, 2.0f, -4.0f, 1.0f, -8.0f}) half.push_back(platform::floatToHalf(v));
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(MultiArray::of<std::uint16_t>({1, 2, 3}, half), 2),
              (std::vector<int>{2, 1}));

    // Position-major storage seen as [1, 2 positions, 3 ids]: ids are 2 elements apart, positions 1.
    std::vector<float> transposed{0.0f, 9.0f,   // id 0 of positions 0, 1
                                  3.0f, 1.0f,   // id 1
                                  1.0f, 2.0f};  // id 2
    // With these strides the score of id k at position p is element p + 2k. Position 0 reads 0, 3,
    // 1 and picks id 1, position 1 reads 9, 1, 2 and picks id 0. Taken as packed rows, position 1
    // would read 1, 1, 2 and pick id 2.
    const auto strided = MultiArray::wrap(transposed.data(), transposed.size() * sizeof(float), {1, 2, 3},
                                          ArrayDataType::float32, {6, 1, 2});
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(strided, 2), (std::vector<int>{1, 0}));

    // Padded rows: each position's 2 ids followed by 2 unused values that would win if read.
    std::vector<float> padded{1.0f, 2.0f, 99.0f, 99.0f, 4.0f, 3.0f, 99.0f, 99.0f};
    // The stride of 4 makes position 1 start at element 4, where it reads 4 and 3 and picks id 0.
    // Each position must look at the 2 ids of the shape and not at the 4 elements of the stride.
    const auto wide = MultiArray::wrap(padded.data(), padded.size() * sizeof(float), {1, 2, 2},
                                       ArrayDataType::float32, {8, 4, 1});
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(wide, 2), (std::vector<int>{1, 0}));
}

TEST(LogitsArgmax, RefusesArraysItCannotReadAsScores) {
    // Each array breaks one condition: integer elements, a missing batch dimension, and one
    // position where two are asked for.
    const auto ints = MultiArray::of<std::int32_t>({1, 1, 2}, {0, 1});
    const auto flat = MultiArray::of<float>({1, 2}, {0.0f, 1.0f});
    const auto short_ = MultiArray::of<float>({1, 1, 2}, {0.0f, 1.0f});
    EXPECT_THROW(LogitsArgmax::argmaxPerFrame(ints, 1), ASRError);
    EXPECT_THROW(LogitsArgmax::argmaxPerFrame(flat, 1), ASRError);
    EXPECT_THROW(LogitsArgmax::argmaxPerFrame(short_, 2), ASRError);
}

TEST(PieceVocabulary, ReadsAnArrayOrAnObjectOfPieces) {
    const PieceVocabulary expected{{0, "<blank>"}, {1, "中"}, {2, "▁hel@@"}, {3, "lo"}};
    // In the array form the index of a piece is its id. In the object form the name is the id, and
    // both have to end in the same map.
    EXPECT_EQ(parsePieceVocabulary(R"(["<blank>", "中", "▁hel@@", "lo"])"), expected);
    EXPECT_EQ(parsePieceVocabulary(R"({"0": "<blank>", "1": "中", "2": "▁hel@@", "3": "lo"})"), expected);
    // Names that are no decimal integer are skipped, and not counted.
    const auto object = parsePieceVocabulary(R"({"0": "<blank>", "abc12": "x", "+1": "中"})");
    // "+1" is read as the number 1, while "abc12" is skipped although it contains digits.
    EXPECT_EQ(object, (PieceVocabulary{{0, "<blank>"}, {1, "中"}}));

    ScratchFolder folder;
    writeFile(folder / "vocab.json", R"(["a", "b"])");
    EXPECT_EQ(readPieceVocabulary(folder / "vocab.json"), (PieceVocabulary{{0, "a"}, {1, "b"}}));
    // The test asks just for a failure here and leaves the exception type open.
    EXPECT_ANY_THROW(readPieceVocabulary(folder / "missing.json"));
}

TEST(PieceVocabulary, RefusesEveryOtherShapeWithOneMessage) {
    // The list covers valid JSON of the wrong kind, text that is no JSON, a piece that is no
    // string in either form, and bytes that are not valid UTF-8.
    for (const char* json : {"42", "not json at all", R"(["a", 1])", R"({"0": ["a"]})", "", "\xff\xfe"}) {
        SCOPED_TRACE(json);
        try {
            parsePieceVocabulary(json);
            // Reached when the parser returns normally. Without it, an accepted input would pass
            // the test unnoticed, since the checks live in the catch block.
            ADD_FAILURE() << "accepted";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            EXPECT_EQ(error.message(), "Failed to parse vocab.json (expected array or dict)");
        }
    }
}

}  // namespace
