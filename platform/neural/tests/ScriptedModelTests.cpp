/*
 * Drives a scripted model through its prediction calls and checks what it answers, records and
 * refuses. Answers are queued or computed by a responder; inputs are checked against a description
 * where one is given, and the record and the call count are read back afterwards. The stateful
 * test also passes a state whose buffer lives across calls, so the order of its calls decides the
 * values it expects. Each test builds its own model, so no script or record carries over.
 */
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
    // The script holds two queued answers, so the first call returns 1, the second throws and the
    // third falls through to the responder. The responder does not take over while the queue still
    // has entries.
    ScriptedModel model("Embedder");
    model.enqueueOutputs({{"embs", MultiArray::of<float>({1}, {1})}});
    model.enqueueError(std::make_exception_ptr(std::runtime_error("scripted failure")));
    model.setResponder([](const FeatureMap& in) {
        return FeatureMap{{"embs", MultiArray::of<float>({1}, {static_cast<float>(in.at("feats").value(0) * 10)})}};
    });

    MultiArray feats = MultiArray::of<float>({1}, {3});
    EXPECT_EQ(model.prediction(scriptedInputs({{"feats", feats}})).require("embs").value(0), 1.0);
    feats.setValue(0, 4);  // the caller reuses its array: the record must keep the old value
    // The scripted failure is queued as an exception and rethrown with its own type. The call
    // still counts and its input is still recorded, which the 4 in the second record shows.
    EXPECT_THROW((void)model.prediction(scriptedInputs({{"feats", feats}})), std::runtime_error);
    feats.setValue(0, 5);
    // The queue is empty now, so the responder computes 5 * 10 = 50.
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
        // FAIL returns from the test, so a prediction that returns normally cannot slip past the
        // checks in the handler.
        FAIL();
    } catch (const NeuralError& e) {
        EXPECT_EQ(e.kind(), NeuralError::Kind::predictionFailed);
        EXPECT_EQ(e.model(), "Joint");
    }
}

TEST(ScriptedModel, ChecksInputsAgainstItsDescriptionLikeALoadedModel) {
    // A dimension of -1 accepts any size and is printed as "?" in the error text; the 1 and the 80
    // must match exactly.
    platform::ModelDescription description{{{"feats", ArrayDataType::float32, {1, -1, 80}}},
                                           {{"embs", ArrayDataType::float32, {1, 256}}}};
    ScriptedModel model("Embedder", description);
    model.setResponder([](const FeatureMap&) {
        return FeatureMap{{"embs", MultiArray({1, 256}, ArrayDataType::float32)}};
    });

    // The 7 falls on the open dimension, so this call passes the check and reaches the responder.
    EXPECT_NO_THROW(
        (void)model.prediction(scriptedInputs({{"feats", MultiArray({1, 7, 80}, ArrayDataType::float32)}})));
    try {
        (void)model.prediction(scriptedInputs({{"feats", MultiArray({1, 7, 40}, ArrayDataType::float32)}}));
        FAIL();
    } catch (const NeuralError& e) {
        EXPECT_EQ(e.kind(), NeuralError::Kind::shapeMismatch);
        EXPECT_EQ(std::string(e.what()), "Model 'Embedder' input 'feats' must have shape [1, ?, 80], got [1, 7, 40].");
    }
    // The shape is right but the name is not: the described "feats" is absent, which is refused as
    // well.
    EXPECT_THROW((void)model.prediction(scriptedInputs({{"fbank", MultiArray({1, 7, 80}, ArrayDataType::float32)}})),
                 NeuralError);
    EXPECT_EQ(model.predictionCount(), 1u);  // rejected inputs never reach the script
}

TEST(ScriptedModel, OutputBackingsReceiveTheScriptedValues) {
    ScriptedModel model("Decoder");
    model.enqueueOutputs({{"h_out", MultiArray::of<float>({2}, {7, 8})}});
    MultiArray backing({2}, ArrayDataType::float32);
    platform::PredictionOptions options;
    // The map holds a copy of the array object, yet both refer to one buffer. That is why the
    // values can be read through `backing` after the call.
    options.outputBackings.emplace("h_out", backing);
    auto out = model.prediction(scriptedInputs({}), options);
    EXPECT_TRUE(out.require("h_out").sharesBufferWith(backing));
    EXPECT_EQ(backing.value(1), 8.0);
}

}  // namespace

