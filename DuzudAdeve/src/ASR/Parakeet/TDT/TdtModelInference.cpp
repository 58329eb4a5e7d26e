/*
 * Moves encoder and decoder tensors into the fixed-layout inputs of a joint model and turns its
 * outputs into a checked decision. An EncoderFrameView works out once which axis holds hidden
 * values and which holds time, and copyFrame then uses the stored strides to gather one frame.
 * normalizeDecoderProjection does the matching job for the decoder side, which has to be filled
 * before runJointPrepared is called. runJointPrepared writes the encoder step into the arrays held
 * by the input provider, predicts, and validates what comes back. Shape, type or range problems
 * are thrown as ASRError::processingFailed.
 */
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtModelInference.h"

#include <cstring>
#include <limits>

#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve {

namespace {

using platform::ArrayDataType;
using platform::MultiArray;

// Shared by the axis match, the fallback allocation and the copy length in
// normalizeDecoderProjection, so the three agree.
constexpr int projectionWidth = TdtDecoderState::predictionWidth;

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// Strides count floats, not bytes. Unit strides on both sides mean contiguous memory and take the
// memcpy path, so source and destination must not overlap. Neither buffer's length is known here;
// callers must ensure that count elements at the given strides fit.
void stridedCopy(const float* source, std::int64_t sourceStride, float* destination, std::int64_t destinationStride,
                 int count) {
    if (sourceStride == 1 && destinationStride == 1) {
        std::memcpy(destination, source, static_cast<std::size_t>(count) * sizeof(float));
        return;
    }
    for (int i = 0; i < count; ++i) destination[i * destinationStride] = source[i * sourceStride];
}

// Used for error text: {1, 640, 1} becomes "1x640x1", and an empty shape gives an empty string.
std::string joinedDimensions(const MultiArray::Shape& shape) {
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += "x";
        text += std::to_string(shape[i]);
    }
    return text;
}

// The returned reference points inside the caller's optional, so that optional must be a named
// local that outlives it; passing a temporary would leave the reference dangling.
const MultiArray& requireOutput(std::string_view key, const std::optional<MultiArray>& value) {
    if (!value) throw ASRError::processingFailed("Joint decision output missing " + std::string(key));
    return *value;
}

}  // namespace

// Accepts a batch of one in either axis order and records the strides, so copyFrame needs no
// further layout decisions. With an expected hidden size of 1024, both [1, 1024, 188] and [1, 188,
// 1024] are accepted.
EncoderFrameView::EncoderFrameView(const MultiArray& encoderOutput, int validLength, int expectedHiddenSize)
    : array(encoderOutput) {
    const auto& shape = encoderOutput.shape();
    if (shape.size() != 3)
        throw ASRError::processingFailed("Invalid encoder output shape: " + platform::describeShape(shape));
    if (shape[0] != 1) throw ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
    // Axis 1 is tested first, so if both axes equal the hidden size, the array is read as [1,
    // hidden, time].
    if (shape[1] == expectedHiddenSize) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else if (shape[2] == expectedHiddenSize) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else {
        throw ASRError::processingFailed("Encoder hidden size mismatch: " + platform::describeShape(shape) +
                                         ", expected " + std::to_string(expectedHiddenSize));
    }
    hiddenSize = expectedHiddenSize;
    timeStride = encoderOutput.strides()[static_cast<std::size_t>(timeAxis)];
    hiddenStride = encoderOutput.strides()[static_cast<std::size_t>(hiddenAxis)];
    // Frames past validLength are treated as padding: 188 stored frames with a validLength of 120
    // give a count of 120. A zero or negative validLength ends in the exception below. The result
    // cannot exceed validLength, so narrowing it to int loses nothing.
    const std::int64_t frames = std::min<std::int64_t>(shape[static_cast<std::size_t>(timeAxis)], validLength);
    if (frames < 1) throw ASRError::processingFailed("Encoder output has no frames");
    count = static_cast<int>(frames);
    if (encoderOutput.dataType() != ArrayDataType::float32) {
        throw ASRError::processingFailed("Unsupported encoder output type: " +
                                         std::string(platform::dataTypeName(encoderOutput.dataType())));
    }
    // Taken after the type check, because the elements are read as raw floats from here on.
    basePointer = encoderOutput.dataPointer<float>();
}

