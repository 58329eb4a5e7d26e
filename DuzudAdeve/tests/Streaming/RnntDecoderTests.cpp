// The end-of-utterance transducer decoder over scripted prediction and joint networks: frame limits,
// two symbols a frame, the end-of-utterance stop, the carried state and the fused path.
#include <gtest/gtest.h>

#include <deque>

#include "DuzudAdeve/src/ASR/ParakeetEOU/RnntDecoder.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;

// A decoder network whose state is the number of tokens fed so far and whose output is [1, 640, U].
std::shared_ptr<ScriptedModel> predictionNetwork(std::int64_t positions = 1) {
    auto model = std::make_shared<ScriptedModel>("decoder");
    model->setResponder([positions](const FeatureMap& in) {
        // A zero state gives 1 after the first token, so a test can read from h_in how many tokens
        // the carried state has seen.
        const float fed = static_cast<float>(in.at("h_in").value(std::int64_t{0})) + 1;
        MultiArray out({1, 640, positions}, platform::ArrayDataType::float32);
        for (std::int64_t u = 0; u < positions; ++u) {
            // Only channel 0 is written with the position number, so tests must look at the first
            // value of a decoder step.
            const std::int64_t at[] = {0, 0, u};
            out.setValue(at, static_cast<double>(u));  // tells the joint which position it got
        }
        MultiArray h({1, 1, 640}, platform::ArrayDataType::float32);
        h.fill(fed);
        return FeatureMap{{"decoder", out}, {"h_out", h}, {"c_out", h.clone()}};
    });
    return model;
}

// A joint answering the scripted token ids in order (blank once they run out).
std::shared_ptr<ScriptedModel> joint(std::vector<int> ids) {
    auto model = std::make_shared<ScriptedModel>("joint_decision");
    // The queue is shared because the responder is a const callable that may be copied; every copy
    // has to consume the same script.
    auto queue = std::make_shared<std::deque<int>>(ids.begin(), ids.end());
    model->setResponder([queue](const FeatureMap&) {
        // A decoder that asks too often just gets blanks, so extra calls show only in the
        // prediction count.
        int id = RnntDecoder::blankId;
        if (!queue->empty()) {
            id = queue->front();
            queue->pop_front();
        }
        return FeatureMap{{"token_id", MultiArray::of<std::int32_t>({1, 1, 1}, {id})}};
    });
    return model;
}

MultiArray encoderFrames(std::int64_t frames, std::int64_t width = 4) {
    MultiArray out({1, width, frames}, platform::ArrayDataType::float32);
    for (std::int64_t t = 0; t < frames; ++t) {
        for (std::int64_t i = 0; i < width; ++i) {
            const std::int64_t at[] = {0, i, t};
            // Frame and channel can be read back from the value: frame 1, channel 2 holds 102.
            out.setValue(at, static_cast<double>(100 * t + i));
        }
    }
    return out;
}

constexpr int blank = RnntDecoder::blankId;
constexpr int eou = RnntDecoder::eouId;

