/*
 * Drives the keyword spotter with scripted networks in place of real ones, so frame counts, scores
 * and model inputs can be worked out by hand. Tests that start from audio build a Scripted set,
 * run its spotter and read back what the front end and the encoder were called with. The others
 * hand frames of log-probabilities straight to the term search, the constrained scorer, the
 * stitching or the log-softmax. Each spotter built here takes class 4 as its blank, while the
 * log-softmax test passes a blank id of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "DuzudAdeve/src/ASR/CTC/CtcKeywordSpotterInternals.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
using Internals = CtcKeywordSpotterInternals;
constexpr float spotterInf = std::numeric_limits<float>::infinity();



// A front end whose "audio" is declared as given, answering 188 frames of mel features, and an encoder
// answering `classes` scores per frame (the class `t % classes` leads at frame t) under the names asked.
struct Scripted {
    // Shared with the models inside the spotter, so a test can count predictions and read recorded
    // inputs after a run.
    std::shared_ptr<ScriptedModel> mel;
    std::shared_ptr<ScriptedModel> encoder;
    CtcKeywordSpotter spotter;

    static Scripted make(ArrayDataType audioType, std::vector<std::int64_t> audioShape, std::vector<std::string> outputs,
                         std::vector<std::int64_t> outputShape = {1, 188, 5}) {
        // The spotter types and shapes its audio array by this declaration, which is why the tests
        // vary it; the encoder is given no description.
        platform::ModelDescription melDescription;
        melDescription.inputs = {{"audio", audioType, audioShape}, {"audio_length", ArrayDataType::int32, {1}}};
        auto mel = std::make_shared<ScriptedModel>("MelSpectrogram", melDescription);
        mel->setResponder([](const FeatureMap&) {
            return FeatureMap{{"melspectrogram_features", MultiArray({1, 4, 188}, ArrayDataType::float32)},
                              {"mel_length", MultiArray::of<std::int32_t>({1}, {188})}};
        });
        auto encoder = std::make_shared<ScriptedModel>("AudioEncoder");
        // Captured by value, because the responder is called after make has returned and its
        // parameters are gone.
        encoder->setResponder([outputs, outputShape](const FeatureMap&) {
            FeatureMap out;
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                MultiArray scores(outputShape, ArrayDataType::float32);
                scores.fill(0);
                // Only a rank-3 shape has a frame and a class to score; any other is answered as
                // plain zeros, enough to reach the rank check. With five classes, frame 7 is led
                // by class 7 % 5 = 2, at 5 under the first name and 6 under the second.
                if (outputShape.size() == 3)
                    for (std::int64_t t = 0; t < outputShape[1]; ++t)
                        scores.setValue(std::vector<std::int64_t>{0, t, t % outputShape[2]}, 5.0 + static_cast<double>(k));
                out.emplace(outputs[k], scores);
            }
            return out;
        });
        CtcModels models{mel, encoder, {}, {}, CtcModelVariant::ctc110m};
        return Scripted{mel, encoder, CtcKeywordSpotter(models, 4)};
    }
};

CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms) {
    CustomVocabularyContext context;
    context.terms = std::move(terms);
    return context;
}

TEST(CtcKeywordSpotter, WindowsOverLongAudio) {
    using Windows = std::vector<std::pair<int, int>>;
    // A window holds 240,000 samples and the next starts 208,000 later, so neighbours share
    // 32,000. One sample too many already opens a second window, and the last one ends with the
    // audio instead of running to full length: 416,000 + 240,000 would pass 640,000.
    EXPECT_EQ(Internals::windows(240000), (Windows{{0, 240000}}));
    EXPECT_EQ(Internals::windows(240001), (Windows{{0, 240000}, {208000, 240001}}));
    EXPECT_EQ(Internals::windows(640000), (Windows{{0, 240000}, {208000, 448000}, {416000, 640000}}));
    EXPECT_TRUE(Internals::windows(0).empty());

    auto s = Scripted::make(ArrayDataType::float32, {240000}, {"ctc_head_raw_output"});
    // An empty vocabulary still runs the networks and returns the log-probabilities, which is all
    // this test needs.
    const auto one = s.spotter.spotKeywordsWithLogProbs(std::vector<float>(240000, 0.1f), vocabularyOf({}));
    EXPECT_EQ(one.totalFrames, 188);  // a full window is not trimmed
    EXPECT_EQ(s.mel->predictionCount(), 1u);
    const auto two = s.spotter.spotKeywordsWithLogProbs(std::vector<float>(240001, 0.1f), vocabularyOf({}));
    // The count runs on from the first call: one window then, two more now.
    EXPECT_EQ(s.mel->predictionCount(), 3u);
    // The second window holds 32,001 samples, 26 frames: the overlap's 25 are averaged into the last
    // frames of the first, one is new.
    EXPECT_EQ(two.totalFrames, 189);
    // Index 0 is the first call's only window, 1 and 2 are the second call's, so this is the short
    // window's true length, 240,001 - 208,000, without padding.
    const auto inputs = s.mel->recordedInputs();
    EXPECT_EQ(inputs[2].at("audio_length").value(0), 32001);
}

TEST(CtcKeywordSpotter, ShortAudioIsTrimmedToTheFramesItReaches) {
    auto s = Scripted::make(ArrayDataType::float32, {240000}, {"ctc_head_raw_output"});
    // A frame covers 240,000 / 188, about 1,276.6 samples, so 16,000 samples reach 12.53 frames,
    // rounded up to 13 of the 188 the encoder answers.
    const auto result = s.spotter.spotKeywordsWithLogProbs(std::vector<float>(16000, 0.1f), vocabularyOf({}));
    EXPECT_EQ(result.totalFrames, 13);
    // The duration comes from the audio length over the frames kept, here 1/13 s, and not from the
    // fixed window ratio.
    EXPECT_NEAR(result.frameDuration, 16000.0 / 13 / 16000, 1e-12);
    EXPECT_TRUE(s.spotter.spotKeywordsWithLogProbs({}, vocabularyOf({})).logProbs.empty());
    // Each frame is a distribution.
    double sum = 0;
    for (float v : result.logProbs[0]) sum += std::exp(v);
    EXPECT_NEAR(sum, 1.0, 1e-5);
}

TEST(CtcKeywordSpotter, StitchingAveragesInProbability) {
    // With an overlap of one, the last row of the matrix and the first new row merge: (0.2 + 0.4)
    // / 2 = 0.3, where averaging the logarithms would give about 0.28. The other new row is
    // appended, making 2 + 2 - 1 = 3 rows.
    CtcLogProbs matrix{{std::log(0.9f), -spotterInf}, {std::log(0.2f), -spotterInf}};
    Internals::stitch(matrix, CtcLogProbs{{std::log(0.4f), -spotterInf}, {0.0f, 0.0f}}, 1);
    ASSERT_EQ(matrix.size(), 3u);
    EXPECT_NEAR(std::exp(matrix[1][0]), 0.3f, 1e-6);
    // Two impossible classes average to zero probability, which must come back as minus infinity
    // and not as NaN.
    EXPECT_EQ(matrix[1][1], -spotterInf);
    EXPECT_NEAR(std::exp(matrix[0][0]), 0.9f, 1e-6);
}

TEST(CtcKeywordSpotter, InputsAndOutputsAsTheModelsDeclareThem) {
    // A rank-2 half-precision "audio" gets a [1, 240000] float16 array.
    auto half = Scripted::make(ArrayDataType::float16, {1, 240000}, {"ctc_head_raw_output"});
    half.spotter.spotKeywordsWithLogProbs(std::vector<float>(100, 0.5f), vocabularyOf({}));
    const auto audio = half.mel->recordedInputs()[0].at("audio");
    EXPECT_EQ(audio.dataType(), ArrayDataType::float16);
    EXPECT_EQ(audio.shape(), (MultiArray::Shape{1, 240000}));
    // 0.5 is exact in half precision, so equality holds; sample 99 is the last given and the rest
    // of the window is zeros.
    EXPECT_EQ(audio.value(99), 0.5);
    EXPECT_EQ(audio.value(100), 0.0);
    const auto encoderInputs = half.encoder->recordedInputs()[0];
    EXPECT_EQ(encoderInputs.at("mel_length").value(0), 188);
    EXPECT_EQ(encoderInputs.at("input_1").dataType(), ArrayDataType::float16);
    EXPECT_EQ(encoderInputs.at("input_1").value(0), 1.0);

    // Both head outputs: the raw one is read (it leads by 5 where the other leads by 6).
    auto both = Scripted::make(ArrayDataType::float32, {240000}, {"ctc_head_raw_output", "ctc_head_output"});
    const auto frames = both.spotter.spotKeywordsWithLogProbs(std::vector<float>(240000, 0.1f), vocabularyOf({})).logProbs;
    // Frame 0 is led by class 0 with 5 against four zeros, so its log-softmax is -ln(1 + 4e^-5),
    // about -0.027. Reading the other output would give about -0.010, well outside the tolerance.
    EXPECT_NEAR(frames[0][0], -std::log(1 + 4 * std::exp(-5.0f)), 1e-5);

    auto rank2 = Scripted::make(ArrayDataType::float32, {240000}, {"ctc_head_output"}, {1, 188});
    try {
        rank2.spotter.spotKeywordsWithLogProbs(std::vector<float>(10, 0.1f), vocabularyOf({}));
        FAIL() << "a rank-2 head output was read";
    } catch (const ASRError& error) {
        // The whole message is compared, including how the shape is printed, so rewording it
        // breaks this test.
        EXPECT_EQ(std::string(error.what()), "ASR processing failed: Unexpected CTC output rank: [1, 188]");
    }
    auto none = Scripted::make(ArrayDataType::float32, {240000}, {"logits"});
    // An output under neither head name is an error, not a guess at the only output there is.
    EXPECT_THROW(none.spotter.spotKeywordsWithLogProbs(std::vector<float>(10, 0.1f), vocabularyOf({})), ASRError);
}

TEST(CtcKeywordSpotter, ThresholdsAndSkippedTerms) {
    auto s = Scripted::make(ArrayDataType::float32, {240000}, {"ctc_head_raw_output"});
    // Twenty frames where the blank (4) leads and the five tokens 0..3, 0 score ln 0.07 around it:
    // a normalised score of about -2.66 per token, spread by the blanks between.
    CtcLogProbs frames(20, std::vector<float>(5, std::log(0.01f)));
    for (auto& f : frames) f[4] = std::log(0.96f);
    // The ids land on frames 2, 4, 6, 8 and 10, with a blank-led frame between neighbours. Class 0
    // comes twice, at frames 2 and 10, so order matters as well as identity.
    const std::vector<int> five{0, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) frames[static_cast<std::size_t>(2 + 2 * i)][static_cast<std::size_t>(five[static_cast<std::size_t>(i)])] = std::log(0.5f);
    const float score = s.spotter.ctcWordSpotConstrained(frames, five, 0, 20).score;
    ASSERT_LT(score, -0.5f);
    const auto terms = vocabularyOf({CustomVocabularyTerm("fivetoken", 1, std::nullopt, std::nullopt, five)});
    // minScore just above the score: relaxed by 2 for the two tokens past the third, it is found.
    EXPECT_EQ(s.spotter.spotKeywordsFromLogProbs(frames, 0.08, terms, score + 1.9f).detections.size(), 1u);
    // Here the relaxed minimum is still 0.1 above the score, so the term is dropped.
    EXPECT_TRUE(s.spotter.spotKeywordsFromLogProbs(frames, 0.08, terms, score + 2.1f).detections.empty());
    // Without a minimum, -15 whatever the length.
    const auto found = s.spotter.spotKeywordsFromLogProbs(frames, 0.08, terms);
    ASSERT_EQ(found.detections.size(), 1u);
    // The start is the first token's frame and the end is one past the last token's, 10 + 1. Times
    // are frames times the duration passed in: 2 * 0.08 = 0.16.
    EXPECT_EQ(found.detections[0].startFrame, 2);
    EXPECT_EQ(found.detections[0].endFrame, 11);
    EXPECT_NEAR(found.detections[0].startTime, 0.16, 1e-12);
    EXPECT_EQ(found.totalFrames, 20);

    // The minimum of -1000 lets through whatever these frames can score, so an empty result means
    // the terms were skipped. An empty CTC id list counts as given: it does not fall back to the
    // plain token ids.
    const auto skipped = vocabularyOf({CustomVocabularyTerm("ab", 1, std::nullopt, std::nullopt, std::vector<int>{0}),
                                       CustomVocabularyTerm("empty", 1, std::nullopt, std::vector<int>{0},
                                                            std::vector<int>{}),
                                       CustomVocabularyTerm("none")});
    EXPECT_TRUE(s.spotter.spotKeywordsFromLogProbs(frames, 0.08, skipped, -1000).detections.empty());
    // With no CTC ids at all, the plain token ids are searched instead.
    const auto byTokenIds =
        vocabularyOf({CustomVocabularyTerm("plain", 1, std::nullopt, std::vector<int>{0, 1}, std::nullopt)});
    EXPECT_FALSE(s.spotter.spotKeywordsFromLogProbs(frames, 0.08, byTokenIds, -1000).detections.empty());
}

TEST(CtcKeywordSpotter, ConstrainedScoringEdges) {
    auto s = Scripted::make(ArrayDataType::float32, {240000}, {"ctc_head_raw_output"});
    CtcLogProbs frames(10, std::vector<float>{-5.f, -5.f, -5.f, -5.f, -0.1f});
    frames[6][1] = -0.2f;
    // A start below zero is clamped to 0, and the empty range then yields the no-match score.
    const auto outside = s.spotter.ctcWordSpotConstrained(frames, {1}, -5, 0);
    EXPECT_EQ(outside.score, -spotterInf);
    EXPECT_EQ(outside.startFrame, 0);
    // Three tokens need at least three frames and the window has two; the result still reports the
    // window's own start.
    const auto shortWindow = s.spotter.ctcWordSpotConstrained(frames, {1, 2, 3}, 4, 6);
    EXPECT_EQ(shortWindow.score, -spotterInf);
    EXPECT_EQ(shortWindow.startFrame, 4);
    EXPECT_EQ(s.spotter.ctcWordSpotConstrained(frames, {}, 0, 10).score, -spotterInf);
    // The frames reported are counted from the start of the matrix, not of the window: the peak is
    // at 6 although the search began at 3.
    const auto found = s.spotter.ctcWordSpotConstrained(frames, {1}, 3, 10);
    EXPECT_FLOAT_EQ(found.score, -0.2f);
    EXPECT_EQ(found.startFrame, 6);
    EXPECT_EQ(found.endFrame, 7);
}

TEST(CtcKeywordSpotter, LogSoftmaxWithABlankBias) {
    const CtcLogProbs raw{{1.f, 2.f, 3.f, 4.f, 0.f}, {1.f, 2.f}, {}};
    const auto plain = CtcKeywordSpotter::applyLogSoftmax(raw, 3, 1.0f, 0.0f);
    const auto biased = CtcKeywordSpotter::applyLogSoftmax(raw, 3, 1.0f, 0.5f);
    // The bias is subtracted after normalising, so only the blank's value moves; applied before
    // the softmax it would shift the other classes too.
    for (std::size_t c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(biased[0][c], plain[0][c] - (c == 3 ? 0.5f : 0.0f));
    EXPECT_EQ(biased[1], plain[1]);  // shorter than the blank id: no bias
    EXPECT_TRUE(biased[2].empty());
    // The temperature divides the raw scores, halving the gap between 4 and 3 to 0.5.
    const auto warm = CtcKeywordSpotter::applyLogSoftmax(raw, 3, 2.0f, 0.0f);
    EXPECT_NEAR(warm[0][3] - warm[0][2], 0.5f, 1e-6);
}

}  // namespace