// Writes hiddenSize floats, destinationStride apart, so the destination must have room for that
// many. The frame index is checked against the valid frame count, not against the full time axis.
void EncoderFrameView::copyFrame(int t, float* destination, std::int64_t destinationStride) const {
    if (t < 0 || t >= count) throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(t));
    if (hiddenStride == 0) throw ASRError::processingFailed("Invalid hidden stride: 0");
    if (!fitsInt32(hiddenSize)) throw ASRError::processingFailed("Hidden size exceeds supported range");
    if (!fitsInt32(hiddenStride)) throw ASRError::processingFailed("Hidden stride exceeds supported range");
    if (!fitsInt32(destinationStride)) throw ASRError::processingFailed("Destination stride exceeds supported range");
    // For a dense [1, 4, 3] array with hidden on axis 1, timeStride is 1 and hiddenStride is 3;
    // with a zero timeBaseOffset, frame 2 gathers elements 2, 5, 8 and 11. The cast makes the
    // multiplication 64-bit before the offset is added.
    const float* source = basePointer + timeBaseOffset + static_cast<std::int64_t>(t) * timeStride;
    stridedCopy(source, hiddenStride, destination, destinationStride, hiddenSize);
}

// The strings must match the model's input names exactly; an unknown name yields nullopt instead
// of throwing.
std::optional<MultiArray> ReusableJointInputProvider::featureValue(std::string_view name) const {
    if (name == "encoder_step") return encoderStep;
    if (name == "decoder_step") return decoderStep;
    return std::nullopt;
}

// Brings a single decoder step into [1, projectionWidth, 1], whichever of the two axis orders it
// arrives in. Passing a destination reuses a prepared array instead of allocating one on each
// call.
MultiArray TdtModelInference::normalizeDecoderProjection(const MultiArray& projection,
                                                         const std::optional<MultiArray>& destination) {
    const auto& shape = projection.shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid decoder projection rank: " + platform::describeShape(shape));
    }
    if (shape[0] != 1)
        throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    if (projection.dataType() != ArrayDataType::float32) {
        throw ASRError::processingFailed("Unsupported decoder projection type: " +
                                         std::string(platform::dataTypeName(projection.dataType())));
    }
    int hiddenAxis = 0;
    int timeAxis = 0;
    // The last axis is tested first here, the reverse of EncoderFrameView. [1, 1, 640] selects
    // axis 2 and [1, 640, 1] falls through to axis 1.
    if (shape[2] == projectionWidth) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else if (shape[1] == projectionWidth) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else {
        throw ASRError::processingFailed("Decoder projection hidden size mismatch: " + platform::describeShape(shape));
    }
    // Just one step can be copied, so a longer time axis is rejected rather than cut to its first
    // step. This also rejects [1, 640, 640], where either axis would match the width.
    if (shape[static_cast<std::size_t>(timeAxis)] != 1) {
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " + platform::describeShape(shape));
    }
    MultiArray target = destination ? *destination : MultiArray({1, projectionWidth, 1}, ArrayDataType::float32);
    // A caller's array has to match exactly, since the copy below writes projectionWidth floats
    // along axis 1 without further bounds checks.
    if (target.dataType() != ArrayDataType::float32 || target.shape() != MultiArray::Shape{1, projectionWidth, 1}) {
        throw ASRError::processingFailed("Prepared decoder step shape mismatch: " + joinedDimensions(target.shape()));
    }
    // The target may have padding between elements, so its own stride is used instead of assuming
    // 1.
    const std::int64_t destinationStride = target.strides()[1];
    const std::int64_t sourceStride = projection.strides()[static_cast<std::size_t>(hiddenAxis)];
    if (!fitsInt32(destinationStride))
        throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
    if (!fitsInt32(sourceStride)) throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
    stridedCopy(projection.dataPointer<float>(), sourceStride, target.dataPointer<float>(), destinationStride,
                projectionWidth);
    return target;
}