TEST(RnntDecoder, DecodesTheValidFramesWithAtMostTwoSymbolsEach) {
    // Decoding runs from frame skip up to, but not including, frame valid, limited by the frames
    // present; without a valid count it runs to the end.
    struct Case {
        const char* what;
        std::int64_t frames;
        int skip;
        std::optional<int> valid;
        std::vector<int> answers;
        std::vector<int> ids;
        std::vector<int> tokenFrames;
        std::size_t jointCalls;
    };
    // In the third-symbol case frame 0 yields 3 and 4 and reaches its limit without a blank, then
    // frame 1 yields 6 and a blank: four joint calls. With six frames and a skip of 4, token 7 and
    // a blank fall on frame 4 and the last blank on frame 5, which makes three calls.
    const Case cases[] = {
        {"valid beyond the frames decodes all", 3, 0, 9, {blank, 5, blank, blank}, {5}, {1}, 4},
        {"valid equal to skip runs nothing", 3, 2, 2, {5}, {}, {}, 0},
        {"frames count from the output's start", 6, 4, std::nullopt, {7, blank, blank}, {7}, {4}, 3},
        {"a third symbol is never asked", 2, 0, 2, {3, 4, 6, blank}, {3, 4, 6}, {0, 0, 1}, 4},
        {"blank first costs one step", 2, 0, std::nullopt, {blank, blank}, {}, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto network = predictionNetwork();
        const auto chooser = joint(c.answers);
        RnntDecoder decoder(network, chooser);
        // The 77 does not show up in the reported frames: token 7 is still expected at frame 4.
        const auto result = decoder.decodeWithEOU(encoderFrames(c.frames), 77, c.skip, c.valid);
        EXPECT_EQ(result.tokenIds, c.ids);
        EXPECT_EQ(result.tokenFrames, c.tokenFrames);
        EXPECT_FALSE(result.eouDetected);
        EXPECT_EQ(chooser->predictionCount(), c.jointCalls);
    }
}

TEST(RnntDecoder, TheEncoderStepIsReadThroughTheStridesOfItsFrame) {
    const auto chooser = joint({blank, blank});
    RnntDecoder decoder(predictionNetwork(), chooser);
    decoder.decodeWithEOU(encoderFrames(2), 0, 0, std::nullopt);
    // Both answers are blank, so there is one joint call per frame and the second input belongs to
    // frame 1.
    const auto inputs = chooser->recordedInputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].at("encoder_step").shape(), (MultiArray::Shape{1, 4, 1}));
    // In a row-major [1, 4, 2] array the channels of one frame lie two elements apart. Copying
    // four neighbouring values would mix both frames, whereas reading by stride gives 100 to 103.
    for (std::int64_t i = 0; i < 4; ++i) EXPECT_EQ(inputs[1].at("encoder_step").value(i), 100 + i);
}

TEST(RnntDecoder, EndOfUtteranceStopsAndKeepsTheHypothesis) {
    const auto network = predictionNetwork();
    // Frame 0 takes 9 and then the end of utterance. The 4 stays in the script for the second
    // call, which shows that the joint was not asked again after the stop.
    const auto chooser = joint({9, eou, 4});
    RnntDecoder decoder(network, chooser);
    const auto first = decoder.decodeWithEOU(encoderFrames(3), 0, 0, std::nullopt);
    EXPECT_EQ(first.tokenIds, std::vector<int>{9});
    EXPECT_TRUE(first.eouDetected);
    EXPECT_EQ(decoder.lastToken(), 9);
    // The network had already run on 9 and returned a state of 2, but the end of utterance
    // discards that step. The kept state is the one that produced 9.
    EXPECT_EQ(decoder.hState().value(std::int64_t{0}), 1);

    // The next call goes on from the same state and token.
    const auto second = decoder.decodeWithEOU(encoderFrames(1), 0, 0, std::nullopt);
    EXPECT_EQ(second.tokenIds, std::vector<int>{4});
    const auto fed = network->recordedInputs();
    // Two predictions per call: the first call feeds blank and 9, the second feeds 9 again and
    // then 4. Index 2 is thus where the second call begins.
    ASSERT_EQ(fed.size(), 4u);
    EXPECT_EQ(fed[2].at("targets").value(std::int64_t{0}), 9);
    EXPECT_EQ(fed[2].at("h_in").value(std::int64_t{0}), 1);

    // End of utterance on the first frame: nothing emitted, nothing changed.
    RnntDecoder fresh(predictionNetwork(), joint({eou}));
    const auto at = fresh.decodeWithEOU(encoderFrames(4), 0, 0, std::nullopt);
    EXPECT_TRUE(at.tokenIds.empty());
    EXPECT_TRUE(at.eouDetected);
    EXPECT_EQ(fresh.lastToken(), blank);
}

TEST(RnntDecoder, ResetFeedsTheBlankAndZeroStates) {
    const auto network = predictionNetwork();
    // The first decode leaves token 3 and a state of 1 behind, so without the reset the next
    // prediction would be fed those instead of blank and 0.
    RnntDecoder decoder(network, joint({3, blank, blank}));
    decoder.decodeWithEOU(encoderFrames(2), 0, 0, std::nullopt);
    decoder.resetState();
    decoder.decodeWithEOU(encoderFrames(1), 0, 0, std::nullopt);
    const auto last = network->recordedInputs().back();
    EXPECT_EQ(last.at("targets").value(std::int64_t{0}), blank);
    EXPECT_EQ(last.at("h_in").value(std::int64_t{0}), 0);
    EXPECT_EQ(last.at("c_in").shape(), (MultiArray::Shape{1, 1, 640}));
    EXPECT_EQ(last.at("target_length").value(std::int64_t{0}), 1);
}

