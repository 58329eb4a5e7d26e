/*
 * Turns one window of encoder output into token ids by greedy search. decodeWithEOU() cuts out one
 * frame at a time and asks either the fused model or the decoder and joint pair for the next
 * token. Both paths read the last token and the recurrent state from the members but never write
 * the state themselves; decodeWithEOU() commits it, and only for a token it emits. This lets a
 * hypothesis continue across windows, so calls must arrive in stream order, with resetState()
 * between unrelated streams.
 */
#include "DuzudAdeve/src/ASR/ParakeetEOU/RnntDecoder.h"

#include <algorithm>

#include "DuzudAdeve/Shared/MultiArrayExtensions.h"

namespace DuzudAdeve {

RnntDecoderError RnntDecoderError::missingOutput(const std::string& name) {
    return {Kind::missingOutput, "RNNT decoder missing expected output: " + name};
}

RnntDecoderError RnntDecoderError::invalidEncoderOutput(const std::string& detail) {
    return {Kind::invalidEncoderOutput, "RNNT decoder needs a float32 encoder output [1, H, T]: " + detail};
}

namespace {

// Element 0 of a token-id output, whatever integer or float type the joint declares.
std::int32_t firstAsToken(const platform::MultiArray& array) {
    // An empty array counts as a missing output, because reading element 0 would have nothing to
    // read.
    if (array.count() == 0) throw RnntDecoderError::missingOutput("token_id");
    return static_cast<std::int32_t>(array.value(std::int64_t{0}));
}

// [1, D, 1] from position `column` of the last axis of a [1, D, U] array, read through its strides.
platform::MultiArray columnOf(const platform::MultiArray& array, std::int64_t column) {
    const std::int64_t depth = array.shape()[1];
    platform::MultiArray step({1, depth, 1}, platform::ArrayDataType::float32);
    float* out = step.dataPointer<float>();
    const auto& strides = array.strides();
    if (array.dataType() == platform::ArrayDataType::float32) {
        // Strides are used because rows may be padded. In a packed [1, 4, 3] array the strides are
        // 12, 3, 1, so column 2 of row 1 is at offset 2 * 1 + 1 * 3 = 5.
        const float* in = array.dataPointer<float>() + column * strides[2];
        for (std::int64_t i = 0; i < depth; ++i) out[i] = in[i * strides[1]];
    } else {
        // Other element types go through the coordinate accessor and are converted one by one, so
        // the result is float32 either way.
        for (std::int64_t i = 0; i < depth; ++i) {
            const std::int64_t coordinates[] = {0, i, column};
            out[i] = static_cast<float>(array.value(coordinates));
        }
    }
    return step;
}

}  // namespace

RnntDecoder::RnntDecoder(std::shared_ptr<const platform::NeuralModel> decoderModel,
                         std::shared_ptr<const platform::NeuralModel> jointModel,
                         std::shared_ptr<const platform::NeuralModel> fusedModel)
    : decoderModel_(std::move(decoderModel)),
      jointModel_(std::move(jointModel)),
      fusedModel_(std::move(fusedModel)),
      hState_(makeZeroState(layers, hiddenSize)),
      cState_(makeZeroState(layers, hiddenSize)),
      targets_({1, 1}, platform::ArrayDataType::int32),
      targetLength_({1}, platform::ArrayDataType::int32) {
    // Stays 1 for the decoder's lifetime, since each step feeds exactly one token.
    targetLength_.dataPointer<std::int32_t>()[0] = 1;
}

platform::MultiArray RnntDecoder::makeZeroState(int layerCount, int hidden) {
    platform::MultiArray state({layerCount, 1, hidden}, platform::ArrayDataType::float32);
    resetData(state, 0);
    return state;
}

// Replaces the state arrays instead of zeroing them in place, because after a token they are
// arrays taken over from a model's output. The models stay loaded.
void RnntDecoder::resetState() {
    hState_ = makeZeroState(layers, hiddenSize);
    cState_ = makeZeroState(layers, hiddenSize);
    lastToken_ = blankId;
}

RnntDecoder::DecodeResult RnntDecoder::decodeWithEOU(const platform::MultiArray& encoderOutput, int /*timeOffset*/,
                                                     int skipFrames, std::optional<int> validOutLen) {
    if (encoderOutput.rank() != 3) {
        throw RnntDecoderError::invalidEncoderOutput("got shape " + platform::describeShape(encoderOutput.shape()));
    }
    if (encoderOutput.dataType() != platform::ArrayDataType::float32) {
        throw RnntDecoderError::invalidEncoderOutput("got " + std::string(platform::dataTypeName(encoderOutput.dataType())));
    }
    const std::int64_t frames = encoderOutput.shape()[2];
    // validOutLen can only shorten the range: with 10 frames and a limit of 4, frames 0 to 3 are
    // decoded; with a limit of 20, all 10 are.
    const std::int64_t end = validOutLen ? std::min<std::int64_t>(frames, *validOutLen) : frames;
    DecodeResult result;
    // An empty range is not an error: the result has no tokens and the carried state is untouched.
    if (end <= skipFrames) return result;

    for (std::int64_t t = std::max(skipFrames, 0); t < end; ++t) {
        const platform::MultiArray encoderStep = columnOf(encoderOutput, t);
        // The cap guarantees progress: a joint that never answers blank still moves to the next
        // frame after two tokens.
        for (int symbol = 0; symbol < maxSymbolsPerStep; ++symbol) {
            Step step = fusedModel_ ? runFusedStep(encoderStep) : runReferenceStep(encoderStep);
            // Tested before the token is stored, so the end token never reaches tokenIds. Tokens
            // found earlier in this window are still returned, and its remaining frames are not
            // decoded.
            if (step.token == eouId) {
                // The hypothesis stays where it was: the owner decides when a new one starts.
                result.eouDetected = true;
                return result;
            }
            // A blank discards the step's new state, so the next frame is scored against the same
            // last token and state as this one.
            if (step.token == blankId) break;
            result.tokenIds.push_back(step.token);
            result.tokenFrames.push_back(static_cast<int>(t));
            // Token, h and c advance together. They describe one history, and updating only some
            // of them would feed the next step a mismatched state.
            lastToken_ = step.token;
            hState_ = std::move(step.h);
            cState_ = std::move(step.c);
        }
    }
    return result;
}

// Runs two predictions: the decoder network on the last token, then the joint on its output and
// the encoder frame. A missing output throws before the caller commits anything.
RnntDecoder::Step RnntDecoder::runReferenceStep(const platform::MultiArray& encoderStep) {
    targets_.dataPointer<std::int32_t>()[0] = lastToken_;
    platform::DictionaryFeatureProvider decoderInput(
        {{"targets", targets_}, {"target_length", targetLength_}, {"h_in", hState_}, {"c_in", cState_}});
    // targets: int32 [1, 1] = last token; target_length: int32 [1] = 1; h_in, c_in: float32 [1, 1, 640]
    // -> decoder: float32 [1, 640, U]; h_out, c_out: float32 [1, 1, 640].
    const auto decoded = decoderModel_->prediction(decoderInput);
    const auto prediction = decoded.featureValue("decoder");
    if (!prediction) throw RnntDecoderError::missingOutput("decoder");
    platform::MultiArray decoderStep = *prediction;
    // When the decoder returns several positions, only the newest belongs to the token just fed:
    // with U = 2, column 1 is kept. With U = 1 the array is passed on as it is.
    if (prediction->rank() == 3 && prediction->shape()[2] >= 2) decoderStep = columnOf(*prediction, prediction->shape()[2] - 1);

    platform::DictionaryFeatureProvider jointInput({{"encoder_step", encoderStep}, {"decoder_step", decoderStep}});
    // encoder_step: float32 [1, H, 1]; decoder_step: float32 [1, 640, 1] -> token_id: int32 [1, 1, 1].
    const auto joint = jointModel_->prediction(jointInput);
    const auto token = joint.featureValue("token_id");
    if (!token) throw RnntDecoderError::missingOutput("token_id");
    auto h = decoded.featureValue("h_out");
    if (!h) throw RnntDecoderError::missingOutput("h_out");
    auto c = decoded.featureValue("c_out");
    if (!c) throw RnntDecoderError::missingOutput("c_out");
    return {firstAsToken(*token), std::move(*h), std::move(*c)};
}

// Same contract as runReferenceStep() with a single prediction. The fused model takes no
// target_length, and its decoder output stays inside the model, so there is no column to pick.
RnntDecoder::Step RnntDecoder::runFusedStep(const platform::MultiArray& encoderStep) {
    targets_.dataPointer<std::int32_t>()[0] = lastToken_;
    platform::DictionaryFeatureProvider input(
        {{"targets", targets_}, {"h_in", hState_}, {"c_in", cState_}, {"encoder_step", encoderStep}});
    // targets: int32 [1, 1] = last token; h_in, c_in: float32 [1, 1, 640]; encoder_step: float32 [1, H, 1]
    // -> token_id: int32 [1, 1, 1]; h_out, c_out: float32 [1, 1, 640].
    const auto output = fusedModel_->prediction(input);
    const auto token = output.featureValue("token_id");
    if (!token) throw RnntDecoderError::missingOutput("token_id");
    auto h = output.featureValue("h_out");
    if (!h) throw RnntDecoderError::missingOutput("h_out");
    auto c = output.featureValue("c_out");
    if (!c) throw RnntDecoderError::missingOutput("c_out");
    return {firstAsToken(*token), std::move(*h), std::move(*c)};
}

}  // namespace DuzudAdeve