// A scripted stateful model sees the live buffer and may update it in place or answer "<name>_out";
// its record keeps the other inputs only.
TEST(ScriptedModel, StatePredictionsUpdateTheBufferAndRecordOnlyTheOtherInputs) {
    platform::ModelDescription description;
    // "kv" is described as an input and "kv_out" as an output of the same type and shape; this
    // pair is what the state buffer stands behind. "step" and "seen" are ordinary features that
    // pass through the call.
    description.inputs = {{"step", ArrayDataType::int32, {1}}, {"kv", ArrayDataType::float16, {2, 3}}};
    description.outputs = {{"kv_out", ArrayDataType::float16, {2, 3}}, {"seen", ArrayDataType::float32, {1}}};
    ScriptedModel model("Decoder", description);
    model.setResponder([](const FeatureMap& in) {
        // The reference is const but setValue still writes to the shared buffer, so the change
        // outlives the call.
        const MultiArray& kv = in.at("kv");
        const auto step = static_cast<std::int64_t>(in.at("step").value(0));
        const double seen = kv.value(step);
        kv.setValue(step + 1, seen + 1);  // in place, as the runtime's scatter does
        return FeatureMap{{"seen", MultiArray::of<float>({1}, {static_cast<float>(seen)})}};
    });
    // This entry is used up by the refused call below. The responder therefore answers from the
    // loop's first step on.
    model.enqueueOutputs({{"kv_out", MultiArray::of<float>({2, 3}, {5, 5, 5, 5, 5, 5})}});  // widened below

    platform::ModelState state = model.makeState();
    const void* address = state.buffer("kv").data();
    // A float32 answer for a float16 buffer would be refused by the copy: give the right type.
    EXPECT_THROW((void)model.prediction(scriptedInputs({{"step", MultiArray::of<std::int32_t>({1}, {0})}}), state),
                 std::invalid_argument);
    // Each step reads the cell the one before wrote: step 0 sees 0 and writes 1 to cell 1, step 1
    // sees 1 and writes 2 to cell 2, step 2 sees 2 and writes 3 to cell 3. Seeing 0 first also
    // shows that the refused answer left none of its fives in cell 0.
    for (std::int32_t step = 0; step < 3; ++step) {
        auto out = model.prediction(scriptedInputs({{"step", MultiArray::of<std::int32_t>({1}, {step})}}), state);
        EXPECT_EQ(out.require("seen").value(0), step);
        // The state's output is not handed back with the ordinary outputs; its values are read
        // from the state.
        EXPECT_FALSE(out.featureValue("kv_out"));
    }
    // Updates must keep the buffer where it is, since a caller may hold its address across steps.
    EXPECT_EQ(state.buffer("kv").data(), address);
    EXPECT_EQ(state.buffer("kv").value(3), 3.0);

    MultiArray replaced({2, 3}, ArrayDataType::float16);
    replaced.fill(7);
    // With the matching float16 type the answer is copied into the state, so its last cell reads 7
    // afterwards.
    model.enqueueOutputs({{"kv_out", replaced}, {"seen", MultiArray::of<float>({1}, {0})}});
    (void)model.prediction(scriptedInputs({{"step", MultiArray::of<std::int32_t>({1}, {0})}}), state);
    EXPECT_EQ(state.buffer("kv").value(5), 7.0);

    const auto recorded = model.recordedInputs();
    // One refused call, three loop steps and one replacement make five: a call is recorded even
    // when its answer is refused.
    ASSERT_EQ(recorded.size(), 5u);
    for (const FeatureMap& inputs : recorded) EXPECT_EQ(inputs.size(), 1u);
    // Index 0 is the refused call, so the loop's steps 0, 1 and 2 sit at indices 1 to 3.
    EXPECT_EQ(recorded[3].at("step").value(0), 2.0);
}