TEST(RnntDecoder, APredictionOfSeveralPositionsIsCutToItsLast) {
    for (const std::int64_t positions : {1, 3}) {
        const auto chooser = joint({blank});
        RnntDecoder decoder(predictionNetwork(positions), chooser);
        decoder.decodeWithEOU(encoderFrames(1), 0, 0, std::nullopt);
        const auto step = chooser->recordedInputs().front().at("decoder_step");
        EXPECT_EQ(step.shape(), (MultiArray::Shape{1, 640, 1}));
        // Each position carries its own index, so three positions must give 2, the last one, and a
        // single position gives 0.
        EXPECT_EQ(step.value(std::int64_t{0}), static_cast<double>(positions - 1));
    }
}

TEST(RnntDecoder, TheFusedModelReplacesBothNetworks) {
    auto fused = std::make_shared<ScriptedModel>("fused");
    auto answers = std::make_shared<std::deque<int>>(std::deque<int>{8, blank});
    fused->setResponder([answers](const FeatureMap& in) {
        // The fused model is fed without target_length, which the separate decoder network does
        // receive.
        EXPECT_FALSE(in.contains("target_length"));
        const int id = answers->empty() ? blank : answers->front();
        if (!answers->empty()) answers->pop_front();
        MultiArray h({1, 1, 640}, platform::ArrayDataType::float32);
        h.fill(2);
        // The token id has shape [1] here and [1, 1, 1] in the scripted joint; the decoder has to
        // read both.
        return FeatureMap{{"token_id", MultiArray::of<std::int32_t>({1}, {id})}, {"h_out", h}, {"c_out", h}};
    });
    const auto network = predictionNetwork();
    const auto chooser = joint({});
    RnntDecoder decoder(network, chooser, fused);
    const auto result = decoder.decodeWithEOU(encoderFrames(1), 0, 0, std::nullopt);
    EXPECT_EQ(result.tokenIds, std::vector<int>{8});
    // One call emits 8 and the next returns the blank that ends the frame.
    EXPECT_EQ(fused->predictionCount(), 2u);
    // The counts are unsigned, so a sum of zero means that neither network ran.
    EXPECT_EQ(network->predictionCount() + chooser->predictionCount(), 0u);
    EXPECT_EQ(decoder.hState().value(std::int64_t{0}), 2);
}

TEST(RnntDecoder, MissingOutputsAndMalformedEncoderOutputsAreNamed) {
    auto silent = std::make_shared<ScriptedModel>("decoder");
    silent->setResponder([](const FeatureMap&) { return FeatureMap{}; });
    // Checks only how the message begins: rfind with position 0 can match nowhere but at the
    // start. An exception of another type is not caught here and fails the test.
    const auto expectMessage = [](RnntDecoder& decoder, const MultiArray& frames, const std::string& text) {
        try {
            decoder.decodeWithEOU(frames, 0, 0, std::nullopt);
            ADD_FAILURE() << "no error for " << text;
        } catch (const RnntDecoderError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(text, 0), 0u) << error.what();
        }
    };
    RnntDecoder noDecoderOutput(silent, joint({}));
    expectMessage(noDecoderOutput, encoderFrames(1), "RNNT decoder missing expected output: decoder");

    auto noToken = std::make_shared<ScriptedModel>("joint_decision");
    noToken->setResponder([](const FeatureMap&) { return FeatureMap{}; });
    RnntDecoder noJointOutput(predictionNetwork(), noToken);
    expectMessage(noJointOutput, encoderFrames(1), "RNNT decoder missing expected output: token_id");

    // One decoder serves both bad inputs: the first has the wrong rank, the second the right shape
    // but the wrong element type.
    RnntDecoder fine(predictionNetwork(), joint({}));
    expectMessage(fine, MultiArray({1, 4}, platform::ArrayDataType::float32), "RNNT decoder needs a float32");
    expectMessage(fine, MultiArray({1, 4, 2}, platform::ArrayDataType::float16), "RNNT decoder needs a float32");
}

}  // namespace