// Runs one joint step for the frame at timeIndex. It overwrites the provider's encoderStep but
// leaves decoderStep alone, so the caller must have put the current decoder projection there
// first.
TdtJointDecision TdtModelInference::runJointPrepared(const EncoderFrameView& encoderFrames, int timeIndex,
                                                     const platform::NeuralModel& model,
                                                     const ReusableJointInputProvider& inputProvider,
                                                     const platform::PredictionOptions& options, bool needsTopK) {
    const MultiArray& encoderStep = inputProvider.encoderStep;
    // Has to precede prediction, which reads its inputs through the same provider; otherwise the
    // model would see the previous frame.
    encoderFrames.copyFrame(timeIndex, encoderStep.dataPointer<float>(), encoderStep.strides()[1]);

    // encoder_step: float32 [1, hidden, 1]; decoder_step: float32 [1, 640, 1].
    // -> token_id: int32 [1, 1, 1]; token_prob: float32 [1, 1, 1]; duration: int32 [1, 1, 1] (a duration
    // class); the v3 joint also top_k_ids: int32 [1, K] and top_k_logits: float32 [1, K].
    const platform::DictionaryFeatureProvider outputs = model.prediction(inputProvider, options);
    const auto tokenId = outputs.featureValue("token_id");
    const MultiArray& token = requireOutput("token_id", tokenId);
    const auto tokenProb = outputs.featureValue("token_prob");
    const MultiArray& probability = requireOutput("token_prob", tokenProb);
    const auto durationValue = outputs.featureValue("duration");
    const MultiArray& duration = requireOutput("duration", durationValue);
    // Element counts are compared rather than shapes, so a scalar-like result passes at whatever
    // rank it has, and value(0) below is the whole output.
    if (token.count() != 1 || probability.count() != 1 || duration.count() != 1) {
        throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
    }

    TdtJointDecision decision;
    decision.token = static_cast<int>(token.value(0));
    decision.probability = static_cast<float>(probability.value(0));
    decision.durationBin = static_cast<int>(duration.value(0));
    // Leaves the top-K fields as default-constructed and skips the lookup and copying of those
    // outputs.
    if (!needsTopK) return decision;

    auto ids = extractInt32Array(outputs, "top_k_ids");
    auto logits = extractFloat32Array(outputs, "top_k_logits");
    // Both missing is accepted and leaves both fields empty, which suits a joint model without
    // top-K outputs. One without the other is an error, as ids and logits are paired by index.
    if (ids.has_value() != logits.has_value()) {
        throw ASRError::processingFailed(
            "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
    }
    if (ids && ids->size() != logits->size()) {
        throw ASRError::processingFailed("Joint decision top-K length mismatch: " + std::to_string(ids->size()) +
                                         " vs " + std::to_string(logits->size()));
    }
    decision.topKIds = std::move(ids);
    decision.topKLogits = std::move(logits);
    return decision;
}

namespace {
// Flattens an output into a vector, so [1, K] becomes K elements. A missing output gives nullopt,
// while one of the wrong type throws, letting callers tell an absent feature from a malformed one.
template <class T>
std::optional<std::vector<T>> extractArray(const platform::DictionaryFeatureProvider& outputs, std::string_view key,
                                           ArrayDataType expected, const char* expectedName) {
    auto value = outputs.featureValue(key);
    if (!value) return std::nullopt;
    using Element = std::conditional_t<std::is_same_v<T, int>, std::int32_t, float>;
    if (value->dataType() != expected) {
        throw ASRError::processingFailed(std::string("Expected ") + expectedName + " for " + std::string(key) +
                                         ", got " + std::string(platform::dataTypeName(value->dataType())));
    }
    // Elements of a non-dense array are not contiguous, so each is fetched by logical index; a
    // block copy would pick up the gaps.
    if (!value->isDense()) {
        std::vector<T> elements(static_cast<std::size_t>(value->count()));
        for (std::int64_t i = 0; i < value->count(); ++i)
            elements[static_cast<std::size_t>(i)] = static_cast<T>(value->value(i));
        return elements;
    }
    const Element* data = value->dataPointer<Element>();
    return std::vector<T>(data, data + value->count());
}
}  // namespace

std::optional<std::vector<int>> TdtModelInference::extractInt32Array(const platform::DictionaryFeatureProvider& outputs,
                                                                     std::string_view key) {
    return extractArray<int>(outputs, key, ArrayDataType::int32, "Int32");
}

std::optional<std::vector<float>> TdtModelInference::extractFloat32Array(
    const platform::DictionaryFeatureProvider& outputs, std::string_view key) {
    return extractArray<float>(outputs, key, ArrayDataType::float32, "Float32");
}

}  // namespace DuzudAdeve
