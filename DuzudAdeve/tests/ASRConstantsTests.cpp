/*
 * Pins the recogniser's constants to one another and checks its frame, sample and punctuation
 * helpers against small tables.
 */
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/ASRConstants.h"

namespace {

namespace C = DuzudAdeve::ASRConstants;

TEST(ASRConstants, DerivedValuesAgreeWithTheirParts) {
    EXPECT_EQ(C::maxModelSamples, static_cast<int>(C::maxDurationSeconds * C::sampleRate));
    EXPECT_EQ(C::samplesPerEncoderFrame, C::melHopSize * C::encoderSubsampling);
    EXPECT_DOUBLE_EQ(C::secondsPerEncoderFrame, static_cast<double>(C::samplesPerEncoderFrame) / C::sampleRate);
    EXPECT_EQ(C::sentencePieceWordBoundary, "\xE2\x96\x81");
    EXPECT_EQ(C::punctuationTokens, (std::array<int, 3>{7883, 7956, 8020}));
    EXPECT_EQ(C::sentenceFinalPunctuation().size(), 6u);
}

TEST(ASRConstants, EncoderFramesAndMinimumSamples) {
    // A started frame counts as a whole one: 1281 samples need 2 frames of 1280, and 240000 / 1280
    // = 187.5 becomes 188.
    const std::pair<std::int64_t, std::int64_t> frames[] = {{0, 0}, {1, 1}, {1280, 1}, {1281, 2}, {240000, 188}};
    for (auto [samples, expected] : frames) EXPECT_EQ(C::calculateEncoderFrames(samples), expected) << samples;
    // The minimum is 0.3 s at each of these rates, for instance 44100 * 0.3 = 13230.
    const std::pair<std::int64_t, std::int64_t> minimum[] = {{16000, 4800}, {44100, 13230}, {22050, 6615}};
    for (auto [rate, expected] : minimum) EXPECT_EQ(C::minimumRequiredSamples(rate), expected) << rate;
}

TEST(ASRConstants, PunctuationIdsDropAtMostOneLeadingMark) {
    const std::unordered_map<int, std::string> vocabulary = {
        {5, "\u2581."},      {6, "."},       {7, " ?"},   {8, "\u2581\u2581."}, {9, ".."}, {10, "\u3002"},
        {11, "\u2581hello"}, {12, "\uFF01"}, {13, "  !"},
    };
    // Id 8 still has a mark and id 13 a space after one is dropped, and id 9 holds two characters,
    // so none of them matches.
    EXPECT_EQ(C::punctuationTokenIds(vocabulary), (std::set<int>{5, 6, 7, 10, 12}));
    EXPECT_TRUE(C::punctuationTokenIds({}).empty());
}

}  // namespace
