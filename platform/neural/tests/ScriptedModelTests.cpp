#include <gtest/gtest.h>

#include "platform/neural/testing/ScriptedModel.h"

namespace {

using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::FeatureMap;
using platform::MultiArray;
using platform::NeuralError;
using platform::ScriptedModel;

// The program's units are compiled together, so helpers carry names of their own.
DictionaryFeatureProvider scriptedInputs(FeatureMap map) {
    return DictionaryFeatureProvider(std::move(map));
}

TEST(ScriptedModel, AnswersInOrderThenByResponderAndRecordsCopiesOfInputs) {
    ScriptedModel model("Embedder");
    model.enqueueOutputs({{"embs", MultiArray::of<float>({1}, {1})}});
    model.enqueueError(std::make_exception_ptr(std::runtime_error("scripted failure")));
    model.setResponder([](const FeatureMap& in) {
        return FeatureMap{{"embs", MultiArray::of<float>({1}, {static_cast<float>(in.at("feats").value(0) * 10)})}};
    });

    MultiArray feats = MultiArray::of<float>({1}, {3});
    EXPECT_EQ(model.prediction(scriptedInputs({{"feats", feats}})).require("embs").value(0), 1.0);
    feats.setValue(0, 4);  // the caller reuses its array: the record must keep the old value
    EXPECT_THROW((void)model.prediction(scriptedInputs({{"feats", feats}})), std::runtime_error);
    feats.setValue(0, 5);
    EXPECT_EQ(model.prediction(scriptedInputs({{"feats", feats}})).require("embs").value(0), 50.0);

    const auto recorded = model.recordedInputs();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].at("feats").value(0), 3.0);
    EXPECT_EQ(recorded[1].at("feats").value(0), 4.0);
    EXPECT_EQ(recorded[2].at("feats").value(0), 5.0);
    EXPECT_EQ(model.predictionCount(), 3u);
}

TEST(ScriptedModel, WithoutAnAnswerAPredictionFailsClearly) {
    ScriptedModel model("Joint");
    try {
        (void)model.prediction(scriptedInputs({}));
        FAIL();
    } catch (const NeuralError& e) {
        EXPECT_EQ(e.kind(), NeuralError::Kind::predictionFailed);
        EXPECT_EQ(e.model(), "Joint");
    }
}

TEST(ScriptedModel, ChecksInputsAgainstItsDescriptionLikeALoadedModel) {
    platform::ModelDescription description{{{"feats", ArrayDataType::float32, {1, -1, 80}}},
                                           {{"embs", ArrayDataType::float32, {1, 256}}}};
    ScriptedModel model("Embedder", description);
    model.setResponder([](const FeatureMap&) {
        return FeatureMap{{"embs", MultiArray({1, 256}, ArrayDataType::float32)}};
    });

    EXPECT_NO_THROW(
        (void)model.prediction(scriptedInputs({{"feats", MultiArray({1, 7, 80}, ArrayDataType::float32)}})));
    try {
        (void)model.prediction(scriptedInputs({{"feats", MultiArray({1, 7, 40}, ArrayDataType::float32)}}));
        FAIL();
    } catch (const NeuralError& e) {
        EXPECT_EQ(e.kind(), NeuralError::Kind::shapeMismatch);
        EXPECT_EQ(std::string(e.what()), "Model 'Embedder' input 'feats' must have shape [1, ?, 80], got [1, 7, 40].");
    }
    EXPECT_THROW((void)model.prediction(scriptedInputs({{"fbank", MultiArray({1, 7, 80}, ArrayDataType::float32)}})),
                 NeuralError);
    EXPECT_EQ(model.predictionCount(), 1u);  // rejected inputs never reach the script
}

TEST(ScriptedModel, OutputBackingsReceiveTheScriptedValues) {
    ScriptedModel model("Decoder");
    model.enqueueOutputs({{"h_out", MultiArray::of<float>({2}, {7, 8})}});
    MultiArray backing({2}, ArrayDataType::float32);
    platform::PredictionOptions options;
    options.outputBackings.emplace("h_out", backing);
    auto out = model.prediction(scriptedInputs({}), options);
    EXPECT_TRUE(out.require("h_out").sharesBufferWith(backing));
    EXPECT_EQ(backing.value(1), 8.0);
}

}  // namespace
